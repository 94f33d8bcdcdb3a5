// "/?" and "/help" of a built setup under Wine: the switches are shown (on the standard output
// the setup was handed, or in a message box) and the script does not run; with /s nothing is
// shown. Unknown switches stay ignored.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>  // needs windows.h before it
// clang-format on

#include <gtest/gtest.h>

#include "engine/common/handles.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

const char kScript[] = "@title Helped\nTerminate with Exit Code: 42\n";

// Runs the setup with its standard output on a pipe; returns what it wrote.
std::string RunWithOutputPipe(const TestSetup& setup, const std::string& args, DWORD& exitCode) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + setup.Exe() + "\" \"/l=" + setup.TraceFile() + "\" " + args;
  SetEnvironmentVariableA("TMP", setup.Temp().c_str());
  SetEnvironmentVariableA("TEMP", setup.Temp().c_str());
  BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
  CloseHandle(writeEnd);
  std::string out;
  if (started) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
    if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 999);
    GetExitCodeProcess(pi.hProcess, &exitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
  }
  CloseHandle(readEnd);
  return out;
}

// Starts the setup from a command interpreter that has no console, the way a program started
// from the desktop has none to attach to; returns the setup's process (NULL when it never came).
HANDLE StartWithoutConsole(const TestSetup& setup, const std::string& args) {
  SetEnvironmentVariableA("TMP", setup.Temp().c_str());
  SetEnvironmentVariableA("TEMP", setup.Temp().c_str());
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string cmd = "C:\\windows\\system32\\cmd.exe /c \"\"" + setup.Exe() + "\" " + args + "\"";
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  HANDLE found = nullptr;
  for (int i = 0; i < 400 && !found; ++i) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32First(snap, &pe); more && !found; more = Process32Next(snap, &pe))
      if (pe.th32ParentProcessID == pi.dwProcessId && lstrcmpiA(pe.szExeFile, "setup.exe") == 0)
        found = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pe.th32ProcessID);
    CloseHandle(snap);
    if (!found) Sleep(50);
  }
  WaitForSingleObject(pi.hProcess, found ? 0 : 5000);
  CloseHandle(pi.hProcess);
  return found;
}

// Nothing of a run was made: no trace, no support folder.
void ExpectNothingRan(const TestSetup& setup, const std::string& what) {
  EXPECT_EQ(GetFileAttributesA(setup.TraceFile().c_str()), INVALID_FILE_ATTRIBUTES) << what;
  EXPECT_EQ(GetFileAttributesA((setup.Temp() + "zel1").c_str()), INVALID_FILE_ATTRIBUTES) << what;
}

TEST(Help, SwitchesGoToTheHandedOverOutput) {
  auto setup = TestSetup::FromScript("help-pipe", kScript);
  for (const char* args : {"/?", "/help", "-HELP", "x=1 /?"}) {
    DWORD code = 99;
    std::string out = RunWithOutputPipe(*setup, args, code);
    EXPECT_EQ(code, 0u) << args;
    EXPECT_EQ(out.rfind("Usage: setup.exe [switches] [options] [NAME=VALUE ...]\r\n", 0), 0u) << args << ": " << out;
    EXPECT_NE(out.find("/s, /qn"), std::string::npos) << args;
    ExpectNothingRan(*setup, args);
  }
  // silent: nothing is written, and the script does not run either
  for (const char* args : {"/s /?", "/help -qn"}) {
    DWORD code = 99;
    EXPECT_EQ(RunWithOutputPipe(*setup, args, code), "") << args;
    EXPECT_EQ(code, 0u) << args;
    ExpectNothingRan(*setup, args);
  }
  // unknown switches are ignored as before: the script runs
  DWORD code = 99;
  EXPECT_EQ(RunWithOutputPipe(*setup, "/s /bogus /h /??", code), "");
  EXPECT_EQ(code, 42u);
}

TEST(Help, SwitchesInAMessageBoxWithoutAConsole) {
  auto setup = TestSetup::FromScript("help-box", kScript);
  HANDLE process = StartWithoutConsole(*setup, "/?");
  ASSERT_NE(process, nullptr);
  test::AnsweredBox box = test::AnswerMessageBox(process);
  EXPECT_EQ(box.text.rfind("Usage: setup.exe [switches]", 0), 0u) << box.text;
  EXPECT_NE(box.text.find("NAME=VALUE"), std::string::npos);
  EXPECT_EQ(box.exitCode, 0u);
  ExpectNothingRan(*setup, "box");
}

// Started from a console (as from cmd.exe), the setup writes into that console.
TEST(Help, SwitchesInTheConsoleItWasStartedFrom) {
  auto setup = TestSetup::FromScript("help-console", kScript);
  // a console of our own, whose screen the test can read; our standard handles stay as they
  // are (the test's output keeps going where it went)
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
         err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) GTEST_SKIP() << "no console can be made here";
  UniqueFile screen(CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  SetEnvironmentVariableA("TMP", setup->Temp().c_str());
  SetEnvironmentVariableA("TEMP", setup->Temp().c_str());
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + setup->Exe() + "\" /?";
  ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 30000), DWORD(WAIT_OBJECT_0));
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  // the screen's first rows
  std::string shown;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (screen && GetConsoleScreenBufferInfo(screen.get(), &info)) {
    for (SHORT row = 0; row <= info.dwCursorPosition.Y && row < 60; ++row) {
      std::string line(size_t(info.dwSize.X), ' ');
      DWORD read = 0;
      ReadConsoleOutputCharacterA(screen.get(), line.data(), DWORD(line.size()), COORD{0, row}, &read);
      shown += line.substr(0, read) + "\n";
    }
  }
  screen.reset();
  FreeConsole();
  SetStdHandle(STD_INPUT_HANDLE, in);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, err);
  EXPECT_EQ(code, 0u);
  EXPECT_NE(shown.find("Usage: setup.exe [switches] [options] [NAME=VALUE ...]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("/s, /qn"), std::string::npos);
  ExpectNothingRan(*setup, "console");
}

}  // namespace
}  // namespace vornik
