// The engine's assembly-cache tool, carried inside zelstub ("MGACY" for .NET 4, "MGAC" for
// .NET 2) and written to the support folder by "Remove Assemblies":
//   mgacy /u NAME[,Version=V,...]   removes the assembly from the global assembly cache
//   mgacy /i PATH                   installs the assembly file into it
// through the framework's assembly-cache interface ("CreateAssemblyCache" of "Fusion.dll")
// of its own framework version. Exit code 0 when done, 1 when the cache refused, 2 for a
// command line it does not know, 3 when the framework version or its interface is missing.
// It needs no configuration file and no resource library. It is carried twice inside every
// engine, so it keeps to the system's interfaces and uses no part of the C++ library: the
// program stays a few kilobytes.
#include <objbase.h>
#include <windows.h>
// after objbase.h
#include <fusion.h>

namespace {

constexpr DWORD kPath = MAX_PATH * 2;

// Libraries named without a path come from the system folder only, where the system can say so.
void RestrictLibrarySearch() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  auto set = reinterpret_cast<SetDirectories>(
      reinterpret_cast<void*>(kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr));
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryA("");
}

// The framework's install root with a trailing backslash, then this tool's version folder;
// false without a framework.
bool FrameworkFolder(char (&folder)[kPath]) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETFramework", 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
    return false;
  DWORD size = kPath - 64, type = 0;
  LONG e = RegQueryValueExA(k, "InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
  folder[kPath - 64] = '\0';
  int n = lstrlenA(folder);
  if (n == 0) return false;
  if (folder[n - 1] != '\\') lstrcatA(folder, "\\");
  lstrcatA(folder, VORNIK_FRAMEWORK_VERSION "\\Fusion.dll");
  return true;
}

}  // namespace

int main() {
  RestrictLibrarySearch();
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // the command line after the program's own name: the switch, a blank, the rest as it is
  const char* line = GetCommandLineA();
  if (*line == '"') {
    ++line;
    while (*line && *line != '"') ++line;
    if (*line) ++line;
  } else {
    while (*line && *line != ' ') ++line;
  }
  while (*line == ' ') ++line;
  const bool remove = line[0] == '/' && (line[1] == 'u' || line[1] == 'U');
  const bool install = line[0] == '/' && (line[1] == 'i' || line[1] == 'I');
  if ((!remove && !install) || line[2] != ' ' || line[3] == '\0') return 2;
  wchar_t argument[kPath] = {};
  if (!MultiByteToWideChar(CP_ACP, 0, line + 3, -1, argument, kPath)) return 2;

  char library[kPath] = {};
  if (!FrameworkFolder(library)) return 3;
  HMODULE fusion = LoadLibraryExA(library, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  using Create = HRESULT(WINAPI*)(IAssemblyCache**, DWORD);
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(fusion ? GetProcAddress(fusion, "CreateAssemblyCache") : nullptr));
  IAssemblyCache* cache = nullptr;
  if (!create || FAILED(create(&cache, 0)) || !cache) return 3;
  ULONG disposition = 0;
  const HRESULT result = remove ? cache->UninstallAssembly(0, argument, nullptr, &disposition)
                                : cache->InstallAssembly(IASSEMBLYCACHE_INSTALL_FLAG_REFRESH, argument, nullptr);
  cache->Release();
  return SUCCEEDED(result) ? 0 : 1;
}
