// A stand-in for the installed application, Mirrowen.exe, for the launcher tests only (it
// ships in no setup). It records its command line, arguments and current folder, prints to
// standard output and standard error, and on request holds the instance mutex through
// hostbridge or hands its output handles to a child.
//
// Environment: MIRROWEN_RECORD  file that receives the record (UTF-8 lines)
//              MIRROWEN_TAG     prefix of the test's named events: <tag>-recorded, -holding,
//                               -parent-gone (set here) and -release (awaited here)
// Options:     --hold-instance            hold the instance mutex until released
//              --close-output-then-wait   print, close the output handles, wait until released
//              --hand-output-to-child     print, start a child holding the output, end at once
//              --late-child PID           (the child) wait for PID to end and for the release,
//                                         then print
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "jni/testing/fake_jni.h"
#include "launchers/instance_name.h"
#include "tests/launchers/win_test_support.h"

namespace vornik::testing {
namespace {

std::wstring Environment(const wchar_t* name) {
  wchar_t value[32768] = {};
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  return length < 32768 ? std::wstring(value, length) : std::wstring();
}

void SetTestEvent(const wchar_t* suffix) {
  std::wstring tag = Environment(L"MIRROWEN_TAG");
  if (tag.empty()) return;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, (tag + suffix).c_str()));
  SetEvent(event.get());
}

void AwaitRelease() {
  std::wstring tag = Environment(L"MIRROWEN_TAG");
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, (tag + L"-release").c_str()));
  WaitForSingleObject(event.get(), 60000);
}

void Print(DWORD which, const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(which), text.data(), DWORD(text.size()), &written, nullptr);
}

std::wstring OwnPath() {
  std::vector<wchar_t> path(32768, L'\0');
  GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
  return path.data();
}

void Record(const std::vector<std::wstring>& args) {
  std::wstring file = Environment(L"MIRROWEN_RECORD");
  if (file.empty()) return;
  wchar_t folder[32768] = {};
  GetCurrentDirectoryW(32768, folder);
  std::string text = "command=" + WideToUtf8(GetCommandLineW()) + "\n" + "folder=" + WideToUtf8(folder) + "\n";
  for (const std::wstring& arg : args) text += "arg=" + WideToUtf8(arg) + "\n";
  // written aside and moved into place, so a reader never sees half a record
  WriteWholeFile(file + L".part", text);
  MoveFileExW((file + L".part").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
  SetTestEvent(L"-recorded");
}

void PrintGreeting(const std::vector<std::wstring>& args) {
  std::string line = "out 100% %s%d%n";
  for (const std::wstring& arg : args) line += " [" + WideToUtf8(arg) + "]";
  Print(STD_OUTPUT_HANDLE, line + "\r\n");
  Print(STD_ERROR_HANDLE, "err 5% of %x\r\n");
}

int HoldInstance() {
  const std::wstring own = OwnPath();
  UniqueModule hostbridge(LoadLibraryW((own.substr(0, own.rfind(L'\\')) + L"\\hostbridge.dll").c_str()));
  using IsInstancePresentFn = jboolean(JNICALL*)(JNIEnv*, jclass, jstring, jint);
  auto isInstancePresent = reinterpret_cast<IsInstancePresentFn>(reinterpret_cast<void*>(
      GetProcAddress(hostbridge.get(), "Java_com_pellory_common_os_Hostbridge_isInstancePresent")));
  if (!isInstancePresent) return 3;
  FakeJni jni;
  isInstancePresent(jni.env(), nullptr, jni.String(kMirrowenInstancePrefix), kInstanceBySession);
  SetTestEvent(L"-holding");
  AwaitRelease();
  return 0;
}

int HandOutputToChild() {
  Print(STD_OUTPUT_HANDLE, "parent line\r\n");
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  SetHandleInformation(output, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::wstring command = L"\"" + OwnPath() + L"\" --late-child " + std::to_wstring(GetCurrentProcessId());
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child))
    return 3;
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return 0;
}

int LateChild(DWORD parentId) {
  UniqueHandle parent(OpenProcess(SYNCHRONIZE, FALSE, parentId));
  if (parent) WaitForSingleObject(parent.get(), 60000);
  SetTestEvent(L"-parent-gone");
  AwaitRelease();
  Print(STD_OUTPUT_HANDLE, "child line\r\n");
  return 0;
}

int Run() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv + (count > 0 ? 1 : 0), argv + count);
  LocalFree(argv);
  auto has = [&args](const wchar_t* option) {
    for (const std::wstring& arg : args)
      if (arg == option) return true;
    return false;
  };

  if (has(L"--hold-instance")) return HoldInstance();
  if (args.size() == 2 && args[0] == L"--late-child") return LateChild(std::stoul(args[1]));
  Record(args);
  if (has(L"--hand-output-to-child")) return HandOutputToChild();
  PrintGreeting(args);
  if (has(L"--close-output-then-wait")) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), err = GetStdHandle(STD_ERROR_HANDLE);
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    AwaitRelease();
  }
  return 0;
}

}  // namespace
}  // namespace vornik::testing

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    return vornik::testing::Run();
  } catch (...) {
    return 3;
  }
}
