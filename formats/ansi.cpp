/*
 * Converts text between single-byte ANSI, Windows-1252, UTF-8 and UTF-16, one byte or code unit at
 * a time. Windows-1252 needs only the 32-entry table below, since every other byte equals its code
 * point. ANSI uses the system code page on Windows and the Windows-1252 pair elsewhere. The UTF-8
 * functions report no errors: bad input in either direction becomes U+FFFD.
 */
#include "formats/ansi.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vornik {

namespace {
// Windows-1252 bytes 0x80 to 0x9F; the five undefined ones map to themselves as the
// platform's conversion does.
const char16_t kHigh1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

// Bytes 0x80 to 0x9F are looked up at index byte minus 0x80. Every other byte is copied as its own
// code point, so the result has exactly one unit per byte.
std::u16string Cp1252ToUtf16(std::string_view text) {
  std::u16string w;
  w.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    w.push_back(u >= 0x80 && u < 0xA0 ? kHigh1252[u - 0x80] : char16_t(u));
  }
  return w;
}

std::string Utf16ToCp1252(std::u16string_view wide, bool* lossless) {
  std::string s;
  s.reserve(wide.size());
  bool ok = true;
  for (char16_t c : wide) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      s.push_back(static_cast<char>(c));
      continue;
    }
    int found = -1;
    for (int i = 0; i < 32; ++i)
      if (kHigh1252[i] == c) found = i;
    if (found >= 0) {
      s.push_back(static_cast<char>(0x80 + found));
    } else {
      s.push_back('?');
      ok = false;
    }
  }
  if (lossless) *lossless = ok;
  return s;
}

#ifdef _WIN32
std::u16string AnsiToUtf16(std::string_view ansi) {
  if (ansi.empty()) return std::u16string();
  // The first call measures the result in UTF-16 units, and the second fills a string of that
  // size.
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), reinterpret_cast<wchar_t*>(&w[0]), n);
  return w;
}

std::string Utf16ToAnsi(std::u16string_view wide) {
  if (wide.empty()) return std::string();
  const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
  int n = WideCharToMultiByte(CP_ACP, 0, p, static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, p, static_cast<int>(wide.size()), &s[0], n, nullptr, nullptr);
  return s;
}
#else
std::u16string AnsiToUtf16(std::string_view ansi) { return Cp1252ToUtf16(ansi); }
std::string Utf16ToAnsi(std::u16string_view wide) { return Utf16ToCp1252(wide); }
#endif

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string w;
  w.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { w.push_back(0xFFFD); ++i; continue; }
    // A sequence cut off by the end of the text yields one U+FFFD and resumes at the next byte.
    // Each leftover continuation byte there then yields another U+FFFD.
    if (i + len > s.size()) { w.push_back(0xFFFD); ++i; continue; }
    bool bad = false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) { bad = true; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // kMin rejects overlong forms. For example, C0 80 decodes to 0, which is below kMin[2] = 0x80,
    // so it yields U+FFFD; since only one byte is skipped, the 80 then yields a second one.
    static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (bad || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      w.push_back(0xFFFD);
      ++i;
      continue;
    }
    // The 20 bits left after subtracting 0x10000 are split ten and ten. For example, U+1F600
    // leaves 0xF600, giving 0xD83D then 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      w.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      w.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      w.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return w;
}

std::string Utf16ToUtf8(std::u16string_view w) {
  std::string s;
  s.reserve(w.size());
  for (size_t i = 0; i < w.size(); ++i) {
    uint32_t cp = w[i];
    // A high surrogate followed by a low one is rejoined. A lone surrogate becomes U+FFFD, which
    // is written as three bytes.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < w.size() && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    // The code point's size picks 1 to 4 bytes. For example, U+00E9 is below 0x800, so it gives
    // two bytes, 0xC3 then 0xA9.
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      s.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return s;
}

std::string Utf16LeBytes(std::u16string_view wide) {
  std::string b;
  b.reserve(wide.size() * 2);
  for (char16_t c : wide) {
    // Low byte first: u'A' gives 0x41 then 0x00.
    b.push_back(static_cast<char>(c & 0xFF));
    b.push_back(static_cast<char>(c >> 8));
  }
  return b;
}

}  // namespace vornik
