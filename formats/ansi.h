// Conversion between the engine's ANSI texts and UTF-16 / UTF-8. On Windows the ANSI code
// page is the system's; elsewhere (the native build and the builder) it is Windows-1252.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vornik {

std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view wide);  // unmappable characters become "?"

// Windows-1252 on every platform (the builder writes payloads in it).
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view wide, bool* lossless = nullptr);

std::u16string Utf8ToUtf16(std::string_view utf8);  // invalid sequences become U+FFFD
std::string Utf16ToUtf8(std::u16string_view wide);

// UTF-16 little-endian bytes, no byte-order mark.
std::string Utf16LeBytes(std::u16string_view wide);

}  // namespace vornik
