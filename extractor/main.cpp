// zelextract: the single-file setup. It carries the setup folder as a 7z archive after its own
// image, unpacks it into a private temporary folder, runs the setup program from there with
// "/m=<this file>" and its own command line, waits, removes the folder and ends with the
// setup's exit code. Failures of its own end with 1603 and a message (none when silent).
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <exception>
#include <string>
#include <thread>

#include "extractor/private_folder.h"
#include "extractor/progress_window.h"
#include "extractor/unpack.h"

namespace vornik::extractor {
namespace {

constexpr int kExitFailure = 1603;  // a fatal error during installation
constexpr wchar_t kCaption[] = L"Setup";
constexpr wchar_t kSetupProgram[] = L"setup.exe";
constexpr DWORD kPathCapacity = 32768;

std::wstring OwnPath() {
  std::wstring path(kPathCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
  path.resize(length < kPathCapacity ? length : 0);
  return path;
}

// The command line after the program name, as the setup engine takes its own tail: a quoted
// name up to its closing quote and the one character after it, else up to the first blank.
std::wstring CommandLineTail(const wchar_t* p) {
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p) ++p;
    if (*p) ++p;
    return p;
  }
  while (*p && *p != L' ') ++p;
  return *p ? std::wstring(p + 1) : std::wstring();
}

// The engine's silent switches: "s" or "qn" after "/" or "-", in any letter case.
bool IsSilent() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  bool silent = false;
  for (int i = 1; args && i < count; ++i) {
    const wchar_t* a = args[i];
    if (a[0] != L'/' && a[0] != L'-') continue;
    if (lstrcmpiW(a + 1, L"s") == 0 || lstrcmpiW(a + 1, L"qn") == 0) silent = true;
  }
  if (args) LocalFree(args);
  return silent;
}

// The setup engine works in the ANSI code page: a path it cannot represent goes by its
// short form.
std::wstring PathForEngine(const std::wstring& path) {
  BOOL lossy = FALSE;
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, &lossy);
  if (!lossy) return path;
  wchar_t shortPath[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(shortPath, n) : path;
}

void Report(bool silent, const std::wstring& text) {
  if (!silent) MessageBoxW(nullptr, text.c_str(), kCaption, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n);
  return out;
}

// Unpacks, with the window when not silent; the message of a failure, empty on success.
std::wstring Unpack(const std::wstring& program, const std::wstring& folder, bool silent) {
  std::wstring failure;
  auto run = [&](const UnpackProgress& progress) {
    try {
      UnpackAppendedArchive(program, folder, progress);
    } catch (const std::exception& e) {
      failure = Wide(e.what());
      if (failure.empty()) failure = L"The setup could not be unpacked.";
    }
  };
  if (silent) {
    run(nullptr);
    return failure;
  }
  ProgressWindow window(kCaption);
  std::thread worker([&] {
    unsigned last = 1001;
    run([&](uint64_t done, uint64_t total) {
      const unsigned perMille = total ? unsigned(done * 1000 / total) : 1000;
      if (perMille != last) window.Post(last = perMille);
    });
    window.Close();
  });
  window.RunUntilClosed();
  worker.join();
  return failure;
}

// Runs the setup with this program's standard handles; its exit code, or -1 with the error
// code kept when it cannot start.
int64_t RunSetup(const std::wstring& folder, const std::wstring& self) {
  const std::wstring program = folder + kSetupProgram;
  std::wstring command = L"\"" + program + L"\" \"/m=" + PathForEngine(self) + L"\"";
  const std::wstring tail = CommandLineTail(GetCommandLineW());
  if (!tail.empty()) command += L" " + tail;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = DWORD(kExitFailure);
  if (!GetExitCodeProcess(process.hProcess, &code)) code = DWORD(kExitFailure);
  CloseHandle(process.hProcess);
  return int64_t(code);
}

std::wstring SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = text ? text : L"error " + std::to_wstring(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  return message;
}

int Run() {
  const bool silent = IsSilent();
  const std::wstring self = OwnPath();
  const std::wstring root = TempRoot();
  RemoveStaleFolders(root);
  PrivateFolder folder;
  if (self.empty() || !folder.Create(root)) {
    Report(silent, L"The setup cannot make its folder in the temporary folder \"" + root + L"\": " +
                       SystemMessage(GetLastError()));
    return kExitFailure;
  }
  const std::wstring failure = Unpack(self, folder.Path(), silent);
  if (!failure.empty()) {
    folder.Remove();
    Report(silent, failure);
    return kExitFailure;
  }
  const int64_t code = RunSetup(folder.Path(), self);
  if (code < 0) {
    const DWORD error = GetLastError();
    folder.Remove();
    Report(silent, L"The setup program cannot be started: " + SystemMessage(error));
    return kExitFailure;
  }
  folder.Remove();
  return int(DWORD(code));
}

}  // namespace
}  // namespace vornik::extractor

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  try {
    return vornik::extractor::Run();
  } catch (...) {
    return 1603;
  }
}
