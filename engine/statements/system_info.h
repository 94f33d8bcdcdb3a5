// What the system-information statements know about the running Windows: the release and
// its service pack, the settings of "Get System Settings", and the rules behind them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/common/os_version.h"

namespace vornik {

// The release as the statements compare it: Windows 98 Second Edition (4.10 with a build
// number above 67766445) counts as 4.11.
struct WindowsRelease {
  uint32_t major = 0, minor = 0;
  int servicePack = 0;  // 0 to 10
  bool nt = false;
  bool server = false;  // an NT product that is not a workstation
  bool AtLeast(uint32_t maj, uint32_t min) const { return major > maj || (major == maj && minor >= min); }
};
WindowsRelease ReleaseOf(const OsVersion& v);
WindowsRelease CurrentRelease();

// The largest n from 10 down to 1 whose decimal text occurs in the service-pack text; 0.
int ServicePackNumber(const std::string& csdVersion);
// "SEVEN", "XP", "98SE"... or "UNKNOWN".
std::string OsWord(const WindowsRelease& r);

// Settings 1 to 7: the memory is at least N - 2 megabytes, N = 32, 64 ... 2048.
bool MemoryFits(uint64_t totalBytes, int number);
// W x H fits the screen in either orientation.
bool ScreenAtLeast(int width, int height, int w, int h);

// Four-part versions, compared part by part as unsigned numbers.
using FourPartVersion = std::array<uint32_t, 4>;
// A version text: up to four dot-separated numbers, missing or non-numeric parts 0.
FourPartVersion ParseVersionText(const std::string& text);

// The value of setting `number`, empty for a number that names no setting. Run inside the
// statement's system view (registry view selected, redirection off).
std::string SystemSetting(int number);

// The IIS anonymous account name for the server named by IISHOST comes from the IIS
// statements, which set the provider when they register; without one it is empty.
using IisAnonymousUserProvider = std::string (*)();
void SetIisAnonymousUserProvider(IisAnonymousUserProvider provider);

// The probes behind the settings (system_probes.cpp).
bool TokenHasGroup(uint32_t aliasRid);  // a built-in group (544 Administrators...) of the token
std::string TokenAccount(bool domain);  // the account name or domain of the process token
bool InsideVmware();
bool InsideVirtualPc();
std::string ProcessorArchitecture();  // "X86", "IA64", "AMD64" or "UNKNOWN"

}  // namespace vornik
