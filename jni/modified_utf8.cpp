/*
 * Converts between UTF-16 code units and modified UTF-8 one unit at a time and never pairs
 * surrogates, so supplementary characters and lone surrogates alike become three-byte sequences.
 * Decoding accepts exactly the forms the encoder produces and rejects the whole input on anything
 * else.
 */
#include "jni/modified_utf8.h"

#include <cstdint>

namespace vornik {

std::string ToModifiedUtf8(std::u16string_view text) {
  std::string bytes;
  // One byte per unit is the lower bound; wider characters make the string grow past it.
  bytes.reserve(text.size());
  for (char16_t c : text) {
    // Zero fails this test and falls through to the two-byte branch: 0 gives C0 80.
    if (c != 0 && c < 0x80) {
      bytes.push_back(char(c));
    } else if (c < 0x800) {
      bytes.push_back(char(0xC0 | (c >> 6)));
      bytes.push_back(char(0x80 | (c & 0x3F)));
    } else {
      // Example: U+20AC gives E2, then 0x80 | 0x02 = 82, then 0x80 | 0x2C = AC.
      bytes.push_back(char(0xE0 | (c >> 12)));
      bytes.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      bytes.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return bytes;
}

std::optional<std::u16string> FromModifiedUtf8(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  // This check also guards the end of the input, so a cut-short sequence fails instead of reading
  // past the bytes.
  auto continuation = [&bytes](size_t i) { return i < bytes.size() && (uint8_t(bytes[i]) & 0xC0) == 0x80; };
  for (size_t i = 0; i < bytes.size();) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b != 0 && b < 0x80) {
      text.push_back(char16_t(b));
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && continuation(i + 1)) {
      char16_t c = char16_t(((b & 0x1F) << 6) | (uint8_t(bytes[i + 1]) & 0x3F));
      if (c != 0 && c < 0x80) return std::nullopt;  // over-long; only the zero character has two bytes
      text.push_back(c);
      i += 2;
    } else if ((b & 0xF0) == 0xE0 && continuation(i + 1) && continuation(i + 2)) {
      char16_t c = char16_t(((b & 0x0F) << 12) | ((uint8_t(bytes[i + 1]) & 0x3F) << 6) | (uint8_t(bytes[i + 2]) & 0x3F));
      if (c < 0x800) return std::nullopt;  // over-long
      text.push_back(c);
      i += 3;
    } else {
      return std::nullopt;
    }
  }
  return text;
}

}  // namespace vornik
