/*
 * Reads and writes the setup payload: 23 sections of CR LF lines in a fixed order. List sections
 * end at a "$" line; the others are single lines. Parallel lists (names, keys, flags, pool) are
 * related by index, and HashedList adds a lookup index built on first use. In the pool, a lone "$"
 * is written as "$DOLLAR$". Checksums are stored as name/value pairs with "crc32:" or "sha256:"
 * lower-case hex values. SealPayload appends a "$CRC32:" line holding the CRC of all text before
 * it. CheckPayloadSeal finds that line by walking the sections with kSectionLines.
 */
#include "formats/payload.h"

#include <cstdio>

#include "formats/sevenzip/crc32.h"
#include "formats/text_lines.h"

namespace vornik {

long HashedList::IndexOf(std::string_view text) const {
  // The index is built on the first lookup and reused afterwards.
  if (!indexed_) BuildIndex();
  auto it = index_.find(std::string(text));
  return it == index_.end() ? -1 : static_cast<long>(it->second);
}

void HashedList::BuildIndex() const {
  index_.clear();
  index_.reserve(lines_.size());
  // With duplicate lines, emplace keeps the first index, so IndexOf returns the earliest line.
  for (size_t i = 0; i < lines_.size(); ++i) index_.emplace(lines_[i], i);  // keeps the first
  indexed_ = true;
}

namespace {

TextList ReadList(LineReader& r) {
  // counted first: a list grown line by line would hold up to twice its lines' room, and a
  // section such as the file table grows with the setup's files
  LineReader ahead = r;
  size_t lines = 0;
  while (!ahead.AtEnd() && ahead.Next() != "$") ++lines;
  TextList list;
  list.reserve(lines);
  // A list ends at its "$" line or at the end of the text. A missing "$" is not treated as an
  // error.
  while (!r.AtEnd()) {
    std::string line = r.Next();
    if (line == "$") break;
    list.push_back(std::move(line));
  }
  return list;
}

template <typename T>
T ReadInteger(LineReader& r, int section) {
  std::string line = r.Next();
  // An empty line at the end of the text reads as 0, so a payload cut off before this section
  // still parses.
  if (line.empty() && r.AtEnd()) return 0;
  auto v = ParseInt64(line);
  // 32-bit sections reject out-of-range values instead of truncating them. The message quotes at
  // most 64 characters of the line.
  if (!v || (sizeof(T) == 4 && (*v < INT32_MIN || *v > INT32_MAX)))
    throw PayloadError("'" + line.substr(0, 64) + "' is not a valid integer value (payload section " +
                       std::to_string(section) + ")");
  return static_cast<T>(*v);
}

void WriteList(std::string& out, const TextList& list, int section) {
  for (const auto& line : list) {
    if (line.find_first_of("\r\n") != std::string::npos)
      throw PayloadError("payload section " + std::to_string(section) + ": an entry holds a line break");
    // A lone "$" entry would end the list early when the payload is read back.
    if (line == "$")
      throw PayloadError("payload section " + std::to_string(section) + ": an entry is a lone \"$\"");
    out += line;
    out += "\r\n";
  }
  out += "$\r\n";
}

void WriteLine(std::string& out, const std::string& line, int section) {
  if (line.find_first_of("\r\n") != std::string::npos)
    throw PayloadError("payload section " + std::to_string(section) + ": the value holds a line break");
  out += line;
  out += "\r\n";
}

}  // namespace

Payload ParsePayload(std::string_view text) {
  Payload p;
  LineReader r(text);
  p.names = HashedList(ReadList(r));
  p.keys = HashedList(ReadList(r));
  TextList pool = ReadList(r);
  // "$WILD_DOLLAR$" first, then "$DOLLAR$": whole lines, letter case ignored
  for (auto& line : pool)
    if (EqualsNoCase(line, "$WILD_DOLLAR$")) line = "$";
  for (auto& line : pool)
    if (EqualsNoCase(line, "$DOLLAR$")) line = "$";
  p.pool = HashedList(std::move(pool));
  p.flags = HashedList(ReadList(r));
  p.productCode = r.Next();
  p.productTitle = r.Next();
  p.pluginStatements = ReadList(r);
  p.company = r.Next();
  p.contact = r.Next();
  p.helpLink = r.Next();
  p.updateInfoLink = r.Next();
  p.comments = r.Next();
  p.version = r.Next();
  p.webMedia = ReadList(r);
  p.mediaLocations = HashedList(ReadList(r));
  p.mediaMode = ReadInteger<int32_t>(r, 11);
  p.components = ReadList(r);
  p.revisionCode = r.Next();
  p.webMediaFileMap = HashedList(ReadList(r));
  // Any value other than exactly "TRUE" reads as false.
  p.languageChoice = r.Next() == "TRUE";
  p.defaultLanguage = r.Next();
  p.commandHeaders = HashedList(ReadList(r));
  p.buildSettings = HashedList(ReadList(r));
  p.archiveCodePage = ReadInteger<int32_t>(r, 19);
  p.sourceLocations = HashedList(ReadList(r));
  p.nativeProgressTotal = ReadInteger<int64_t>(r, 21);
  p.payloadFiles = HashedList(ReadList(r));
  p.checksums = HashedList(ReadList(r));
  return p;
}

std::string SerializePayload(const Payload& p) {
  std::string out;
  WriteList(out, p.names.Lines(), 1);
  WriteList(out, p.keys.Lines(), 2);
  TextList pool = p.pool.Lines();
  for (auto& line : pool) {
    // These two lines would read back as "$", so they cannot be stored faithfully and are refused.
    // A real "$" is written as "$DOLLAR$".
    if (EqualsNoCase(line, "$DOLLAR$") || EqualsNoCase(line, "$WILD_DOLLAR$"))
      throw PayloadError("payload section 3: the parameter \"" + line + "\" cannot be stored (it reads back as \"$\")");
    if (line == "$") line = "$DOLLAR$";
  }
  WriteList(out, pool, 3);
  WriteList(out, p.flags.Lines(), 4);
  WriteLine(out, p.productCode, 5);
  WriteLine(out, p.productTitle, 6);
  WriteList(out, p.pluginStatements, 7);
  // These six single lines are all reported as section 8, and kSectionLines counts section 8 as
  // six lines.
  for (const auto* s : {&p.company, &p.contact, &p.helpLink, &p.updateInfoLink, &p.comments, &p.version})
    WriteLine(out, *s, 8);
  WriteList(out, p.webMedia, 9);
  WriteList(out, p.mediaLocations.Lines(), 10);
  WriteLine(out, std::to_string(p.mediaMode), 11);
  WriteList(out, p.components, 12);
  WriteLine(out, p.revisionCode, 13);
  WriteList(out, p.webMediaFileMap.Lines(), 14);
  WriteLine(out, p.languageChoice ? "TRUE" : "FALSE", 15);
  WriteLine(out, p.defaultLanguage, 16);
  WriteList(out, p.commandHeaders.Lines(), 17);
  WriteList(out, p.buildSettings.Lines(), 18);
  WriteLine(out, std::to_string(p.archiveCodePage), 19);
  WriteList(out, p.sourceLocations.Lines(), 20);
  WriteLine(out, std::to_string(p.nativeProgressTotal), 21);
  WriteList(out, p.payloadFiles.Lines(), 22);
  WriteList(out, p.checksums.Lines(), 23);
  return out;
}

Payload ReadGlobalLists(const std::string& path) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) throw PayloadError("Cannot open file \"" + path + "\"");
  // The file is deleted after reading and before parsing, so it is gone even when parsing then
  // throws.
  std::remove(path.c_str());
  return ParsePayload(bytes);
}

std::vector<DialogStatement> DisplayDialogStatements(const Payload& payload) {
  std::vector<DialogStatement> found;
  for (size_t i = 0; i < payload.names.size(); ++i) {
    // The flag at the same index as a name marks that statement; "C" means it is commented out and
    // is skipped.
    bool commented = i < payload.flags.size() && payload.flags[i] == "C";
    if (payload.names[i] != "Display Dialog" || commented) continue;
    // a statement's parameters follow its key in the pool
    std::string key = i < payload.keys.size() ? payload.keys[i] : std::string();
    long at = key.empty() ? -1 : payload.pool.IndexOf(key);
    // The parameter is the pool line after the key. If the key is missing, empty or the pool's
    // last line, the name stays empty.
    bool named = at >= 0 && size_t(at) + 1 < payload.pool.size();
    found.push_back({i, named ? payload.pool[size_t(at) + 1] : std::string()});
  }
  return found;
}

namespace {

const char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kCrc32Prefix = "crc32:", kSha256Prefix = "sha256:", kSealPrefix = "$CRC32:";

std::string Hex(const uint8_t* bytes, size_t size) {
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 15];
  }
  return out;
}

// Lower-case digits only: a letter whose case flipped is damage, not the same value.
bool Unhex(std::string_view text, uint8_t* bytes, size_t size) {
  // The text must hold exactly two digits per byte. A 4-byte CRC needs 8 digits.
  if (text.size() != size * 2) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  for (size_t i = 0; i < size; ++i) {
    int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = uint8_t(hi * 16 + lo);
  }
  return true;
}

std::string Crc32Hex(uint32_t crc) {
  // Digits are written most significant byte first: 0x1234ABCD becomes "1234abcd".
  const uint8_t bytes[4] = {uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc)};
  return Hex(bytes, 4);
}

// The lines of each section in file order: 0 for a list (up to its "$" line).
constexpr int kSectionLines[] = {0, 0, 0, 0, 1, 1, 0, 6, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// Keeps the table in step with the 23 sections that ParsePayload reads.
static_assert(sizeof kSectionLines / sizeof kSectionLines[0] == 23, "one entry per section");

}  // namespace

std::string Crc32Checksum(uint32_t crc) { return std::string(kCrc32Prefix) + Crc32Hex(crc); }

std::string Sha256Checksum(const Sha256Digest& digest) {
  return std::string(kSha256Prefix) + Hex(digest.data(), digest.size());
}

std::optional<uint32_t> ParseCrc32Checksum(std::string_view text) {
  uint8_t b[4];
  if (text.substr(0, kCrc32Prefix.size()) != kCrc32Prefix || !Unhex(text.substr(kCrc32Prefix.size()), b, 4))
    return std::nullopt;
  // Rebuilds the value in the same big-endian order that Crc32Hex writes.
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

std::optional<Sha256Digest> ParseSha256Checksum(std::string_view text) {
  Sha256Digest d;
  if (text.substr(0, kSha256Prefix.size()) != kSha256Prefix ||
      !Unhex(text.substr(kSha256Prefix.size()), d.data(), d.size()))
    return std::nullopt;
  return d;
}

std::string RecordedChecksum(const Payload& payload, std::string_view name) {
  const long at = payload.checksums.IndexOf(name);
  // names sit at even places; a value never reads as a name (values hold a colon, names none)
  if (at < 0 || at % 2 != 0 || size_t(at) + 1 >= payload.checksums.size()) return std::string();
  return payload.checksums[size_t(at) + 1];
}

std::string SealPayload(std::string text) {
  // The CRC covers every byte before the seal line, including the last section's CR LF.
  const uint32_t crc = sevenzip::Crc32(text.data(), text.size());
  text.append(kSealPrefix).append(Crc32Hex(crc)).append("\r\n");
  return text;
}

PayloadSeal CheckPayloadSeal(std::string_view text) {
  // the seal follows the 23rd section: walk the sections as the reader reads them
  LineReader r(text);
  for (int lines : kSectionLines) {
    if (lines > 0) {
      for (int n = 0; n < lines; ++n) {
        if (r.AtEnd()) return PayloadSeal::kMissing;
        r.Next();
      }
      continue;
    }
    for (;;) {
      if (r.AtEnd()) return PayloadSeal::kMissing;
      if (r.Next() == "$") break;
    }
  }
  // This is the offset where the seal line begins, which is the length of the text that
  // SealPayload hashed.
  const size_t sealed = r.Position();
  if (r.AtEnd()) return PayloadSeal::kMissing;
  const std::string seal = r.Next();
  // Text that ends after the sections, or a line without the prefix, counts as missing. A prefixed
  // line with a different value counts as broken, and upper-case hex digits count as broken too.
  if (seal.substr(0, kSealPrefix.size()) != kSealPrefix) return PayloadSeal::kMissing;
  const uint32_t crc = sevenzip::Crc32(text.data(), sealed);
  return seal == std::string(kSealPrefix) + Crc32Hex(crc) ? PayloadSeal::kSound : PayloadSeal::kBroken;
}

}  // namespace vornik
