// Stands in for the framework's aspnet_regiis.exe in the tests: writes its command line and
// current folder into "called.txt" beside itself.
#include <windows.h>

#include <fstream>
#include <string>

int main() {
  char self[MAX_PATH] = {}, folder[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  GetCurrentDirectoryA(MAX_PATH, folder);
  std::string path(self);
  path = path.substr(0, path.find_last_of('\\') + 1) + "called.txt";
  std::ofstream(path, std::ios::binary) << GetCommandLineA() << "\n" << folder << "\n";
  return 0;
}
