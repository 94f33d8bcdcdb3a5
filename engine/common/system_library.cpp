#include "engine/common/system_library.h"

#include <cstring>

namespace vornik {

namespace {

HMODULE Kernel32() { return GetModuleHandleA("kernel32.dll"); }

bool RunsUnderWow64() {
#ifdef _WIN64
  return false;
#else
  using Fn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto fn = LibraryFunction<Fn>(Kernel32(), "IsWow64Process");
  BOOL wow = FALSE;
  return fn && fn(GetCurrentProcess(), &wow) && wow;
#endif
}

bool IsFileName(const char* name) {
  return name && *name && !std::strpbrk(name, "\\/:") && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// "C:\..." or "\\server\share\...": nothing the loader would search for.
bool IsFullPath(const std::string& path) {
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && slash(path[2]))
    return true;
  return path.size() >= 3 && slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

HMODULE Refuse() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

}  // namespace

void RestrictLibrarySearch() {
  using Fn = BOOL(WINAPI*)(DWORD);
  if (auto fn = LibraryFunction<Fn>(Kernel32(), "SetDefaultDllDirectories"))
    if (fn(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryA("");
}

bool LibrarySearchFlagsSupported() {
  // the documented test: the flags came with AddDllDirectory
  static const bool supported = LibraryFunction<FARPROC>(Kernel32(), "AddDllDirectory") != nullptr;
  return supported;
}

std::string SystemLibraryFolder() {
  char folder[MAX_PATH + 1] = {};
  UINT n = RunsUnderWow64() ? GetSystemWow64DirectoryA(folder, MAX_PATH) : GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return std::string();
  std::string path(folder, n);
  if (path.back() != '\\') path += '\\';
  return path;
}

HMODULE LoadSystemLibraryByPath(const char* name, bool searchFlags) {
  if (!IsFileName(name)) return Refuse();
  std::string folder = SystemLibraryFolder();
  if (folder.empty()) return nullptr;
  // either way the library's own imports come from its folder, not from ours
  DWORD flags =
      searchFlags ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExA((folder + name).c_str(), nullptr, flags);
}

HMODULE LoadSystemLibrary(const char* name) {
  if (!IsFileName(name)) return Refuse();
  if (LibrarySearchFlagsSupported() && !RunsUnderWow64())
    return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadSystemLibraryByPath(name, LibrarySearchFlagsSupported());
}

HMODULE LoadLibraryFromPath(const std::string& path) {
  if (!IsFullPath(path)) return Refuse();
  DWORD flags = LibrarySearchFlagsSupported() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH;
  return LoadLibraryExA(path.c_str(), nullptr, flags);
}

namespace {

// A library by full path with the given search of its own imports (the altered search order
// where the system lacks the search flags; the two are never mixed), without the system's
// error box when one of its imports is missing.
HMODULE LoadWithSearch(const std::string& path, DWORD searchFlags) {
  if (!IsFullPath(path)) return Refuse();
  const DWORD flags = LibrarySearchFlagsSupported() ? searchFlags : LOAD_WITH_ALTERED_SEARCH_PATH;
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, flags);
  const DWORD error = GetLastError();
  SetErrorMode(mode);
  SetLastError(error);
  return module;
}

}  // namespace

HMODULE LoadPluginLibrary(const std::string& path) {
  return LoadWithSearch(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadServerLibrary(const std::string& path) {
  return LoadWithSearch(path, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
}

HMODULE LoadResourceLibrary(const std::string& path) {
  if (!IsFullPath(path)) return Refuse();
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
}

}  // namespace vornik
