// A self-registering library for the installation tests: registering writes a registry
// value naming it, unregistering removes the value.
#include <windows.h>

namespace {
const char kKey[] = "Software\\VornikSelfReg";
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  HKEY k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  const char data[] = "registered";
  RegSetValueExA(k, "State", 0, REG_SZ, reinterpret_cast<const BYTE*>(data), sizeof data);
  RegCloseKey(k);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  RegDeleteKeyA(HKEY_CURRENT_USER, kKey);
  return S_OK;
}
