/*
 * Binds the three version.dll functions once, then reads a file's version resource: first its
 * size, then its bytes, then the root block for the fixed version and the translation table for
 * the language. When a function is missing or the file has no resource, the result keeps its
 * defaults.
 */
#include "engine/common/version_calls.h"

#include <vector>

#include "engine/common/system_library.h"

namespace vornik {

const VersionCalls& VersionCalls::Get() {
  // A function-local static is initialised once, even with several threads. The module is never
  // freed, so the bound pointers stay valid; if the load fails, every pointer is null and
  // Complete() is false.
  static const VersionCalls calls = [] {
    VersionCalls c;
    HMODULE m = LoadSystemLibrary("version.dll");
    c.getFileVersionInfoSize = LibraryFunction<decltype(c.getFileVersionInfoSize)>(m, "GetFileVersionInfoSizeA");
    c.getFileVersionInfo = LibraryFunction<decltype(c.getFileVersionInfo)>(m, "GetFileVersionInfoA");
    c.verQueryValue = LibraryFunction<decltype(c.verQueryValue)>(m, "VerQueryValueA");
    return c;
  }();
  return calls;
}

FileVersionInfo ReadFileVersionInfo(const std::string& path) {
  FileVersionInfo r;
  const VersionCalls& v = VersionCalls::Get();
  if (!v.Complete()) return r;
  DWORD ignored = 0;
  DWORD size = v.getFileVersionInfoSize(path.c_str(), &ignored);
  // A size of 0 means the file has no version resource or cannot be read.
  if (size == 0) return r;
  std::vector<BYTE> data(size);
  if (!v.getFileVersionInfo(path.c_str(), 0, size, data.data())) return r;
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (v.verQueryValue(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
      length >= sizeof *fixed) {
    r.ok = true;
    // For example, dwFileVersionMS 0x00060001 and dwFileVersionLS 0x1DB10000 give 6.1.7601.0.
    r.version = {HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                 LOWORD(fixed->dwFileVersionLS)};
  }
  WORD* translation = nullptr;
  // The translation block is made of WORD pairs (language, code page), so the first WORD is the
  // first translation's language.
  if (v.verQueryValue(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
      translation && length >= sizeof(WORD)) {
    r.hasLanguage = true;
    r.language = translation[0];
  }
  return r;
}

}  // namespace vornik
