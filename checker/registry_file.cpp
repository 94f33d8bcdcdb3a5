/*
 * Reads the text form of Wine's saved registry into keys and values, and turns values into
 * readable text. ParseRegistryText walks the text line by line: a bracketed line opens a new key,
 * and a line starting with a quote or "@" becomes a value of the latest key through ParseValue,
 * with continued hex lines joined first. Unescape decodes the server's C-style escapes through
 * UTF-16 into UTF-8, while HexBytes and Utf16BytesToUtf8 handle the hex forms. RegistryTypeName
 * and DescribeValueData format the parsed values for the reports.
 */
#include "checker/registry_file.h"

#include <cstdio>

#include "formats/ansi.h"

namespace vornik::check {

namespace {

// Returns the value of one hex digit, or -1 for anything else. The -1 ends a \x escape and makes
// HexBytes refuse a pair.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escaped text as the server writes it, from `pos` up to the unescaped `end` character
// (which is passed); `pos` is left after it. False when the text ends first.
bool Unescape(std::string_view line, size_t& pos, char end, std::string& out) {
  // Built as UTF-16 because \x escapes give UTF-16 units. A plain byte becomes one unit, so
  // "caf\xe9" gives c, a, f, 0xE9, which is "café" in UTF-8.
  std::u16string text;
  while (pos < line.size()) {
    char c = line[pos++];
    if (c == end) {
      out = Utf16ToUtf8(text);
      return true;
    }
    // A backslash that is the line's last character is kept as itself.
    if (c != '\\' || pos >= line.size()) {
      text += char16_t(static_cast<unsigned char>(c));
      continue;
    }
    c = line[pos++];
    switch (c) {
      case 'a':
        text += u'\a';
        break;
      case 'b':
        text += u'\b';
        break;
      case 't':
        text += u'\t';
        break;
      case 'n':
        text += u'\n';
        break;
      case 'v':
        text += u'\v';
        break;
      case 'f':
        text += u'\f';
        break;
      case 'r':
        text += u'\r';
        break;
      case 'e':
        text += char16_t(27);
        break;
      case 'x': {
        // Up to four hex digits make one unit: "\x41" is 'A' and "\xe9" is é. A fifth digit is
        // ordinary text.
        unsigned unit = 0;
        for (int n = 0; n < 4 && pos < line.size() && HexDigit(line[pos]) >= 0; ++n)
          unit = unit * 16 + unsigned(HexDigit(line[pos++]));
        text += char16_t(unit);
        break;
      }
      default:
        // An octal escape takes up to three digits: "\0" gives the NUL that separates multi-string
        // parts, and "\101" gives 'A'.
        if (c >= '0' && c <= '7') {
          unsigned unit = unsigned(c - '0');
          for (int n = 1; n < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7'; ++n)
            unit = unit * 8 + unsigned(line[pos++] - '0');
          text += char16_t(unit);
        } else {
          // Any other escaped character stands for itself, which covers \\, \" and \].
          text += char16_t(static_cast<unsigned char>(c));
        }
    }
  }
  return false;
}

// "01,02,ab" into bytes; false on anything else.
bool HexBytes(std::string_view text, std::string& out) {
  out.clear();
  // Each byte takes two digits plus a comma, so "01,02,ab" (8 characters) reserves 3 bytes.
  out.reserve(text.size() / 3 + 1);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Separators are skipped, including the spaces that remain where continued lines were joined.
    if (c == ',' || c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A byte must be two adjacent hex digits. "1,2" or an odd last digit fails the whole value.
    int high = HexDigit(c), low = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    if (high < 0 || low < 0) return false;
    out += char(high * 16 + low);
    i += 2;
  }
  return true;
}

// Turns little-endian UTF-16 bytes into UTF-8; an odd last byte is lost in the halving.
std::string Utf16BytesToUtf8(const std::string& bytes) {
  std::u16string wide(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  // Trailing NUL units are popped only while another NUL is before them, so one stays. "a,0,b,0,0"
  // becomes "a,0,b,0", while "A,B,0" is left for the caller to strip.
  while (!wide.empty() && wide.back() == u'\0' && (wide.size() < 2 || wide[wide.size() - 2] == u'\0'))
    wide.pop_back();  // the multi-string's final empty part
  std::string text = Utf16ToUtf8(wide);
  return text;
}

// One value line ("name"=data, @=data) into `value`; false when it is not one.
bool ParseValue(std::string_view line, RegistryValue& value) {
  size_t pos = 0;
  // The caller passes only non-empty lines that start with '"' or '@'. '@' names the default
  // value, whose name is empty.
  if (line[0] == '@') {
    value.name.clear();
    pos = 1;
  } else {
    pos = 1;
    if (!Unescape(line, pos, '"', value.name)) return false;
  }
  // '=' must follow the name directly, with no space between.
  if (pos >= line.size() || line[pos] != '=') return false;
  std::string_view data = line.substr(pos + 1);
  if (!data.empty() && data[0] == '"') {
    size_t p = 1;
    value.type = kRegSz;
    return Unescape(data, p, '"', value.data);
  }
  // "str(N):" holds a quoted string whose type N is hexadecimal (str(2) is REG_EXPAND_SZ, str(7) a
  // multi-string), using the same escapes as the plain quoted form.
  if (data.compare(0, 4, "str(") == 0) {
    size_t close = data.find("):\"");
    if (close == std::string_view::npos) return false;
    value.type = uint32_t(std::strtoul(std::string(data.substr(4, close - 4)).c_str(), nullptr, 16));
    size_t p = close + 3;
    return Unescape(data, p, '"', value.data);
  }
  if (data.compare(0, 6, "dword:") == 0) {
    // The hex number is stored as four little-endian bytes, so dword:0000000a becomes 0a 00 00 00.
    uint32_t n = uint32_t(std::strtoul(std::string(data.substr(6)).c_str(), nullptr, 16));
    value.type = kRegDword;
    value.data.assign(4, '\0');
    for (int i = 0; i < 4; ++i) value.data[size_t(i)] = char((n >> (8 * i)) & 0xff);
    return true;
  }
  if (data.compare(0, 3, "hex") == 0) {
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) return false;
    value.type = kRegBinary;
    // "hex:" means REG_BINARY. In "hex(N):" the N is hexadecimal, so hex(b) is 11, REG_QWORD;
    // colon - 5 is the length of the text between the parentheses.
    if (colon > 3) {
      if (data[3] != '(' || data[colon - 1] != ')') return false;
      value.type = uint32_t(std::strtoul(std::string(data.substr(4, colon - 5)).c_str(), nullptr, 16));
    }
    if (!HexBytes(data.substr(colon + 1), value.data)) return false;
    // String types in hex form are UTF-16 bytes. Converting them gives the same UTF-8 data that
    // the quoted form yields.
    if (value.type == kRegSz || value.type == kRegExpandSz || value.type == kRegMultiSz)
      value.data = Utf16BytesToUtf8(value.data);
    // a string's terminator is no part of its text (the quoted form has none)
    if (value.type == kRegSz || value.type == kRegExpandSz)
      while (!value.data.empty() && value.data.back() == '\0') value.data.pop_back();
    return true;
  }
  return false;
}

}  // namespace

bool ParseRegistryText(std::string_view text, const std::string& root, std::vector<RegistryKey>& keys) {
  // Only the header's start is compared; the version number after it is not checked. Keys are
  // appended after whatever `keys` already holds.
  if (text.compare(0, 15, "WINE REGISTRY V") != 0) return false;
  RegistryKey* key = nullptr;
  std::string joined;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // A key line reads "[path] stamp". Unescape stops at the first unescaped ']', so the stamp is
    // ignored and doubled backslashes become single ones. A key line that fails to decode sets key
    // to null, so its values are dropped instead of joining the previous key.
    if (line[0] == '[') {
      size_t p = 1;
      std::string path;
      if (!Unescape(line, p, ']', path)) {
        key = nullptr;
        continue;
      }
      // "[Software\\\\K]" with root HKLM gives "HKLM\Software\K". The pointer is taken again after
      // every push_back, so growth of the vector never leaves it pointing at a moved key.
      keys.push_back(RegistryKey{root + "\\" + path, {}});
      key = &keys.back();
      continue;
    }
    // Lines before the first key are skipped here, and so are the server's lines such as ";;",
    // "#time=" and "#link".
    if (!key || (line[0] != '"' && line[0] != '@')) continue;
    // a binary value goes on over lines that end with a backslash
    if (line.back() == '\\' && line.find("=hex") != std::string_view::npos) {
      joined.assign(line.substr(0, line.size() - 1));
      while (pos < text.size()) {
        end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view next = text.substr(pos, end - pos);
        pos = end + 1;
        if (!next.empty() && next.back() == '\r') next.remove_suffix(1);
        // Leading spaces are dropped, so "01,02," followed by "  03,04" joins into "01,02,03,04".
        size_t first = next.find_first_not_of(' ');
        next = first == std::string_view::npos ? std::string_view() : next.substr(first);
        bool more = !next.empty() && next.back() == '\\';
        joined.append(next.substr(0, next.size() - (more ? 1 : 0)));
        if (!more) break;
      }
      line = joined;
    }
    RegistryValue value;
    // A value line that does not parse is dropped with no error.
    if (ParseValue(line, value)) key->values.push_back(std::move(value));
  }
  return true;
}

// A type not listed falls through to its decimal number, such as "type 5".
std::string RegistryTypeName(uint32_t type) {
  switch (type) {
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegLink:
      return "REG_LINK";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
  }
  return "type " + std::to_string(type);
}

std::string DescribeValueData(const RegistryValue& value) {
  // The text goes between quotes as it is; inner quotes are not escaped.
  if (value.type == kRegSz || value.type == kRegExpandSz) return "\"" + value.data + "\"";
  if (value.type == kRegMultiSz) {
    std::string text, part;
    // Each NUL ends a part, and a last part without a NUL is still shown: "a\0b\0" gives "a" "b".
    for (char c : value.data) {
      if (c != '\0') {
        part += c;
        continue;
      }
      text += (text.empty() ? "\"" : " \"") + part + "\"";
      part.clear();
    }
    if (!part.empty()) text += (text.empty() ? "\"" : " \"") + part + "\"";
    return text.empty() ? "(empty)" : text;
  }
  // Read little-endian only when the size fits the type: 0a 00 00 00 gives "10 (0xa)". A DWORD of
  // the wrong size falls through to plain bytes.
  if ((value.type == kRegDword && value.data.size() == 4) || (value.type == kRegQword && value.data.size() == 8)) {
    uint64_t n = 0;
    for (size_t i = value.data.size(); i-- > 0;) n = n << 8 | static_cast<unsigned char>(value.data[i]);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(n));
    return std::to_string(n) + " (" + hex + ")";
  }
  std::string text;
  // At most 32 bytes are shown, then the full count; 40 bytes end in " ... (40 bytes)".
  const size_t shown = value.data.size() > 32 ? 32 : value.data.size();
  for (size_t i = 0; i < shown; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(value.data[i]));
    text += (i ? " " : "") + std::string(byte);
  }
  if (shown < value.data.size()) text += " ... (" + std::to_string(value.data.size()) + " bytes)";
  return text.empty() ? "(empty)" : text;
}

}  // namespace vornik::check
