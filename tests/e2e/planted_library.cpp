// A library planted beside a setup, as someone who can write to a downloads folder would:
// when loaded it leaves "<its own path>.loaded" beside itself. It exports the names the
// engine and zel.lib have imported from such libraries (all one stub that fails or does
// nothing), so that a program importing them would still start and show the marker.
#include <windows.h>

extern "C" int PlantedStub() { return 0; }

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH + 16] = {};
  DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  lstrcatW(path, L".loaded");
  HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  return TRUE;
}
