// "Get OS or SP Level" and "Get System Settings".
#include "engine/statements/system_info.h"

#include <windows.h>

#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/registry.h"
#include "engine/common/security.h"
#include "engine/common/version_calls.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/system_statements.h"

namespace vornik {

namespace {

// Set only through SetIisAnonymousUserProvider. While it is null, setting 59 gives empty text.
IisAnonymousUserProvider g_iisAnonymousUser = nullptr;

// Returns empty text when GetSystemDirectoryA fails (0) or needs more than MAX_PATH characters. In
// that case it returns the required size, which is above MAX_PATH.
std::string SystemFile(const char* name) {
  char dir[MAX_PATH + 1] = {};
  UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return std::string();
  return IncludeTrailingBackslash(dir) + name;
}

std::string Bool(bool b) { return BoolText(b); }

// Settings 1 to 7 use this call. Only setting 84 uses the extended one below.
uint64_t TotalPhysicalMemory32() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  return status.dwTotalPhys;
}

// Megabytes, rounded to the nearest: the extended call where the system has it.
uint64_t TotalPhysicalMegabytes() {
  using Fn = BOOL(WINAPI*)(MEMORYSTATUSEX*);
  // GlobalMemoryStatusEx is looked up at run time, so the code still loads where kernel32 lacks
  // it. The 32-bit call then serves as the fallback, and also when the extended call fails.
  auto fn = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GlobalMemoryStatusEx")));
  uint64_t total = 0;
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (fn && fn(&status))
    total = status.ullTotalPhys;
  else
    total = TotalPhysicalMemory32();
  // Adding half a megabyte (1 << 19) before dropping 20 bits rounds to the nearest megabyte. For
  // example, 3.6 MB gives 4 and 3.4 MB gives 3.
  return (total + (1u << 19)) >> 20;
}

// The screen's device capability, or `fallback` when no display context is available.
int ScreenCaps(int index, int fallback) {
  // GetDC(nullptr) is the device context of the whole screen. It is released before the value is
  // returned.
  HDC dc = GetDC(nullptr);
  if (!dc) return fallback;
  int value = GetDeviceCaps(dc, index);
  ReleaseDC(nullptr, dc);
  return value;
}

// Reads from "Windows NT\CurrentVersion" on NT and from "Windows\CurrentVersion" otherwise, using
// the registry view currently selected. A missing value gives empty text.
std::string RegisteredValue(const WindowsRelease& r, const char* name) {
  std::string key = std::string("SOFTWARE\\Microsoft\\") + (r.nt ? "Windows NT" : "Windows") + "\\CurrentVersion\\";
  return ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, RegistryView()).value_or("");
}

// MajorVersion x 10 + MinorVersion of the installed IIS is at least major.minor.
bool IisAtLeast(uint32_t major, uint32_t minor) {
  const char key[] = "SOFTWARE\\Microsoft\\INetStp";
  auto ma = ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "MajorVersion", RegistryView());
  auto mi = ReadRegistryDword(HKEY_LOCAL_MACHINE, key, "MinorVersion", RegistryView());
  if (!ma || !mi) return false;
  // Both sides are widened to 64 bits before combining. For example, IIS 7.5 gives 75, which meets
  // the 7.0 threshold of 70; 6.0 gives 60, which does not. A missing major or minor value gives
  // false.
  return uint64_t(*ma) * 10 + *mi >= uint64_t(major) * 10 + minor;
}

bool InternetExplorerAtLeast(const FourPartVersion& v) {
  auto text =
      ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", "Version", RegistryView());
  // A missing Version value gives false. Otherwise the text is parsed and compared part by part,
  // as in ParseVersionText.
  return text && ParseVersionText(*text) >= v;
}

// Each table is indexed by the setting number minus the first number in its comment. For example,
// setting 10 takes kScreens[2], which is 1280 x 1024.
const uint32_t kMemoryMegabytes[] = {32, 64, 128, 256, 512, 1024, 2048};                              // 1 to 7
const int kScreens[][2] = {{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}, {1920, 1440}};        // 8 to 12
const int kBitsPerPixel[] = {8, 16, 24, 32};                                                          // 13 to 16
const uint32_t kReleases[][2] = {{4, 0}, {4, 10}, {4, 11}, {4, 90}, {4, 0}, {5, 0}, {5, 1}, {5, 2}};  // 19 to 26
// Listed from newest to oldest, so setting 37 asks for the highest shell version and setting 52
// for the lowest.
const FourPartVersion kShellDocVersions[] = {                                                         // 37 to 52
    {6, 0, 2800, 1106}, {6, 0, 2600, 0},     {5, 5, 4807, 2300}, {5, 5, 4522, 1800},
    {5, 5, 4134, 100},  {5, 0, 3502, 5400},  {5, 0, 3314, 2100}, {5, 0, 2919, 6307},
    {5, 0, 2014, 213},  {4, 72, 3612, 1707}, {4, 72, 3110, 3},   {4, 72, 2106, 7},
    {4, 71, 1712, 5},   {4, 70, 1300, 0},    {4, 70, 1215, 0},   {4, 70, 1155, 0}};
const uint32_t kIisVersions[][2] = {{6, 0}, {5, 1}, {5, 0}, {4, 0}, {3, 0}, {2, 0}};  // 53 to 58

// Checks groups from the most privileged down, and the first match wins. "ERROR" also covers a
// token that cannot be read, because TokenHasGroup then returns false for every group.
std::string GroupWord() {
  const struct {
    uint32_t rid;
    const char* word;
  } groups[] = {{DOMAIN_ALIAS_RID_ADMINS, "ADMIN"},
                {DOMAIN_ALIAS_RID_POWER_USERS, "POWER"},
                {DOMAIN_ALIAS_RID_USERS, "USER"},
                {DOMAIN_ALIAS_RID_GUESTS, "GUEST"}};
  for (const auto& g : groups)
    if (TokenHasGroup(g.rid)) return g.word;
  return "ERROR";
}

// VerLanguageName is kernel32's (version.dll only forwards it there).
std::string LanguageName(uint16_t language) {
  char name[256] = {};
  // Returns empty text when the call fails.
  if (!VerLanguageNameA(language, name, sizeof name)) return std::string();
  return name;
}

std::string UserName(const WindowsRelease& r) {
  // NT takes the account name from the process token. The 95 family falls back to GetUserNameA.
  // Both give empty text on failure.
  if (r.nt) return TokenAccount(false);
  char name[256] = {};
  DWORD size = sizeof name;
  return GetUserNameA(name, &size) ? name : std::string();
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? name : std::string();
}

// "Get OS or SP Level": parameter 1 the result variable, 2 the word (true) or the number.
void GetOsOrSpLevel(const CompiledScript& s, int32_t i) {
  // The scope sets the system view for the rest of the statement. The tests check that the
  // registry view is restored even when the statement throws.
  SystemViewScope view;
  WindowsRelease r = CurrentRelease();
  // A true second parameter gives the release word. Otherwise the result is the service-pack
  // number as decimal text, "0" when there is none.
  std::string value = BoolParameter(s, i, 2) ? OsWord(r) : std::to_string(r.servicePack);
  AssignVariable(RawParameter(s, i, 1), value, ActionOrigin(s, i));
}

void GetSystemSettings(const CompiledScript& s, int32_t i) {
  SystemViewScope view;
  const std::string origin = ActionOrigin(s, i);
  const std::string name = RawParameter(s, i, 1);
  // The variable is defined before the number is parsed, so it exists even when IntegerOrError
  // throws on a bad number.
  DefineFirst(name, origin);
  // A number that names no setting assigns empty text, which replaces any earlier value.
  AssignVariable(name, SystemSetting(IntegerOrError(RawParameter(s, i, 2))), origin);
}

}  // namespace

WindowsRelease ReleaseOf(const OsVersion& v) {
  WindowsRelease r;
  r.major = v.major;
  r.minor = v.minor;
  r.nt = v.IsNT();
  // Only NT products can be servers. A product type other than workstation marks one.
  r.server = r.nt && v.productType != VER_NT_WORKSTATION;
  r.servicePack = ServicePackNumber(v.csdVersion);
  // The 4.11 adjustment requires the 95-family platform, so an NT 4.10 keeps its minor version.
  if (v.platform == VER_PLATFORM_WIN32_WINDOWS && v.major == 4 && v.minor == 10 && v.build > 67766445) r.minor = 11;
  return r;
}

WindowsRelease CurrentRelease() { return ReleaseOf(GetOsVersion()); }

int ServicePackNumber(const std::string& csdVersion) {
  // Searching from 10 downward makes "Service Pack 10" give 10 rather than 1. Any digit in the
  // text counts, so "Service Pack 6a" gives 6.
  for (int n = 10; n >= 1; --n)
    if (csdVersion.find(std::to_string(n)) != std::string::npos) return n;
  return 0;
}

std::string OsWord(const WindowsRelease& r) {
  auto is = [&](uint32_t maj, uint32_t min) { return r.major == maj && r.minor == min; };
  if (r.nt) {
    if (is(4, 0)) return "NT4";
    if (is(5, 0)) return "2000";
    if (is(5, 1)) return "XP";
    if (is(5, 2)) return "2003";
    // A 6.0 server becomes "2008" only with service pack 1 or later. Without one it reports
    // "VISTA".
    if (is(6, 0)) return r.servicePack >= 1 && r.server ? "2008" : "VISTA";
    if (is(6, 1)) return r.server ? "2008R2" : "SEVEN";
  } else {
    if (is(4, 0)) return "95";
    if (is(4, 10)) return "98";
    if (is(4, 11)) return "98SE";
    if (is(4, 90)) return "ME";
  }
  return "UNKNOWN";
}

bool MemoryFits(uint64_t totalBytes, int number) {
  // The range test runs first, so kMemoryMegabytes is never indexed outside its seven entries. For
  // example, number 4 needs 256 - 2 = 254 MB. The shift is done in 64 bits.
  return number >= 1 && number <= 7 && totalBytes >= uint64_t(kMemoryMegabytes[number - 1] - 2) << 20;
}

bool ScreenAtLeast(int width, int height, int w, int h) {
  // Either orientation is accepted, so a 768 x 1024 portrait screen meets the 1024 x 768
  // threshold.
  return (width >= w && height >= h) || (height >= w && width >= h);
}

FourPartVersion ParseVersionText(const std::string& text) {
  FourPartVersion v{};
  size_t start = 0;
  // Stops after four parts, so "1.2.3.4.5" drops the fifth. The condition start <= text.size()
  // lets an empty text or a trailing dot yield one empty piece, which parses to 0.
  for (size_t part = 0; part < 4 && start <= text.size(); ++part) {
    size_t dot = text.find('.', start);
    std::string piece = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    auto n = ParseInt64(piece);
    // A part that is not a number, or lies outside 0 to 0xFFFFFFFF, becomes 0 without stopping the
    // later parts. For example, "8.x.6001" gives {8, 0, 6001, 0}.
    v[part] = n && *n >= 0 && *n <= 0xFFFFFFFFll ? uint32_t(*n) : 0;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return v;
}

void SetIisAnonymousUserProvider(IisAnonymousUserProvider provider) { g_iisAnonymousUser = provider; }

std::string SystemSetting(int n) {
  // The release and screen size are read once, before the number is examined, even for settings
  // that use neither.
  const WindowsRelease r = CurrentRelease();
  const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
  if (n == 0) return Bool(!r.nt || TokenHasGroup(DOMAIN_ALIAS_RID_ADMINS));
  if (n >= 1 && n <= 7) return Bool(MemoryFits(TotalPhysicalMemory32(), n));
  if (n >= 8 && n <= 12) return Bool(ScreenAtLeast(width, height, kScreens[n - 8][0], kScreens[n - 8][1]));
  if (n >= 13 && n <= 16) return Bool(ScreenCaps(BITSPIXEL, 0) >= kBitsPerPixel[n - 13]);
  if (n == 17) return Bool(!r.nt);
  if (n == 18) return Bool(r.nt);
  // For example, n = 21 takes kReleases[2] = {4, 11} and tests it with AtLeast.
  if (n >= 19 && n <= 26) return Bool(r.AtLeast(kReleases[n - 19][0], kReleases[n - 19][1]));
  // Settings 27 to 32 ask for service pack 1 to 6: n = 27 needs at least 1, n = 32 at least 6.
  if (n >= 27 && n <= 32) return Bool(r.servicePack >= n - 26);
  if (n == 33 || n == 34) {
    // Setting 33 gives the language number of winver.exe. Setting 34 gives its name, or empty text
    // when the file has no language.
    FileVersionInfo winver = ReadFileVersionInfo(SystemFile("winver.exe"));
    if (n == 33) return std::to_string(winver.language);
    return winver.hasLanguage ? LanguageName(winver.language) : std::string();
  }
  if (n == 35) return RegisteredValue(r, "RegisteredOwner");
  if (n == 36) return RegisteredValue(r, "RegisteredOrganization");
  if (n >= 37 && n <= 52) {
    FileVersionInfo shdocvw = ReadFileVersionInfo(SystemFile("shdocvw.dll"));
    // False when shdocvw.dll's version cannot be read, whatever the threshold.
    return Bool(shdocvw.ok && shdocvw.version >= kShellDocVersions[n - 37]);
  }
  if (n >= 53 && n <= 58) return Bool(IisAtLeast(kIisVersions[n - 53][0], kIisVersions[n - 53][1]));
  switch (n) {
    case 59:
      return g_iisAnonymousUser ? g_iisAnonymousUser() : std::string();
    case 60:
      return UserName(r);
    case 61:
      return ComputerName();
    case 62:
      return r.nt ? TokenAccount(true) : std::string();
    case 63:
      // The 95 family always reports "ADMIN".
      return r.nt ? GroupWord() : "ADMIN";
    case 64:
      // Gives -1 when no screen device context is available.
      return std::to_string(ScreenCaps(LOGPIXELSX, -1));
    case 65:
      return Bool(IsWindows64());
    case 66:
      return Bool(GetSystemMetrics(SM_TABLETPC) != 0);
    case 67:
      return Bool(GetSystemMetrics(SM_MEDIACENTER) != 0);
    case 68:
      return Bool(r.server);
    case 69:
      return Bool(r.AtLeast(6, 0));
    case 70:
      return Bool(InsideVmware());
    case 71:
      return Bool(InsideVirtualPc());
    case 72:
      return Bool(InternetExplorerAtLeast({7, 0, 5730, 11}));
    case 73:
      return Bool(IisAtLeast(7, 0));
    case 74:
      // True only when both virtual-machine probes answer false.
      return Bool(!InsideVmware() && !InsideVirtualPc());
    case 75:
      return ProcessorArchitecture();
    case 76:
      // True for a 6.0 server with service pack 1 or later, and for any server from 6.1 on.
      return Bool(r.server && ((r.major == 6 && r.minor == 0 && r.servicePack >= 1) || r.AtLeast(6, 1)));
    case 77:
      return Bool(TokenElevated());
    case 78:
      return Bool(InternetExplorerAtLeast({8, 0, 6001, 18702}));
    case 79:
      return Bool(r.AtLeast(6, 1));
    case 80:
      return Bool(IisAtLeast(7, 5));
    case 81:
      return Bool(r.server && r.AtLeast(6, 1));
    case 82:
      return std::to_string(width);
    case 83:
      return std::to_string(height);
    case 84:
      return std::to_string(TotalPhysicalMegabytes());
    case 85:
      return Bool(InternetExplorerAtLeast({9, 0, 8112, 16421}));
    default:
      // Covers every number outside 0 to 85, negative ones included.
      return std::string();
  }
}

// Registers this file's two statements together with the folder, system-state and reboot statement
// groups.
void RegisterSystemStatements() {
  RegisterStatement("Get OS or SP Level", GetOsOrSpLevel);
  RegisterStatement("Get System Settings", GetSystemSettings);
  RegisterFolderLocationStatement();
  RegisterSystemStateStatements();
  RegisterRebootStatements();
}

}  // namespace vornik
