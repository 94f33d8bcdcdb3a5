/*
 * Reads the Windows version once with GetVersionExA and caches it, and tells whether the process
 * runs on 64-bit Windows, probing IsWow64Process at run time in 32-bit builds.
 */
#include "engine/common/os_version.h"

#include <windows.h>

namespace vornik {

const OsVersion& GetOsVersion() {
  // The function-local static is built once, even with concurrent callers. If GetVersionExA fails,
  // every field stays zero, so IsNT and AtLeast answer false.
  static const OsVersion v = [] {
    OsVersion r;
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) {
      r.major = info.dwMajorVersion;
      r.minor = info.dwMinorVersion;
      r.build = info.dwBuildNumber;
      r.platform = info.dwPlatformId;
      r.servicePackMajor = info.wServicePackMajor;
      r.servicePackMinor = info.wServicePackMinor;
      r.csdVersion = info.szCSDVersion;
      r.productType = info.wProductType;
    }
    return r;
  }();
  return v;
}

bool IsWindows64() {
#ifdef _WIN64
  return true;
#else
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  // Looked up at run time so the engine still loads where kernel32 lacks this export; a missing
  // function means not 64-bit.
  auto fn = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow = FALSE;
  return fn && fn(GetCurrentProcess(), &wow) && wow;
#endif
}

}  // namespace vornik
