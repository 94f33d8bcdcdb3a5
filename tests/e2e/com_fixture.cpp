// The COM libraries of the "Register Library" tests, one source for three programs:
// VORNIK_COM_HELPER a library without registration entries (the server's own import),
// VORNIK_COM_SERVER a self-registering library that imports the helper beside it (found
// only when the library's own folder is searched), VORNIK_COM_EXE a server program that
// registers itself with /regserver. Each registration writes a value under
// HKEY_CURRENT_USER "Software\VornikComTest"; unregistering removes it.
#include <windows.h>

#include <cstring>

namespace {
[[maybe_unused]] const char kKey[] = "Software\\VornikComTest";

[[maybe_unused]] HRESULT SetState(const char* name, const char* value) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  LONG e = value ? RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), DWORD(strlen(value) + 1))
                 : RegDeleteValueA(k, name);
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? S_OK : E_FAIL;
}
}  // namespace

#if defined(VORNIK_COM_HELPER)
extern "C" __declspec(dllexport) int VornikComHelper() { return 42; }

#elif defined(VORNIK_COM_SERVER)
extern "C" __declspec(dllimport) int VornikComHelper();

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  return VornikComHelper() == 42 ? SetState("Dll", "registered") : E_FAIL;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() { return SetState("Dll", nullptr); }

#elif defined(VORNIK_COM_EXE)
int main(int argc, char** argv) {
  if (argc > 1 && _stricmp(argv[1], "/regserver") == 0) return SetState("Exe", "registered") == S_OK ? 0 : 1;
  if (argc > 1 && _stricmp(argv[1], "/unregserver") == 0) return SetState("Exe", nullptr) == S_OK ? 0 : 1;
  return 2;
}
#endif
