/*
 * Helpers for launching programs through the shell, quoting command-line parts, enabling a
 * privilege on the process token, and finding processes by executable name.
 */
#include "engine/common/processes.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include "formats/text.h"

namespace vornik {

std::string QuoteArgument(const std::string& part) {
  // A non-empty part without whitespace or quotes passes unchanged; an empty part becomes "" so it
  // still counts as one argument.
  if (!part.empty() && part.find_first_of(" \t\n\v\"") == std::string::npos) return part;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : part) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // backslashes before a quote are doubled, and the quote escaped
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // backslashes before the closing quote are doubled
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

bool ShellStartProgram(const std::string& program, const std::string& arguments, const std::string& folder, int show,
                       UniqueHandle& process) {
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // NOCLOSEPROCESS makes the shell return hProcess for the caller to own; NOASYNC makes the launch
  // finish before the call returns; NO_UI suppresses error dialogs.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = "open";
  info.lpFile = program.c_str();
  info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
  info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
  info.nShow = show;
  if (!ShellExecuteExA(&info)) {
    // The retry with the default verb covers file types that have no "open" verb registered.
    info.lpVerb = nullptr;
    if (!ShellExecuteExA(&info)) return false;
  }
  // hProcess can be null when the shell started no new process; the owner then stays empty while
  // the function still reports success.
  process.reset(info.hProcess);
  return true;
}

bool EnablePrivilege(const char* name) {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &raw)) return false;
  // The owner closes the token on every return; raw is still used below as the live handle.
  UniqueHandle token(raw);
  TOKEN_PRIVILEGES privileges{};
  if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) return false;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks the privilege
  return AdjustTokenPrivileges(raw, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

std::vector<DWORD> ProcessesNamed(const std::string& name) {
  std::vector<DWORD> found;
  // A failed snapshot is INVALID_HANDLE_VALUE, which the file-handle traits treat as empty, so the
  // result is an empty list.
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot.get(), &entry); more; more = Process32Next(snapshot.get(), &entry)) {
    std::string exe = entry.szExeFile;
    // Any path part is stripped, so only bare file names are compared.
    size_t cut = exe.find_last_of("\\/");
    if (cut != std::string::npos) exe.erase(0, cut + 1);
    if (EqualsNoCase(exe, name)) found.push_back(entry.th32ProcessID);
  }
  return found;
}

}  // namespace vornik
