/*
 * Converts web media passwords between plain text and their table form. Scrambling writes each
 * byte as two hex digits, low digit first, then XORs each output character with its position
 * modulo 256. For letters it picks the letter case that keeps NUL, CR and LF out of the result.
 * Descrambling undoes the XOR and rebuilds bytes from the digit pairs.
 */
#include "formats/media_password.h"

namespace vornik {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool LineSafe(unsigned char c) { return c != 0 && c != '\r' && c != '\n'; }

}  // namespace

std::string DescrambleMediaPassword(const std::string& scrambled) {
  std::string plain;
  // XOR undoes itself, so the same position mask that scrambled a character restores it. Positions
  // repeat every 256 characters.
  for (size_t i = 0; i < scrambled.size(); ++i) plain.push_back(char(uint8_t(scrambled[i]) ^ uint8_t(i % 256)));
  std::string password;
  for (size_t i = 0; i + 1 < plain.size(); i += 2) {
    // the pair is written low digit first
    int low = HexValue(plain[i]), high = HexValue(plain[i + 1]);
    // A pair that is not two hex digits is skipped rather than failing, so a damaged entry gives a
    // shorter password.
    if (low < 0 || high < 0) continue;
    password.push_back(char(high * 16 + low));
  }
  return password;
}

std::optional<std::string> ScrambleMediaPassword(const std::string& password) {
  static const char upper[] = "0123456789ABCDEF", lower[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : password) {
    // The low nibble comes first. 'A' (0x41) is written as the digits 1 then 4.
    for (int digit : {c & 0x0F, c >> 4}) {
      const uint8_t position = uint8_t(out.size() % 256);
      // Digits 0-9 are the same in both tables, so only the letters A-F have a second form to fall
      // back on.
      unsigned char u = uint8_t(upper[digit]) ^ position, l = uint8_t(lower[digit]) ^ position;
      if (LineSafe(u))
        out.push_back(char(u));
      else if (LineSafe(l))
        out.push_back(char(l));
      else
        return std::nullopt;
    }
  }
  // a lone "$" would end the payload's list
  if (out == "$") return std::nullopt;
  return out;
}

}  // namespace vornik
