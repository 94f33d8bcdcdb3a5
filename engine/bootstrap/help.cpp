#include "engine/bootstrap/help.h"

#include <windows.h>

#include <string>

#include "engine/common/handles.h"
#include "engine/script/command_line.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "formats/text.h"

namespace vornik {

namespace {

bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

bool WriteAll(HANDLE out, const std::string& text) {
  DWORD written = 0;
  if (GetFileType(out) == FILE_TYPE_CHAR) {
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode))
      return WriteConsoleA(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  }
  return WriteFile(out, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
}

// The console the engine was started from: a handed-over standard output (a pipe or file of
// the caller), else the parent's console. False when there is none.
bool WriteToConsole(const std::string& text) {
  HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (Usable(given) && GetFileType(given) != FILE_TYPE_UNKNOWN) return WriteAll(given, text);
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  UniqueFile console(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
  // the prompt was already printed when a program of the GUI subsystem starts: begin on a new line
  bool ok = console && WriteAll(console.get(), "\r\n" + text);
  FreeConsole();
  return ok;
}

}  // namespace

int ShowCommandLineHelp(const EngineState& e) {
  if (e.Silent) return 0;
  std::string text = CommandLineHelp(ExtractFileName(e.EnginePath));
  if (!WriteToConsole(text)) MessageBoxA(nullptr, text.c_str(), WizardCaption().c_str(), MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace vornik
