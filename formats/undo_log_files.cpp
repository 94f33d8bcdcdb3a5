/*
 * Reads and writes the undo log's four parallel line files. ReadLines decodes one file (plain
 * ANSI, or UTF-8 or UTF-16 after a byte-order mark) into lines, each flagged when it may not
 * reproduce what was written. ParseUndoLogFiles pairs line i of all four files into entry i, trims
 * to the shortest file, skips flagged entries and unknown bitness names, and counts the lines it
 * drops. FormatUndoLogLines writes entries as CR LF lines; RepairUndoLogFiles rewrites the texts
 * through parse and format when appending to them would misalign entries.
 */
#include "formats/undo_log_files.h"

#include <algorithm>
#include <string_view>

#include "formats/ansi.h"
#include "formats/comma_text.h"

namespace vornik {

const std::array<const char*, 4> kUndoLogSuffixes = {".native.elements.log", ".native.data.log", ".native.weight.log",
                                                     ".native.bitness.log"};

namespace {

// One decoded line; a damaged line voids the whole entry it belongs to.
struct LogLine {
  std::string text;
  bool damaged = false;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Splits at CR LF, LF or CR; a last line without its ending counts. Works for bytes and for
// UTF-16 code units alike.
template <typename Char, typename Fn>
void ForEachLine(std::basic_string_view<Char> text, Fn&& fn) {
  size_t p = 0, n = text.size();
  while (p < n) {
    size_t e = p;
    while (e < n && text[e] != Char('\r') && text[e] != Char('\n')) ++e;
    fn(text.substr(p, e - p));
    // A CR directly followed by LF is one break: for "a\r\nb", e moves from 1 to 2 and the next
    // line starts at 3.
    if (e < n && text[e] == Char('\r') && e + 1 < n && text[e + 1] == Char('\n')) ++e;
    p = e + 1;
  }
}

LogLine FromWide(std::u16string_view wide) {
  LogLine line;
  line.text = Utf16ToAnsi(wide);
  // a character without an ANSI form (or the replacement of an invalid sequence) would read
  // as "?" or a best-fit look-alike: another name than the one written
  line.damaged = AnsiToUtf16(line.text) != wide || wide.find(u'\xFFFD') != std::u16string_view::npos;
  return line;
}

std::vector<LogLine> ReadLines(std::string_view text) {
  std::vector<LogLine> lines;
  if (StartsWith(text, kUtf8Bom)) {
    ForEachLine(text.substr(kUtf8Bom.size()), [&](std::string_view l) { lines.push_back(FromWide(Utf8ToUtf16(l))); });
  } else if (StartsWith(text, kUtf16LeBom) || StartsWith(text, kUtf16BeBom)) {
    // The first byte tells the order: FF FE is little-endian, FE FF big-endian.
    bool little = text[0] == '\xFF';
    std::string_view body = text.substr(2);
    // With an odd byte count the last byte is left out here and handled below.
    std::u16string wide(body.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i) {
      unsigned char a = static_cast<unsigned char>(body[2 * i]), b = static_cast<unsigned char>(body[2 * i + 1]);
      wide[i] = static_cast<char16_t>(little ? (a | b << 8) : (a << 8 | b));
    }
    ForEachLine(std::u16string_view(wide), [&](std::u16string_view l) { lines.push_back(FromWide(l)); });
    if (body.size() % 2) {
      // a torn last character
      if (lines.empty() || wide.empty() || wide.back() == u'\n' || wide.back() == u'\r') lines.emplace_back();
      lines.back().damaged = true;
    }
  } else {
    // Without a mark the bytes stand as ANSI, so unmarked UTF-16 keeps NUL bytes that the loop
    // below flags.
    ForEachLine(text, [&](std::string_view l) { lines.push_back(LogLine{std::string(l), false}); });
  }
  for (auto& line : lines)
    if (line.text.find('\0') != std::string::npos) line.damaged = true;
  return lines;
}

std::string CanonicalWeight(std::string_view text) {
  auto v = ParseInt32(TrimBlanks(text));
  // Parses after trimming blanks and prints in decimal, so "$400" becomes "1024"; a negative or
  // unparsable weight becomes "0".
  return v && *v >= 0 ? std::to_string(*v) : std::string("0");
}

bool BreaksLine(const std::string& field) {
  // The explicit length 3 keeps the NUL in the set; a view built from the literal alone would end
  // at the NUL.
  return field.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

bool IsUnwrapped(const std::string& operation) {
  for (const char* name :
       {"Delete Registry", "Remove INI Entry", "Delete Environment", "Remove ODBC DSN", "Delete ODBC Driver"})
    if (operation == name) return true;
  return false;
}

}  // namespace

std::string CanonicalUndoLogBitness(std::string_view text) {
  std::string t = TrimBlanks(text);
  // Returns the listed spelling, not the input's, so " X64 " gives "x64".
  for (const char* name : {"Win32", "x64", "ia64"})
    if (EqualsNoCase(t, name)) return name;
  return std::string();
}

std::vector<UndoLogEntry> ParseUndoLogFiles(const std::array<std::string, 4>& texts, size_t* incomplete) {
  std::array<std::vector<LogLine>, 4> files;
  for (size_t k = 0; k < 4; ++k) files[k] = ReadLines(texts[k]);
  size_t count = files[0].size();
  // Example: files of 2, 2, 2 and 1 lines give count 1, and dropped becomes 1 + 1 + 1 + 0 = 3.
  for (const auto& f : files) count = std::min(count, f.size());
  size_t dropped = 0;
  for (const auto& f : files) dropped += f.size() - count;

  std::vector<UndoLogEntry> entries;
  entries.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    bool damaged = false;
    for (const auto& f : files) damaged = damaged || f[i].damaged;
    std::string bitness = CanonicalUndoLogBitness(files[3][i].text);
    if (damaged || bitness.empty()) {
      dropped += 4;
      continue;
    }
    entries.push_back(UndoLogEntry{std::move(files[0][i].text), std::move(files[1][i].text),
                                   CanonicalWeight(files[2][i].text), std::move(bitness)});
  }
  if (incomplete) *incomplete = dropped;
  return entries;
}

bool FormatUndoLogLines(const std::vector<UndoLogEntry>& entries, std::array<std::string, 4>& texts) {
  // All checks run before any output is built, so texts is untouched when false is returned.
  for (const auto& e : entries)
    if (BreaksLine(e.operation) || BreaksLine(e.data) || BreaksLine(e.weight) || BreaksLine(e.bitness)) return false;
  // Only the first entry's lines can begin a file; every later line follows a CR LF, where a
  // reader never looks for a mark.
  if (!entries.empty()) {
    const UndoLogEntry& first = entries.front();
    for (const std::string* field : {&first.operation, &first.data, &first.weight, &first.bitness})
      if (StartsWith(*field, kUtf8Bom) || StartsWith(*field, kUtf16LeBom) || StartsWith(*field, kUtf16BeBom))
        return false;
  }
  std::array<std::string, 4> out;
  for (const auto& e : entries) {
    const std::string* fields[4] = {&e.operation, &e.data, &e.weight, &e.bitness};
    for (size_t k = 0; k < 4; ++k) {
      out[k] += *fields[k];
      out[k] += "\r\n";
    }
  }
  texts = std::move(out);
  return true;
}

bool RepairUndoLogFiles(std::array<std::string, 4>& texts) {
  size_t dropped = 0;
  std::vector<UndoLogEntry> entries = ParseUndoLogFiles(texts, &dropped);
  // Sound means nothing dropped, no text starting with a mark, and each text empty or ending in a
  // line break; a text ending in "x6" fails the last test.
  bool sound = dropped == 0;
  for (const auto& t : texts)
    sound = sound && !StartsWith(t, kUtf8Bom) && !StartsWith(t, kUtf16LeBom) && !StartsWith(t, kUtf16BeBom) &&
            (t.empty() || t.back() == '\n' || t.back() == '\r');
  if (sound) return false;
  // a first entry that would read as a byte-order mark cannot begin a file
  while (!FormatUndoLogLines(entries, texts)) entries.erase(entries.begin());
  // Also true when every entry was dropped; the texts are then four empty strings.
  return true;
}

TextList UndoEntryItems(const UndoLogEntry& entry) {
  TextList items = FromCommaText(entry.data);
  if (!IsUnwrapped(entry.operation)) return items;
  // each step reads a strictly shorter text, so this ends
  while (items.size() == 1) {
    TextList inner = FromCommaText(items[0]);
    // Stops when the single item reads as nothing or as itself, so a plain item is kept as it
    // stands.
    if (inner.empty() || (inner.size() == 1 && inner[0] == items[0])) break;
    items = std::move(inner);
  }
  return items;
}

}  // namespace vornik
