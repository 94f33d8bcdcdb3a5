/*
 * Finds the installed .NET Framework and reaches its global assembly cache. The install root comes
 * from the machine's .NET Framework key, and the version folder is the first of v4.0, v2.0 and
 * v1.1 whose policy key exists; both are read once per process. TAssemblyCacheInfo loads that
 * folder's Fusion.dll and asks it for an IAssemblyCache. Install and Uninstall then pass the
 * engine's fixed scheme and the caller's identifier as the install reference.
 */
#include "engine/common/assembly_cache.h"

#include <objbase.h>
// after objbase.h
#include <fusion.h>

#include "engine/common/system_library.h"
#include "engine/common/wide_text.h"

namespace vornik {

namespace {

// The scheme of install references made by an installer that keeps its own uninstall data.
const GUID kScheme = {0x2ec93463, 0xb0c3, 0x45e1, {0x83, 0x64, 0x32, 0x7e, 0x96, 0xae, 0xa8, 0x56}};

bool MachineKeyExists(const char* key) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

std::string ReadInstallRoot() {
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\.NETFramework", 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS)
    return std::string();
  char root[MAX_PATH] = {};
  // One byte less than the buffer, so `root` stays zero-terminated even when the stored value has
  // no terminator.
  DWORD size = sizeof root - 1, type = 0;
  LONG e = RegQueryValueExA(k, "InstallRoot", nullptr, &type, reinterpret_cast<BYTE*>(root), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::string();
  std::string folder = root;
  // The trailing backslash lets a version folder name such as "v4.0.30319\" be appended directly.
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

std::string ReadFrameworkFolder() {
  const std::string folder = FrameworkInstallRoot();
  if (folder.empty()) return folder;
  // Checked newest first, and the first existing key wins: with both v2.0 and v4.0 policy keys
  // present, the result is root + "v4.0.30319\".
  const char* const versions[][2] = {{"v4.0", "v4.0.30319\\"}, {"v2.0", "v2.0.50727\\"}, {"v1.1", "v1.1.4322\\"}};
  for (const auto& v : versions)
    if (MachineKeyExists((std::string("SOFTWARE\\Microsoft\\.NETFramework\\Policy\\") + v[0]).c_str()))
      return folder + v[1];
  return std::string();
}

IAssemblyCache* Cache(void* p) { return static_cast<IAssemblyCache*>(p); }

}  // namespace

std::string FrameworkInstallRoot() {
  // A function-local static: the registry is read on the first call only.
  static const std::string root = ReadInstallRoot();
  return root;
}

std::string FrameworkFolder() {
  static const std::string folder = ReadFrameworkFolder();
  return folder;
}

TAssemblyCacheInfo::TAssemblyCacheInfo(const std::string& folder) {
  const std::string from = folder.empty() ? FrameworkFolder() : folder;
  if (from.empty()) return;
  // no box of the system when the library or what it needs is missing
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // The previous error mode is restored right after the load, so the change covers only this call.
  library_ = LoadLibraryFromPath(from + "Fusion.dll");
  SetErrorMode(mode);
  using Create = HRESULT(WINAPI*)(IAssemblyCache**, DWORD);
  Create create = LibraryFunction<Create>(library_, "CreateAssemblyCache");
  IAssemblyCache* cache = nullptr;
  // When the function is missing or fails, `cache_` stays null: Available() is false, and Install
  // and Uninstall return E_NOINTERFACE.
  if (create && SUCCEEDED(create(&cache, 0))) cache_ = cache;
}

TAssemblyCacheInfo::~TAssemblyCacheInfo() {
  // The interface is released before the library is freed, because its code lives in that library.
  if (cache_) Cache(cache_)->Release();
  if (library_) FreeLibrary(library_);
}

HRESULT TAssemblyCacheInfo::Install(const std::string& path, bool force, const std::string& identifier) {
  if (!cache_) return E_NOINTERFACE;
  const std::wstring file = WideText(path), id = WideText(identifier);
  FUSION_INSTALL_REFERENCE reference{sizeof reference, 0, kScheme, id.c_str(), L"Vornik"};
  return Cache(cache_)->InstallAssembly(
      force ? IASSEMBLYCACHE_INSTALL_FLAG_FORCE_REFRESH : IASSEMBLYCACHE_INSTALL_FLAG_REFRESH, file.c_str(),
      &reference);
}

HRESULT TAssemblyCacheInfo::Uninstall(const std::string& name, const std::string& identifier) {
  if (!cache_) return E_NOINTERFACE;
  const std::wstring assembly = WideText(name), id = WideText(identifier);
  FUSION_INSTALL_REFERENCE reference{sizeof reference, 0, kScheme, id.c_str(), L"Vornik"};
  ULONG disposition = 0;
  // An empty identifier passes no reference at all, rather than a reference with an empty
  // identifier.
  return Cache(cache_)->UninstallAssembly(0, assembly.c_str(), identifier.empty() ? nullptr : &reference, &disposition);
}

}  // namespace vornik
