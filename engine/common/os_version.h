// The Windows version as the engine sees it (GetVersionEx: what the system reports to a
// program without a compatibility manifest for newer versions).
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

struct OsVersion {
  uint32_t major = 0, minor = 0, build = 0, platform = 0;
  uint16_t servicePackMajor = 0, servicePackMinor = 0;
  std::string csdVersion;
  uint8_t productType = 0;
  bool IsNT() const { return platform == 2; }  // VER_PLATFORM_WIN32_NT
  bool AtLeast(uint32_t maj, uint32_t min) const { return major > maj || (major == maj && minor >= min); }
};

const OsVersion& GetOsVersion();

// True when this process runs on 64-bit Windows: a 32-bit engine under WOW64, or the
// x86_64 build, which stands for the 32-bit engine on 64-bit Windows.
bool IsWindows64();

}  // namespace vornik
