/*
 * ASCII case-insensitive compare, search, replace and hashing are built on FoldAZ/UpperAZ. The
 * file also parses signed integers in decimal or '$'/"0x" hexadecimal, and splits paths where only
 * '\' and ':' are delimiters. NoCaseHash folds the same way EqualsNoCase compares, so strings that
 * compare equal hash equal. ParseInt32 builds on ParseInt64, and ToInt32Def builds on ParseInt32.
 */
#include "formats/text.h"

#include <cstring>
#include <limits>

namespace vornik {

std::string ToUpperAZ(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperAZ(c);
  return r;
}

std::string ToLowerAZ(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = FoldAZ(c);
  return r;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAZ(a[i]) != FoldAZ(b[i])) return false;
  return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

size_t FindNoCase(std::string_view s, std::string_view needle, size_t from) {
  // An empty needle matches at `from` itself, for example FindNoCase("abc", "", 3) is 3, unless
  // `from` lies past the end.
  if (needle.empty()) return from <= s.size() ? from : std::string_view::npos;
  if (needle.size() > s.size()) return std::string_view::npos;
  const char first = FoldAZ(needle[0]);
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (FoldAZ(s[i]) != first) continue;
    if (EqualsNoCase(s.substr(i, needle.size()), needle)) return i;
  }
  return std::string_view::npos;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase) {
  // An empty `from` would match at every position without advancing `pos`, so the input is
  // returned unchanged.
  if (from.empty()) return std::string(s);
  std::string r;
  size_t pos = 0;
  for (;;) {
    // Matches are taken left to right and do not overlap: ReplaceAll("aaa", "aa", "b") gives "ba".
    size_t hit = ignoreCase ? FindNoCase(s, from, pos) : s.find(from, pos);
    if (hit == std::string_view::npos) break;
    r.append(s.substr(pos, hit - pos));
    r.append(to);
    pos = hit + from.size();
  }
  r.append(s.substr(pos));
  return r;
}

size_t NoCaseHash::operator()(std::string_view s) const noexcept {
  // FNV-1a over the folded bytes
  uint64_t h = 14695981039346656037ull;
  for (char c : s) {
    h ^= static_cast<unsigned char>(FoldAZ(c));
    h *= 1099511628211ull;
  }
  // Mixes the high half into the low so the hash keeps information when size_t is 32 bits.
  return static_cast<size_t>(h ^ (h >> 32));
}

std::optional<int64_t> ParseInt64(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it ("-", "$", "0x") is rejected.
  if (i >= s.size()) return std::nullopt;
  // accumulate as a magnitude; decimal is range-checked, hexadecimal wraps like the platform's
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return std::nullopt;
    if (base == 10) {
      // Allows magnitudes up to 2^63 so that INT64_MIN parses. At v = 922337203685477580 and d =
      // 8, the limit (2^63 − 8) / 10 equals v, so v becomes 2^63.
      if (v > (uint64_t(std::numeric_limits<int64_t>::max()) + 1 - d) / 10) return std::nullopt;
      v = v * 10 + d;
    } else {
      // A set top nibble means the next ×16 would lose bits, so more than 16 significant hex
      // digits are rejected. Exactly 16 wrap: $FFFFFFFFFFFFFFFF gives −1.
      if (v >> 60) return std::nullopt;
      v = v * 16 + d;
    }
  }
  if (base == 10) {
    // 2^63 is only valid with a minus sign. "9223372036854775808" fails here.
    if (!neg && v > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return neg ? int64_t(0 - v) : int64_t(v);
  }
  return neg ? int64_t(0 - v) : int64_t(v);
}

std::optional<int32_t> ParseInt32(std::string_view s) {
  // hexadecimal texts address 32 bits: $FFFFFFFF is -1, as the platform converts them
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // The prefix is scanned again because ParseInt64 does not report which base it used.
  size_t j = i;
  if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
  bool hex = (j < s.size() && s[j] == '$') ||
             (j + 1 < s.size() && s[j] == '0' && (s[j + 1] == 'x' || s[j + 1] == 'X'));
  auto v = ParseInt64(s);
  if (!v) return std::nullopt;
  if (hex) {
    int64_t m = *v < 0 ? -*v : *v;
    // Hex magnitudes go up to 32 bits and are reinterpreted: $FFFFFFFF gives m = 4294967295, which
    // becomes −1. A minus sign negates modulo 2^32, so -$1 is also −1.
    if (m > 0xFFFFFFFFll) return std::nullopt;
    uint32_t u = uint32_t(m);
    if (*v < 0) u = 0u - u;
    return static_cast<int32_t>(u);
  }
  if (*v < std::numeric_limits<int32_t>::min() || *v > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(*v);
}

int32_t ToInt32Def(std::string_view s, int32_t fallback) {
  auto v = ParseInt32(s);
  return v ? *v : fallback;
}

std::string TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return std::string(s.substr(b, e - b));
}

namespace {
size_t LastDelimiter(std::string_view path) {
  // '/' is not a delimiter, so "a/b" has no path part.
  return path.find_last_of("\\:");
}
}  // namespace

std::string ExtractFilePath(std::string_view path) {
  size_t p = LastDelimiter(path);
  // Keeps the delimiter: "C:\dir\f.txt" gives "C:\dir\".
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
  size_t p = LastDelimiter(path);
  if (p == std::string_view::npos) return std::string();
  // keep "C:\" and "\" whole: a root keeps its delimiter
  if (p > 0 && path[p] == '\\' && path[p - 1] != ':' && path[p - 1] != '\\')
    return std::string(path.substr(0, p));
  return std::string(path.substr(0, p + 1));
}

std::string ExtractFileName(std::string_view path) {
  size_t p = LastDelimiter(path);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFileExt(std::string_view path) {
  // A dot counts only after the last delimiter: "a.b\c" has no extension, and "x.tar.gz" gives
  // ".gz".
  size_t p = path.find_last_of(".\\:");
  if (p == std::string_view::npos || path[p] != '.') return std::string();
  return std::string(path.substr(p));
}

std::string IncludeTrailingBackslash(std::string_view path) {
  std::string r(path);
  // An empty path becomes "\".
  if (r.empty() || r.back() != '\\') r.push_back('\\');
  return r;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
  std::string r(path);
  if (!r.empty() && r.back() == '\\') r.pop_back();
  return r;
}

}  // namespace vornik
