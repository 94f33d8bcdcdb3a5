// A stand-in for the framework's command-line tools (regasm, ngen, installutil, gacutil):
// put at a tool's path, it appends one line to "%TEMP%\framework-tools.log": its own path,
// its arguments as the command line gives them, and its working folder, separated by "|".
// Its exit code is the number in a file beside it named after it with ".exit" added (0 when
// there is none), so that a test can make a framework version fail.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  char self[MAX_PATH] = {}, folder[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, sizeof self);
  GetCurrentDirectoryA(sizeof folder, folder);
  GetTempPathA(sizeof temp, temp);
  // the arguments: the command line after the program's own (quoted or plain) name
  const char* line = GetCommandLineA();
  if (*line == '"') {
    line = strchr(line + 1, '"');
    line = line ? line + 1 : "";
  } else {
    while (*line && *line != ' ') ++line;
  }
  if (*line == ' ') ++line;
  const std::string entry = std::string(self) + "|" + line + "|" + folder + "\n";
  if (FILE* f = fopen((std::string(temp) + "framework-tools.log").c_str(), "ab")) {
    fputs(entry.c_str(), f);
    fclose(f);
  }
  int code = 0;
  if (FILE* f = fopen((std::string(self) + ".exit").c_str(), "rb")) {
    if (fscanf(f, "%d", &code) != 1) code = 0;
    fclose(f);
  }
  return code;
}
