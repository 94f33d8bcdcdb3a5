/*
 * Deals with targets that may be in use: probing them, deleting them or renaming them aside, and
 * queuing replacements and deletions for the next restart. On NT this goes through MoveFileExA,
 * otherwise through the [Rename] section of wininit.ini. A replacement is written into a new
 * "move.N" file in the engine cache before ReplaceAtRestart queues it. The rest starts
 * registration: it reads a PE image's machine field to pick a regsvr32, runs it hidden while
 * pumping messages, or queues it in RunOnce.
 */
#include "engine/install/restart_ops.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/processes.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/wait_step.h"

namespace vornik {

namespace {

// The 8.3 form for wininit.ini; the long path is kept when the call fails or the buffer is too
// small.
std::string ShortPath(const std::string& path) {
  char buf[MAX_PATH * 2] = {};
  DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  return (n > 0 && n < sizeof buf) ? std::string(buf, n) : path;
}

// Writes key=value under [Rename]; the key is the destination, and "NUL" there means the file is
// deleted.
bool WininitRename(const std::string& key, const std::string& value) {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string ini = IncludeTrailingBackslash(windows) + "wininit.ini";
  return WritePrivateProfileStringA("Rename", key.c_str(), value.c_str(), ini.c_str()) != 0;
}

}  // namespace

bool ClearExistingTarget(const std::string& path, bool mayMove, bool& movedAside) {
  movedAside = false;
  if (!FileExists(path)) return false;
  bool inUse = true;
  {
    // With no sharing, the open succeeds only when no one else holds the file; it is closed before
    // the delete.
    UniqueFile f(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (f) {
      f.reset();
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(path.c_str());
      // A file still present after the delete counts as in use.
      inUse = FileExists(path);
    }
  }
  if (!inUse || !mayMove) return inUse;
  movedAside = !MoveAside(path).empty();
  return !movedAside;
}

// Tries ".0" to ".9999" and takes the first unused name, e.g. "x.dll.1" when "x.dll.0" exists; a
// failed move returns "" without trying further.
std::string MoveAside(const std::string& path) {
  for (int n = 0; n < 10000; ++n) {
    std::string aside = path + "." + std::to_string(n);
    if (GetFileAttributesA(aside.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
    if (!MoveFileA(path.c_str(), aside.c_str())) return std::string();
    DeleteAtRestart(aside);
    return aside;
  }
  return std::string();
}

TargetState ProbeTarget(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return TargetState::kAbsent;
  // nobody else holds a file that opens without sharing; a read-only one refuses the write
  // access alone, and its replacement takes care of the attribute
  const DWORD access = (attributes & FILE_ATTRIBUTE_READONLY) ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  if (UniqueFile(CreateFileA(path.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr))) return TargetState::kFree;
  // a rename needs the right to delete, shared with whoever holds the file
  UniqueFile renamable(CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  // The DELETE open decides whether MoveAside could rename the file.
  return renamable ? TargetState::kInUseMovable : TargetState::kInUseLocked;
}

bool ReplaceAtRestart(const std::string& temporary, const std::string& target) {
  // A null new name makes MoveFileExA delete the file at reboot.
  if (GetOsVersion().IsNT())
    return MoveFileExA(temporary.c_str(), target.empty() ? nullptr : target.c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != 0;
  return WininitRename(target.empty() ? "NUL" : target, ShortPath(temporary));
}

bool DeleteAtRestart(const std::string& path) {
  if (GetOsVersion().IsNT()) return MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
  return WininitRename("NUL", ShortPath(path));
}

std::string NewReplacementFile() {
  std::string folder = IncludeTrailingBackslash(GetVariable("ENGINECACHE"));
  ForceDirectories(folder);
  // CREATE_NEW never reuses a file, so this finds the first free number; the handle closes on
  // return, leaving the file empty. An error other than "exists" ends the search with "".
  for (int n = 0; n < 100000; ++n) {
    std::string path = folder + "move." + std::to_string(n);
    UniqueFile f(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (f) return path;
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::string();
}

bool IsImage64(const std::string& path) {
  UniqueFile f(
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  auto readAt = [&](LONG offset, void* buf, DWORD n) {
    DWORD got = 0;
    return SetFilePointer(f.get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(f.get(), buf, n, &got, nullptr) && got == n;
  };
  char mz[2];
  DWORD peOffset = 0;
  char pe[6];
  if (!readAt(0, mz, 2) || mz[0] != 'M' || mz[1] != 'Z') return false;
  // Byte 60 of the DOS header holds the PE header's offset; offsets above 0x10000000 are refused.
  if (!readAt(60, &peOffset, 4) || peOffset > 0x10000000) return false;
  if (!readAt(LONG(peOffset), pe, 6) || pe[0] != 'P' || pe[1] != 'E') return false;
  // The machine field after "PE\0\0" is little-endian: bytes 4C 01 give 0x14C, the only value
  // answered false.
  WORD machine = WORD(uint8_t(pe[4]) | (uint8_t(pe[5]) << 8));
  return machine != 0x14C;
}

void RegisterAtNextLogon(const std::string& registrar, const std::string& file) {
  // HKLM for an all-users install, else HKCU. The value name is a new GUID's first eight hex
  // digits, so several files get separate entries. Failures return silently.
  HKEY root = ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  UniqueKey key;
  if (RegCreateKeyExA(root, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\", 0, nullptr, 0,
                      KEY_SET_VALUE | RegistryView(), nullptr, key.put(), nullptr) != ERROR_SUCCESS)
    return;
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) return;
  char name[16];
  snprintf(name, sizeof name, "%08lX", static_cast<unsigned long>(guid.Data1));
  std::string command =
      EqualsNoCase(ExtractFileExt(file), ".exe") ? "\"" + file + "\" /regserver" : registrar + " \"" + file + "\" /s";
  RegSetValueExA(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), DWORD(command.size() + 1));
}

int32_t RunAndWait(const std::string& program, const std::string& arguments, const std::string& folder) {
  UniqueHandle process;
  // no box of the system for a program or library that is missing: nobody answers it in a
  // silent run (the started program inherits the mode)
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const bool started = ShellStartProgram(program, arguments, folder, SW_HIDE, process);
  SetErrorMode(mode);
  // -1 for a failed start; 0 when the program started without a process handle to wait on.
  if (!started) return -1;
  if (!process) return 0;
  // slices of 1000 ms; the messages of the calling thread are dispatched between them, so
  // that the windows of the user-interface thread stay alive while it waits
  HANDLE h = process.get();
  // The wait returns something other than WAIT_OBJECT_0 on timeout or input; each such pass drains
  // the queue.
  while (MsgWaitForMultipleObjects(1, &h, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(h, &code)) return -1;
  return int32_t(code);
}

bool RunServerRegistration(const std::string& file, bool registerIt) {
  std::string command = "\"" + file + "\" " + (registerIt ? "/regserver" : "/unregserver");
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  const UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // CreateProcessA may write into its command line, hence the string's own buffer.
  const bool started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetErrorMode(mode);
  if (!started) return false;
  // Not waited for: only whether the process started is reported.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

std::string Registrar(bool image64) {
  char system[MAX_PATH] = {};
  GetSystemDirectoryA(system, sizeof system);
  std::string folder = IncludeTrailingBackslash(system);
#ifdef _WIN64
  // this build stands for the 32-bit engine: its 32-bit registrar is the WOW64 one
  if (!image64) {
    char wow[MAX_PATH] = {};
    // When the WOW64 folder cannot be found, the system folder is kept.
    if (GetSystemWow64DirectoryA(wow, sizeof wow)) folder = IncludeTrailingBackslash(wow);
  }
#else
  (void)image64;
#endif
  return folder + "regsvr32.exe";
}

void UnregisterFile(const std::string& file) {
  if (EqualsNoCase(ExtractFileExt(file), ".exe")) {
    RunServerRegistration(file, false);
    return;
  }
  bool image64 = IsImage64(file);
  // Waited for, in the file's folder; the exit code is dropped.
  RunAndWait(Registrar(image64), "\"" + file + "\" /u /s", ExtractFileDir(file));
}

}  // namespace vornik
