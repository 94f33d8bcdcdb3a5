// The Games Explorer helper library the engine carries as its resource "GAMEUX" and writes
// out as "gameux.dll" in the support folder. It registers a game (its game definition file
// and installation folder) with the system's Games Explorer and unregisters it again.
//
//   HRESULT GameExplorerInstallA(const char* definition, const char* folder, DWORD scope)
//     scope 2: for all users, 3: for the current user
//   HRESULT GameExplorerUninstallA(const char* definition)
//
// The instance identity that the Games Explorer gives a registered game is kept under
// "SOFTWARE\Taldmoor\Vornik\Games" (HKEY_LOCAL_MACHINE for all users, HKEY_CURRENT_USER
// otherwise), one value per definition file, so that the uninstall can name the game again.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <string>

#include "engine/common/wide_text.h"

namespace {

constexpr GUID kGameExplorerClass = {0x9A5EA990, 0x3034, 0x4D6F, {0x91, 0x28, 0x01, 0xF3, 0xC6, 0x10, 0x22, 0xBC}};
constexpr GUID kGameExplorerInterface = {0xE7B2FB72, 0xD728, 0x49B3, {0xA5, 0xF2, 0x18, 0xEB, 0xF5, 0xF1, 0x34, 0x9E}};
enum GameInstallScope { kNotInstalled = 1, kCurrentUser = 2, kAllUsers = 3 };

struct IGameExplorer : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE AddGame(BSTR definition, BSTR folder, GameInstallScope scope, GUID* instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveGame(GUID instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE UpdateGame(GUID instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE VerifyAccess(BSTR definition, BOOL* access) = 0;
};

const char kRecordKey[] = "SOFTWARE\\Taldmoor\\Vornik\\Games";

// Runs `use` with the Games Explorer object; its result, or the failure to get the object.
template <typename F>
HRESULT WithGameExplorer(F use) {
  vornik::ComApartment com;
  IGameExplorer* explorer = nullptr;
  HRESULT hr = CoCreateInstance(kGameExplorerClass, nullptr, CLSCTX_INPROC_SERVER, kGameExplorerInterface,
                                reinterpret_cast<void**>(&explorer));
  if (SUCCEEDED(hr)) {
    hr = use(explorer);
    explorer->Release();
  }
  return hr;
}

void WriteRecord(HKEY root, const char* definition, const GUID& instance) {
  wchar_t text[64] = {};
  StringFromGUID2(instance, text, 64);
  char ansi[64] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, kRecordKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS) return;
  RegSetValueExA(key, definition, 0, REG_SZ, reinterpret_cast<const BYTE*>(ansi), DWORD(strlen(ansi) + 1));
  RegCloseKey(key);
}

bool ReadRecord(HKEY root, const char* definition, GUID& instance) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kRecordKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  char text[64] = {};
  DWORD size = sizeof text - 1, type = 0;
  LONG e = RegQueryValueExA(key, definition, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS || type != REG_SZ) return false;
  std::wstring wide = vornik::WideText(text);
  return SUCCEEDED(CLSIDFromString(&wide[0], &instance));
}

void DeleteRecord(HKEY root, const char* definition) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, kRecordKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  RegDeleteValueA(key, definition);
  DWORD values = 0;
  RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  RegCloseKey(key);
  if (values == 0) RegDeleteKeyA(root, kRecordKey);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI
    GameExplorerInstallA(const char* definition, const char* folder, DWORD scope) {
  if (!definition || !*definition) return E_INVALIDARG;
  const bool allUsers = scope == 2;
  const HKEY root = allUsers ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  return WithGameExplorer([&](IGameExplorer* explorer) {
    BSTR file = SysAllocString(vornik::WideText(definition).c_str());
    BSTR dir = SysAllocString(vornik::WideText(folder ? folder : "").c_str());
    GUID instance = GUID_NULL;
    // a game registered before is taken away first, so that it is listed once
    GUID previous;
    if (ReadRecord(root, definition, previous)) explorer->RemoveGame(previous);
    HRESULT hr = explorer->AddGame(file, dir, allUsers ? kAllUsers : kCurrentUser, &instance);
    if (SUCCEEDED(hr)) WriteRecord(root, definition, instance);
    SysFreeString(file);
    SysFreeString(dir);
    return hr;
  });
}

extern "C" __declspec(dllexport) HRESULT WINAPI GameExplorerUninstallA(const char* definition) {
  if (!definition || !*definition) return E_INVALIDARG;
  return WithGameExplorer([&](IGameExplorer* explorer) {
    HRESULT result = S_FALSE;  // nothing registered under this definition
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      GUID instance;
      if (!ReadRecord(root, definition, instance)) continue;
      result = explorer->RemoveGame(instance);
      DeleteRecord(root, definition);
    }
    return result;
  });
}
