// Text helpers shared by every portable unit. The engine's texts are ANSI byte strings;
// letter case is folded for A to Z only, never by locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik {

using TextList = std::vector<std::string>;

inline char FoldAZ(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
inline char UpperAZ(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string ToUpperAZ(std::string_view s);
std::string ToLowerAZ(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view s, std::string_view prefix);
// Position of the first occurrence of needle in s (letter case of A to Z ignored), or npos.
size_t FindNoCase(std::string_view s, std::string_view needle, size_t from = 0);
// Replaces every occurrence of `from` (letter case ignored when asked) by `to`.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to, bool ignoreCase);

// Hash and equality of names under A-Z folding, for unordered containers.
struct NoCaseHash {
  size_t operator()(std::string_view s) const noexcept;
};
struct NoCaseEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return EqualsNoCase(a, b); }
};

// Integer conversion as the engine's platform does it: optional blanks, an optional sign,
// decimal digits, or hexadecimal after "$" or "0x"; the whole text must be used.
std::optional<int32_t> ParseInt32(std::string_view s);
std::optional<int64_t> ParseInt64(std::string_view s);
// Leniently: the value, or `fallback` when the text is not an integer.
int32_t ToInt32Def(std::string_view s, int32_t fallback);

std::string TrimBlanks(std::string_view s);  // removes characters with codes up to 32 at both ends

// Path pieces of Windows paths: "\\" separates folders, ":" ends a drive.
std::string ExtractFileDir(std::string_view path);   // without trailing backslash
std::string ExtractFilePath(std::string_view path);  // with trailing backslash
std::string ExtractFileName(std::string_view path);
std::string ExtractFileExt(std::string_view path);   // with the dot; empty when none
std::string IncludeTrailingBackslash(std::string_view path);
std::string ExcludeTrailingBackslash(std::string_view path);

}  // namespace vornik
