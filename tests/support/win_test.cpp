/*
 * Helpers for tests that run programs under Wine: they map Linux build paths onto Wine's Z: drive,
 * make scratch folders under the temp path, start programs with a changed environment and an
 * optional output file, and find another process's windows and message boxes by polling window
 * enumeration. StartProgram builds the child's environment block and retries only starts that
 * failed with an internal error. RunProgram and AnswerMessageBox wrap it: they wait for the
 * process, end it with code 999 on time-out, and close its handle. NativeFirst writes Wine DLL
 * overrides under HKCU and deletes its key when destroyed.
 */
#include "tests/support/win_test.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/common/handles.h"
#include "engine/common/wide_text.h"
#include "formats/ansi.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/launchers/win_test_support.h"

namespace vornik::test {

// The path is not checked for a leading slash: "/home/x" becomes "Z:\home\x".
std::string WinePath(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
}

// An absolute Unix ZEL_BUILD_DIR is mapped to Z:, and a relative one is used as it is. Forward
// slashes in `relative` become backslashes, so "engine/zelstub.exe" under "/b" gives
// "Z:\b\engine\zelstub.exe".
std::string BuildFile(const std::string& relative) {
  const char* dir = std::getenv("ZEL_BUILD_DIR");
  std::string base = dir ? dir : "";
  std::string path = (!base.empty() && base[0] == '/') ? WinePath(base) : base;
  std::string rel = relative;
  for (char& c : rel)
    if (c == '/') c = '\\';
  return IncludeTrailingBackslash(path) + rel;
}

namespace {
// The trailing backslash is dropped before the path is converted to wide text for the tree
// removal.
void RemoveTree(const std::string& dir) { testing::RemoveTree(WideText(ExcludeTrailingBackslash(dir))); }
}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
  // The buffer is zeroed, so a failed GetTempPathA leaves an empty string.
  char temp[MAX_PATH + 1] = {};
  GetTempPathA(MAX_PATH, temp);
  std::string base = IncludeTrailingBackslash(temp) + "vornik-tests\\";
  CreateDirectoryA(base.c_str(), nullptr);
  // Wine gives process numbers out again soon: a folder of that name may be left from an
  // earlier program, and when it cannot be removed (a file of it still held), the next name
  // is taken
  static unsigned counter = 0;
  // Names follow the form name-pid-counter. The static counter means two folders of one process
  // never get the same number. After 100 failures, path_ holds the last name tried, which was not
  // created.
  for (int tries = 0; tries < 100; ++tries) {
    path_ = base + name + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "\\";
    RemoveTree(path_);
    if (CreateDirectoryA(path_.c_str(), nullptr)) return;
  }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

namespace {

// The environment block of the child: ours, with the given variables replaced.
std::string EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& changes) {
  // Keys are compared after ToUpperAZ, so a change replaces an inherited variable whose name
  // differs only in case.
  std::map<std::string, std::string, bool (*)(const std::string&, const std::string&)> vars(
      [](const std::string& a, const std::string& b) { return ToUpperAZ(a) < ToUpperAZ(b); });
  LPCH env = GetEnvironmentStringsA();
  for (const char* p = env; *p; p += std::strlen(p) + 1) {
    std::string entry = p;
    // The search starts at 1 because entries such as "=C:=C:\dir" begin with '='; such names keep
    // their leading '='. Entries with no later '=' are dropped.
    size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  FreeEnvironmentStringsA(env);
  for (const auto& [k, v] : changes) vars[k] = v;
  std::string block;
  // Entries are written in the map's sorted order, which Windows expects of an environment block.
  for (const auto& [k, v] : vars) {
    block += k + "=" + v;
    block.push_back('\0');
  }
  // This second NUL after the last entry's own NUL ends the block.
  block.push_back('\0');
  return block;
}

}  // namespace

HANDLE StartProgram(const std::string& commandLine, const RunOptions& options) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string cmd = commandLine;
  std::string env = EnvironmentBlock(options.env);
  UniqueFile errors;
  if (!options.errorFile.empty()) {
    // The file handle must be inheritable for the child to write to it; handles are inherited only
    // when this file was opened.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    errors.reset(CreateFileA(options.errorFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    si.dwFlags |= STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = errors.get();
  }
  // Under load Wine now and then fails a start with an internal error (the new process ended
  // before it was up); the program never ran, so it is started again
  BOOL started = FALSE;
  // At most 3 attempts, 250 ms apart; any error other than ERROR_INTERNAL_ERROR stops at once.
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(250);
    // CreateProcessA may write into the command line buffer, so it gets the copy in cmd.
    started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, errors ? TRUE : FALSE, 0, &env[0],
                             options.currentFolder.empty() ? nullptr : options.currentFolder.c_str(), &si, &pi);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", commandLine.c_str(), GetLastError());
    return nullptr;
  }
  // The thread handle is not needed; the process handle goes to the caller, who must close it.
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

RunResult RunProgram(const std::string& commandLine, const RunOptions& options) {
  RunResult r;
  HANDLE process = StartProgram(commandLine, options);
  if (!process) {
    // A program that never started reports exit code 0xFFFFFFFF and processId 0.
    r.exitCode = DWORD(-1);
    return r;
  }
  r.processId = GetProcessId(process);
  if (WaitForSingleObject(process, options.timeoutMs) == WAIT_TIMEOUT) {
    r.timedOut = true;
    // After termination, the wait of up to 5 s lets the exit code read back normally be 999.
    TerminateProcess(process, 999);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &r.exitCode);
  CloseHandle(process);
  return r;
}

// Bytes are paired little-endian, so 41 00 gives 'A'; an odd last byte is dropped. An unreadable
// file gives an empty list and leaves raw untouched.
TextList ReadUtf16Lines(const std::string& path, std::string* raw) {
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) return {};
  if (raw) *raw = bytes;
  std::u16string w;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    w.push_back(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8));
  return SplitLines(Utf16ToAnsi(w));
}

std::vector<HWND> WindowsOfProcess(DWORD processId, const std::string& className) {
  struct Ctx {
    DWORD pid;
    std::string cls;
    std::vector<HWND> found;
  } ctx{processId, className, {}};
  // The captureless lambda serves as the callback, and ctx travels through LPARAM. It always
  // returns TRUE, so every top-level window is checked.
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        auto* c = reinterpret_cast<Ctx*>(l);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != c->pid) return TRUE;
        char cls[256] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (c->cls.empty() || c->cls == cls) c->found.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

HWND WaitForThreadWindow(DWORD threadId, const std::string& className, DWORD timeoutMs) {
  struct Ctx {
    const std::string& cls;
    HWND found = nullptr;
  } ctx{className};
  DWORD start = GetTickCount();
  // The unsigned difference of tick counts stays correct when GetTickCount wraps. The callback
  // stops at the first visible match by returning FALSE; otherwise the loop polls every 25 ms.
  while (!ctx.found && GetTickCount() - start < timeoutMs) {
    EnumThreadWindows(
        threadId,
        [](HWND w, LPARAM l) -> BOOL {
          auto* c = reinterpret_cast<Ctx*>(l);
          char cls[256] = {};
          GetClassNameA(w, cls, sizeof cls);
          if (c->cls != cls || !IsWindowVisible(w)) return TRUE;
          c->found = w;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    if (!ctx.found) Sleep(25);
  }
  return ctx.found;
}

HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (GetTickCount() - start < timeoutMs) {
    // "#32770" is the dialog class. A box counts only once it is visible and its message text is
    // non-empty, so a dialog still being built is passed over.
    for (HWND box : WindowsOfProcess(processId, "#32770"))
      if (IsWindowVisible(box) && !MessageBoxText(box).empty()) return box;
    Sleep(50);
  }
  return nullptr;
}

std::string WindowText(HWND window) {
  char buf[4096] = {};
  // Text longer than 4095 characters is cut off.
  GetWindowTextA(window, buf, sizeof buf);
  return buf;
}

std::string MessageBoxText(HWND box) {
  // the message is the box's static control that holds text (its icon is a static too)
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[64] = {};
    GetClassNameA(child, cls, sizeof cls);
    if (lstrcmpiA(cls, "Static") == 0) {
      std::string text = WindowText(child);
      if (!text.empty()) return text;
    }
  }
  return std::string();
}

}  // namespace vornik::test

namespace vornik::test {

AnsweredBox AnswerMessageBox(HANDLE process, DWORD timeoutMs) {
  AnsweredBox r;
  // A null handle returns the defaults, with exit code DWORD(-1).
  if (!process) return r;
  HWND box = WaitForMessageBox(GetProcessId(process), timeoutMs);
  if (box) {
    r.text = MessageBoxText(box);
    r.caption = WindowText(box);
    // Posted rather than sent, so this thread never blocks on the other process.
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
  // An answered box gets timeoutMs more for the process to end; with no box the wait is 0, so a
  // process still running is ended at once.
  if (WaitForSingleObject(process, box ? timeoutMs : 0) != WAIT_OBJECT_0) {
    TerminateProcess(process, 999);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &r.exitCode);
  CloseHandle(process);
  return r;
}

NativeFirst::NativeFirst(const std::string& program, const std::vector<std::string>& names)
    : key_("Software\\Wine\\AppDefaults\\" + program) {
  HKEY key = nullptr;
  // If the key cannot be created nothing is written, though the destructor still deletes key_.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, (key_ + "\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const std::string& name : names) {
    const char order[] = "native,builtin";
    // The last 4 characters are cut, so "msi.dll" becomes "msi". sizeof order counts the closing
    // NUL as part of the REG_SZ data.
    RegSetValueExA(key, name.substr(0, name.size() - 4).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                   sizeof order);
  }
  RegCloseKey(key);
}

// Deletes the whole AppDefaults entry of the program, including values set there by anything else.
NativeFirst::~NativeFirst() { RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str()); }

}  // namespace vornik::test
