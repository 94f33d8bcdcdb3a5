#include "engine/common/version_calls.h"

#include "engine/common/system_library.h"

namespace vornik {

const VersionCalls& VersionCalls::Get() {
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

}  // namespace vornik
