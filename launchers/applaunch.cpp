// applaunch: starts the installed application, bin\Mirrowen.exe beside this program, with
// this program's arguments. When another copy already runs in the same logon session (it
// holds the instance mutex through hostbridge), the application is asked to skip its splash.
#include <windows.h>

#include <string>

#include "engine/common/system_library.h"
#include "launchers/instance_name.h"

namespace vornik {
namespace {

constexpr DWORD kPathCapacity = 32768;

// The command line after the program name, leading blanks removed: what the system hands
// a windowed program as its command line.
const wchar_t* ArgumentsAfterProgramName(const wchar_t* p) {
  if (*p == L'"') {
    ++p;
    while (*p && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p > L' ') ++p;
  }
  while (*p && *p <= L' ') ++p;
  return p;
}

// The folder of this program's file, without a trailing backslash.
std::wstring OwnFolder() {
  std::wstring path(kPathCapacity, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathCapacity);
  path.resize(length < kPathCapacity ? length : 0);
  size_t cut = path.rfind(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

int Launch() {
  const std::wstring folder = OwnFolder() + L"\\bin";
  const std::wstring target = folder + L"\\Mirrowen.exe";
  const bool present = IsInstancePresent(UniqueInstanceName(kMirrowenInstancePrefix, kInstanceBySession));

  // The target is always quoted and the arguments follow after one blank, even when empty.
  std::wstring command = L"\"" + target + L"\" ";
  if (present) command += L"--l4j-no-splash ";
  command += ArgumentsAfterProgramName(GetCommandLineW());

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process))
    return 1;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}

}  // namespace
}  // namespace vornik

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  vornik::RestrictLibrarySearch();  // before anything could load a library by name
  int code = 1;
  try {
    code = vornik::Launch();
  } catch (...) {
  }
  if (code != 0)
    MessageBoxW(nullptr, L"Error launching Mirrowen. Please contact Pellory Technical Support.", L"Launch Error",
                MB_ICONERROR);
  return code;
}
