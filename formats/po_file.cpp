/*
 * Reads and writes gettext PO files. ReadPo runs a line-by-line state machine (Reader) that builds
 * one PoEntry at a time in cur_ and sends each quoted string to the field that target_ points at.
 * Finish commits an entry once the next entry, a comment or the end of the text follows its
 * msgstr. After the last line the reader checks the header's charset and the entries against the
 * header's Plural-Forms. The first problem throws PoError with a 1-based line and column. WritePo
 * turns entries back into text through WriteString and PoQuoted.
 */
#include "formats/po_file.h"

#include <cctype>
#include <cstdint>
#include <set>
#include <tuple>

namespace vornik {

// what() carries "line:column: message", and the three parts are also kept separately.
PoError::PoError(size_t line, size_t column, const std::string& message)
    : std::runtime_error(std::to_string(line) + ":" + std::to_string(column) + ": " + message),
      line_(line),
      column_(column),
      message_(message) {}

bool PoEntry::Fuzzy() const {
  for (const std::string& f : flags)
    if (f == "fuzzy") return true;
  return false;
}

// An entry without translations gets a reference to one shared empty string, which stays valid for
// the program's life.
const std::string& PoEntry::Translation() const {
  static const std::string none;
  return translations.empty() ? none : translations.front();
}

namespace {

// '\n' is not a blank here, because it only separates lines and never reaches these checks.
bool Space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && Space(s[b])) ++b;
  while (e > b && Space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The offset of the first byte that is not part of well-formed UTF-8, or npos.
size_t InvalidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0;
    // Lead bytes C2–DF, E0–EF and F0–F4 take one, two or three continuation bytes, and any other
    // non-ASCII lead fails at once. The decoded value then rejects overlong forms, surrogates and
    // values above 10FFFF; for example, E0 80 80 decodes to 0 and is refused as below 0x800.
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1Fu;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07u;
    } else {
      return i;
    }
    // If fewer than n bytes follow the lead, a character cut at the end of the text is reported at
    // its lead byte.
    if (s.size() - i <= n) return i;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return i;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return i;
    i += n + 1;
  }
  return std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  PoFile Read() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") {
      text_.remove_prefix(3);
      bomColumn_ = 1;
    }
    size_t pos = 0;
    while (pos < text_.size()) {
      size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      ++line_;
      Line(text_.substr(pos, end - pos));
      pos = end + 1;
    }
    ++line_;
    // Text that ends inside an entry before its msgstr is reported at that entry's first line.
    if (state_ == kContext || state_ == kId || state_ == kIdPlural)
      throw PoError(cur_.line, 1, "the entry has no msgstr");
    Finish();
    // These checks run after every entry is in, because the header entry that holds Content-Type
    // and Plural-Forms is read like any other entry.
    CheckCharset();
    CheckEntries();
    return std::move(file_);
  }

 private:
  enum State { kNone, kContext, kId, kIdPlural, kStr };

  void Line(std::string_view raw) {
    while (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);  // CR LF lines, and stray CRs
    if (size_t bad = InvalidUtf8(raw); bad != std::string_view::npos)
      throw PoError(line_, bad + 1 + (line_ == 1 ? bomColumn_ * 3 : 0), "the text is not UTF-8");
    size_t i = 0;
    while (i < raw.size() && Space(raw[i])) ++i;
    if (i == raw.size()) return;
    if (raw[i] == '#') {
      std::string_view rest = raw.substr(i + 1);
      if (!rest.empty() && rest[0] == '~') {
        size_t k = 1;
        while (k < rest.size() && Space(rest[k])) ++k;
        if (k < rest.size() && rest[k] == '|') return;  // the previous text of an obsolete entry
        // The column i+1+k+1 counts the '#', the '~' and the blanks after it, so errors point at
        // the keyword itself.
        Statement(rest.substr(k), i + 1 + k + 1, true);
        return;
      }
      Comment(rest, i + 1);
      return;
    }
    Statement(raw.substr(i), i + 1, false);
  }

  void Comment(std::string_view rest, size_t column) {
    // Comments are refused between a msgid and its msgstr. After a msgstr they commit the entry,
    // so each comment belongs to the entry that follows it.
    if (state_ == kContext || state_ == kId || state_ == kIdPlural)
      throw PoError(line_, column, "a comment inside an entry: its msgstr is missing");
    if (state_ == kStr) Finish();
    PoEntry& e = cur_;
    // Flags are split on commas, trimmed, and empty words are dropped: " fuzzy,, c-format" gives
    // fuzzy and c-format. The loop runs to from == size, so the last word is not lost.
    if (!rest.empty() && rest[0] == ',') {
      std::string_view words = rest.substr(1);
      size_t from = 0;
      while (from <= words.size()) {
        size_t comma = words.find(',', from);
        if (comma == std::string_view::npos) comma = words.size();
        std::string word = Trimmed(words.substr(from, comma - from));
        if (!word.empty()) e.flags.push_back(word);
        from = comma + 1;
      }
    } else if (!rest.empty() && rest[0] == ':') {
      std::string_view words = rest.substr(1);
      size_t k = 0;
      while (k < words.size()) {
        while (k < words.size() && Space(words[k])) ++k;
        size_t b = k;
        while (k < words.size() && !Space(words[k])) ++k;
        if (k > b) e.references.emplace_back(words.substr(b, k - b));
      }
    } else if (!rest.empty() && rest[0] == '.') {
      // One leading space is dropped, and WritePo writes "#. " back, so extracted comments
      // round-trip.
      std::string_view text = rest.substr(1);
      if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
      e.extracted.emplace_back(text);
    } else if (!rest.empty() && rest[0] == '|') {
      // The "#|" marker is kept inside the text, so WritePo can write the line back as it stands.
      e.previous.push_back("#" + std::string(rest));
    } else {
      e.comments.emplace_back(rest);
    }
  }

  // A keyword line or a continuation string; `column` is where it starts (1-based).
  void Statement(std::string_view s, size_t column, bool obsolete) {
    if (s.empty()) return;  // "#~" alone
    if (s[0] == '"') {
      // A continuation string appends to the field the last keyword chose. target_ is null before
      // any keyword and after Finish.
      if (!target_) throw PoError(line_, column, "a string outside an entry");
      Strings(s, column, *target_);
      return;
    }
    size_t k = 0;
    while (k < s.size() && (std::isalnum(static_cast<unsigned char>(s[k])) || s[k] == '_')) ++k;
    std::string keyword(s.substr(0, k));
    int index = -1;
    if (keyword == "msgstr" && k < s.size() && s[k] == '[') {
      size_t close = s.find(']', k);
      if (close == std::string_view::npos || close == k + 1) throw PoError(line_, column + k, "a bad plural index");
      index = 0;
      for (size_t d = k + 1; d < close; ++d) {
        // Only digits are allowed. Checking index before each further digit keeps the value near
        // ten thousand at most, far from int overflow.
        if (s[d] < '0' || s[d] > '9' || index > 1000) throw PoError(line_, column + d, "a bad plural index");
        index = index * 10 + (s[d] - '0');
      }
      k = close + 1;
    }
    const size_t at = column + k;
    // A keyword must be followed by a blank or a quote, so "msgid:" is refused as an unknown
    // keyword instead of being read as msgid.
    if (k < s.size() && !Space(s[k]) && s[k] != '"')
      throw PoError(line_, column, "an unknown keyword \"" + std::string(s.substr(0, k + 1)) + "\"");
    std::string* into = nullptr;
    if (keyword == "msgctxt" || keyword == "msgid") {
      // A msgctxt or msgid after a msgstr commits the previous entry. In state kNone the new entry
      // takes this line and the obsolete mark.
      if (state_ == kStr) Finish();
      const bool context = keyword == "msgctxt";
      // msgctxt may come only once and only before msgid. Any keyword of this kind while an id is
      // still waiting for its msgstr is refused.
      if (state_ == kIdPlural || state_ == kId || (context && state_ == kContext))
        throw PoError(line_, column,
                      "\"" + keyword + "\" before the msgstr of the entry at line " + std::to_string(cur_.line));
      if (state_ == kNone) {
        cur_.line = line_;
        cur_.obsolete = obsolete;
      }
      if (context) {
        cur_.hasContext = true;
        into = &cur_.context;
        state_ = kContext;
      } else {
        into = &cur_.id;
        state_ = kId;
      }
    } else if (keyword == "msgid_plural") {
      if (state_ != kId) throw PoError(line_, column, "msgid_plural without a msgid before it");
      cur_.plural = true;
      into = &cur_.idPlural;
      state_ = kIdPlural;
    } else if (keyword == "msgstr") {
      // A plain msgstr follows msgid only. msgstr[N] needs msgid_plural and must come in the order
      // 0, 1, 2 and so on, so translations[i] always holds form i.
      if (index < 0) {
        if (state_ == kIdPlural) throw PoError(line_, column, "a plural entry takes msgstr[0], msgstr[1], ...");
        if (state_ != kId) throw PoError(line_, column, "msgstr without a msgid before it");
        cur_.translationLine = line_;
      } else {
        if (!cur_.plural || (state_ != kIdPlural && state_ != kStr))
          throw PoError(line_, column, "msgstr[" + std::to_string(index) + "] outside a plural entry");
        if (size_t(index) != cur_.translations.size())
          throw PoError(line_, column,
                        "msgstr[" + std::to_string(index) + "] out of order (msgstr[" +
                            std::to_string(cur_.translations.size()) + "] expected)");
        if (index == 0) cur_.translationLine = line_;
      }
      cur_.translations.emplace_back();
      into = &cur_.translations.back();
      state_ = kStr;
    } else {
      throw PoError(line_, column,
                    keyword.empty() ? "a keyword or a string expected" : "an unknown keyword \"" + keyword + "\"");
    }
    target_ = into;
    size_t q = k;
    while (q < s.size() && Space(s[q])) ++q;
    // This error points just past the keyword (and any plural index), where the string should
    // start.
    if (q == s.size() || s[q] != '"') throw PoError(line_, at, "a string expected after " + keyword);
    Strings(s.substr(q), column + q, *into);
  }

  // One or more quoted strings and nothing else but blanks.
  void Strings(std::string_view s, size_t column, std::string& into) {
    // Quoted strings on one line are joined, so "a" "b" gives ab. \x takes every following hex
    // digit but keeps only the low byte, so \x141 gives 0x41. An octal escape takes up to three
    // digits, so \101 gives 'A'.
    size_t i = 0;
    while (i < s.size()) {
      if (Space(s[i])) {
        ++i;
        continue;
      }
      if (s[i] != '"') throw PoError(line_, column + i, "text after the string");
      ++i;
      for (;;) {
        if (i >= s.size()) throw PoError(line_, column + s.size(), "the string does not end on its line");
        char c = s[i];
        if (c == '"') {
          ++i;
          break;
        }
        if (c != '\\') {
          into += c;
          ++i;
          continue;
        }
        if (i + 1 >= s.size()) throw PoError(line_, column + i, "the string does not end on its line");
        char e = s[i + 1];
        i += 2;
        switch (e) {
          case 'n':
            into += '\n';
            break;
          case 't':
            into += '\t';
            break;
          case 'r':
            into += '\r';
            break;
          case 'b':
            into += '\b';
            break;
          case 'f':
            into += '\f';
            break;
          case 'v':
            into += '\v';
            break;
          case 'a':
            into += '\a';
            break;
          case '\\':
          case '"':
            into += e;
            break;
          case 'x': {
            int v = 0, digits = 0;
            while (i < s.size() && HexValue(s[i]) >= 0) {
              v = (v * 16 + HexValue(s[i])) & 0xFF;
              ++i;
              ++digits;
            }
            if (!digits) throw PoError(line_, column + i - 2, "\\x without hexadecimal digits");
            into += char(v);
            break;
          }
          default:
            if (e >= '0' && e <= '7') {
              int v = e - '0';
              for (int d = 1; d < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++d, ++i) v = v * 8 + (s[i] - '0');
              into += char(v & 0xFF);
              break;
            }
            throw PoError(line_, column + i - 2, std::string("an unknown escape \\") + e);
        }
      }
    }
  }

  void Finish() {
    // Only an entry that reached msgstr is stored. The key is context presence, context and msgid,
    // so an entry with an empty context differs from one without. Obsolete entries may repeat live
    // ones. The entry is always reset afterwards.
    if (state_ == kStr) {
      if (!cur_.obsolete) {
        auto key = std::make_tuple(cur_.hasContext, cur_.context, cur_.id);
        if (!seen_.insert(key).second)
          throw PoError(cur_.line, 1,
                        "the message is defined twice" +
                            (cur_.hasContext ? " (context \"" + cur_.context + "\")" : std::string()));
      }
      file_.entries.push_back(std::move(cur_));
    }
    cur_ = PoEntry();
    state_ = kNone;
    target_ = nullptr;
  }

  void CheckCharset() const {
    // Only the first header entry is examined, because the loop returns or throws on it. Without
    // "charset=" the file passes. The value before any ';' must equal UTF-8, ASCII, US-ASCII or
    // CHARSET, in any letter case.
    for (const PoEntry& e : file_.entries) {
      if (!e.IsHeader()) continue;
      std::string type = file_.HeaderField("Content-Type");
      size_t at = type.find("charset=");
      if (at == std::string::npos) return;
      std::string charset = Trimmed(type.substr(at + 8));
      if (size_t semi = charset.find(';'); semi != std::string::npos) charset = Trimmed(charset.substr(0, semi));
      for (const char* ok : {"UTF-8", "ASCII", "US-ASCII", "CHARSET"})
        if (EqualsAsciiNoCase(charset, ok)) return;
      throw PoError(e.translationLine, 1, "the file is in \"" + charset + "\"; translations are read as UTF-8 only");
    }
  }

  // What a compiler of message catalogs refuses besides syntax: a translation that does not
  // begin and end with a line break where its source text does, and plural entries whose
  // number of forms is not the header's. Fuzzy entries are not translations yet.
  void CheckEntries() const {
    size_t forms = 0;
    std::string plural = file_.HeaderField("Plural-Forms");
    // The digits directly after "nplurals=" are read up to the first non-digit, capped near 1000:
    // "nplurals=2; plural=(n != 1)" gives 2.
    if (size_t at = plural.find("nplurals="); at != std::string::npos)
      for (size_t k = at + 9; k < plural.size() && plural[k] >= '0' && plural[k] <= '9' && forms < 1000; ++k)
        forms = forms * 10 + size_t(plural[k] - '0');
    for (const PoEntry& e : file_.entries) {
      if (e.IsHeader() || e.obsolete || e.Fuzzy()) continue;
      if (e.plural && forms == 0)
        throw PoError(e.line, 1, "a plural entry, and the header gives no Plural-Forms with nplurals");
      if (e.plural && e.translations.size() != forms)
        throw PoError(e.translationLine, 1,
                      "the entry has " + std::to_string(e.translations.size()) + " plural forms, the header says " +
                          std::to_string(forms));
      for (size_t i = 0; i < e.translations.size(); ++i) {
        // translations[0] is compared with msgid and the others with msgid_plural. Either side
        // being empty skips the check. For example, msgid "a\n" with msgstr "b" throws the
        // line-break-at-end error.
        const std::string& source = e.plural && i > 0 ? e.idPlural : e.id;
        const std::string& t = e.translations[i];
        if (t.empty() || source.empty()) continue;
        if ((source.front() == '\n') != (t.front() == '\n'))
          throw PoError(e.translationLine, 1,
                        "the source text and its translation do not both begin with a line break");
        if ((source.back() == '\n') != (t.back() == '\n'))
          throw PoError(e.translationLine, 1, "the source text and its translation do not both end with a line break");
      }
    }
  }

  std::string_view text_;
  size_t line_ = 0;
  size_t bomColumn_ = 0;
  State state_ = kNone;
  PoEntry cur_;
  std::string* target_ = nullptr;
  PoFile file_;
  std::set<std::tuple<bool, std::string, std::string>> seen_;
};

// A string with no line break, or with only a final one, stays on the keyword line. Otherwise the
// keyword takes "" and each piece up to and including its line break goes on its own prefixed
// line: "a\nb" gives "", then "a\n", then "b".
void WriteString(std::string& out, const std::string& prefix, const std::string& keyword, const std::string& text) {
  out += prefix + keyword + " ";
  size_t nl = text.find('\n');
  if (nl == std::string::npos || nl + 1 == text.size()) {
    out += PoQuoted(text) + "\n";
    return;
  }
  out += "\"\"\n";
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    end = end == std::string::npos ? text.size() : end + 1;
    out += prefix + PoQuoted(text.substr(from, end - from)) + "\n";
    from = end;
  }
}

}  // namespace

// Only the first header entry is searched. Names match without regard to case after trimming, the
// first match wins and its value is trimmed. Lines without a colon are skipped.
std::string PoFile::HeaderField(std::string_view name) const {
  for (const PoEntry& e : entries) {
    if (!e.IsHeader()) continue;
    const std::string& h = e.Translation();
    size_t from = 0;
    while (from < h.size()) {
      size_t end = h.find('\n', from);
      if (end == std::string::npos) end = h.size();
      std::string_view line(h.data() + from, end - from);
      size_t colon = line.find(':');
      if (colon != std::string_view::npos && EqualsAsciiNoCase(Trimmed(line.substr(0, colon)), name))
        return Trimmed(line.substr(colon + 1));
      from = end + 1;
    }
    return {};
  }
  return {};
}

PoFile ReadPo(std::string_view text) { return Reader(text).Read(); }

std::string PoQuoted(std::string_view text) {
  // Control bytes without a named escape, and DEL, become three octal digits, which Strings reads
  // back as one byte.
  static const char* octal = "01234567";
  std::string out = "\"";
  auto escaped = [&](unsigned char v) {
    out += '\\';
    out += octal[v >> 6];
    out += octal[(v >> 3) & 7];
    out += octal[v & 7];
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\v':
        out += "\\v";
        break;
      default: {
        const auto v = static_cast<unsigned char>(c);
        if (v < 0x20 || v == 0x7F) {
          escaped(v);
        } else if (v < 0x80) {
          out += c;
        } else {
          // a whole UTF-8 character as it stands; a byte outside one (an escape made it) escaped
          const size_t n = (v >> 5) == 6 ? 2 : (v >> 4) == 14 ? 3 : (v >> 3) == 30 ? 4 : 1;
          if (n > 1 && i + n <= text.size() && InvalidUtf8(text.substr(i, n)) == std::string_view::npos) {
            out.append(text.substr(i, n));
            i += n - 1;
          } else {
            escaped(v);
          }
        }
      }
    }
  }
  return out + "\"";
}

std::string WritePo(const PoFile& file) {
  std::string out;
  for (const PoEntry& e : file.entries) {
    // Entries are separated by one blank line. Comments are written in a fixed order by kind,
    // whatever order they were read in.
    if (!out.empty()) out += "\n";
    for (const std::string& c : e.comments) out += "#" + c + "\n";
    for (const std::string& x : e.extracted) out += "#. " + x + "\n";
    if (!e.references.empty()) {
      out += "#:";
      for (const std::string& r : e.references) out += " " + r;
      out += "\n";
    }
    if (!e.flags.empty()) {
      out += "#, ";
      for (size_t i = 0; i < e.flags.size(); ++i) out += (i ? ", " : "") + e.flags[i];
      out += "\n";
    }
    for (const std::string& p : e.previous) out += p + "\n";
    const std::string prefix = e.obsolete ? "#~ " : "";
    if (e.hasContext) WriteString(out, prefix, "msgctxt", e.context);
    WriteString(out, prefix, "msgid", e.id);
    if (e.plural) {
      WriteString(out, prefix, "msgid_plural", e.idPlural);
      for (size_t i = 0; i < e.translations.size(); ++i)
        WriteString(out, prefix, "msgstr[" + std::to_string(i) + "]", e.translations[i]);
      // A plural entry without translations still gets an empty msgstr[0], because the reader
      // refuses a plural entry with no msgstr.
      if (e.translations.empty()) WriteString(out, prefix, "msgstr[0]", "");
    } else {
      // Translation() gives an empty string when there is none, so a plain entry always writes a
      // msgstr line.
      WriteString(out, prefix, "msgstr", e.Translation());
    }
  }
  return out;
}

}  // namespace vornik
