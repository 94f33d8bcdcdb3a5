// conlaunch: runs the installed application, Mirrowen.exe, with a hidden window and its
// standard output and error piped back; once every writer has closed the pipe, the collected
// text is written to this console. The launcher waits for the output, not for the process.
#include <windows.h>

#include <cstring>
#include <string>

#include "engine/common/system_library.h"

namespace vornik {
namespace {

void WriteToStandardOutput(const std::string& text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  size_t done = 0;
  while (done < text.size()) {
    DWORD written = 0;
    if (!WriteFile(out, text.data() + done, DWORD(text.size() - done), &written, nullptr) || written == 0) return;
    done += written;
  }
}

int Run(int argc, wchar_t** argv) {
  // One blank before each argument as the C runtime split it: an argument that contained
  // blanks reaches the application as several. The line has no length limit of its own.
  std::wstring command = L"Mirrowen.exe";
  for (int i = 1; i < argc; ++i) command += L" " + std::wstring(argv[i]);

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  const bool piped = CreatePipe(&readEnd, &writeEnd, &inherit, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (piped) {
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
  }
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (!piped) {
    WriteToStandardOutput("FAILED TO CREATE PIPE!\n");
    return 0;
  }

  // The read ends when every writer has closed the pipe: the application and anything it
  // handed the handles to. Each chunk counts up to its first zero byte.
  CloseHandle(writeEnd);
  std::string output;
  char chunk[100];
  DWORD got = 0;
  while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) output.append(chunk, strnlen(chunk, got));
  CloseHandle(readEnd);
  WriteToStandardOutput(output);  // as it is: "%" and the like are no format
  return 0;
}

}  // namespace
}  // namespace vornik

int wmain(int argc, wchar_t** argv) {
  vornik::RestrictLibrarySearch();  // before anything could load a library by name
  try {
    return vornik::Run(argc, argv);
  } catch (...) {
    return 0;
  }
}
