// ANSI text to and from wide text where a system interface asks for it (COM, the logon
// calls), and COM for the length of a call. Header only: the engine's helper libraries use
// it too.
#pragma once

#include <objbase.h>
#include <windows.h>

#include <string>

namespace vornik {

// The active code page's text as wide text.
inline std::wstring WideText(const std::string& text) {
  if (text.empty()) return std::wstring();
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &w[0], n);
  return w;
}

// Wide text (NUL-ended) in the active code page; empty for null.
inline std::string AnsiText(const wchar_t* text) {
  if (!text || !*text) return std::string();
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n > 1 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, &s[0], n, nullptr, nullptr);
  return s;
}

// COM (a single-threaded apartment) for the calling thread while the object lives; a thread
// that already has COM keeps it.
class ComApartment {
 public:
  ComApartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT hr_;
};

}  // namespace vornik
