// Translators' files in the gettext PO format (UTF-8): entries of an optional message
// context, the source text (msgid), an optional plural source text and the translations,
// with the comments, references and flags before them. The reader keeps the line of every
// keyword, so that a builder can point at the entry it reports. The writer writes entries
// back in the same notation (templates included: every msgstr empty).
//
// Plural entries are read whole; a setup text has one form, and a user of the reader takes
// the first form (msgstr[0]) as the translation.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

struct PoEntry {
  bool hasContext = false;
  std::string context;  // msgctxt
  std::string id;       // msgid
  bool plural = false;
  std::string idPlural;                   // msgid_plural
  std::vector<std::string> translations;  // msgstr, or msgstr[0], msgstr[1], ...
  std::vector<std::string> comments;      // "# ..." lines, without the "#"
  std::vector<std::string> extracted;     // "#. ..." lines, without the "#. "
  std::vector<std::string> references;    // the words of "#:" lines ("file:line")
  std::vector<std::string> flags;         // the words of "#," lines ("fuzzy", "c-format")
  std::vector<std::string> previous;      // "#| ..." lines, whole
  bool obsolete = false;                  // written "#~ msgid ..."
  size_t line = 0;                        // the line of msgctxt, else of msgid (1-based)
  size_t translationLine = 0;             // the line of the (first) msgstr

  bool Fuzzy() const;
  // The header entry: no context, an empty msgid.
  bool IsHeader() const { return !hasContext && id.empty() && !obsolete; }
  // The translation a single-form text takes: msgstr, or a plural entry's first form.
  const std::string& Translation() const;
};

struct PoFile {
  std::vector<PoEntry> entries;  // in file order, the header (when there is one) included
  // A field of the header ("Language", "Content-Type"), trimmed; empty when missing.
  std::string HeaderField(std::string_view name) const;
};

class PoError : public std::runtime_error {
 public:
  PoError(size_t line, size_t column, const std::string& message);
  size_t Line() const { return line_; }
  size_t Column() const { return column_; }
  const std::string& Message() const { return message_; }

 private:
  size_t line_, column_;
  std::string message_;
};

// Reads a PO file. A UTF-8 byte-order mark is skipped; the text must be UTF-8 (a header
// naming another charset is refused). Throws PoError at the first fault: an unknown keyword,
// a string that does not end on its line, an unknown escape, a msgid without msgstr, plural
// forms out of order, a message defined twice.
PoFile ReadPo(std::string_view text);

// Writes entries as PO text ("\n" lines, no wrapping of long strings).
std::string WritePo(const PoFile& file);
// One string in PO notation, quotes and escapes included.
std::string PoQuoted(std::string_view text);

}  // namespace vornik
