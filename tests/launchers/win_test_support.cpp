/*
 * Gives the launcher tests their shared Windows plumbing: build-tree paths as Wine sees them, text
 * conversion, unique names, temporary folders, whole-file reads and writes, starting and awaiting
 * processes, named events and an inheritable output file. UniqueTag feeds both TempFolder and the
 * event names the tests build, so concurrent test processes never collide. StartProcess hands an
 * OutputFile's handle to the child only with inheritance switched on, and ReadWholeFile shares the
 * file so a test can read it while that handle is still open.
 */
#include "tests/launchers/win_test_support.h"

#include <atomic>

#include "formats/ansi.h"

namespace vornik::testing {

// For example "/build/app.exe" becomes "Z:\build\app.exe".
std::wstring BuiltFile(std::string_view linuxPath) {
  std::wstring path = L"Z:" + Utf8ToWide(linuxPath);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::wstring Utf8ToWide(std::string_view text) {
  // The element-wise copy into std::wstring holds because wchar_t is 16 bits on Windows.
  std::u16string wide = Utf8ToUtf16(text);
  return std::wstring(wide.begin(), wide.end());
}

std::string WideToUtf8(std::wstring_view text) { return Utf16ToUtf8(std::u16string(text.begin(), text.end())); }

std::wstring UniqueTag(std::wstring_view label) {
  static std::atomic<int> counter{0};
  // For example "record-1234-7": the process id separates test processes, and the counter
  // separates calls within one.
  return std::wstring(label) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
}

void RemoveTree(const std::wstring& folder) {
  // a drive path goes through "\\?\", so that names past the path length limit go too
  const std::wstring path = folder.size() > 2 && folder[1] == L':' && folder[2] == L'\\' ? L"\\\\?\\" + folder : folder;
  WIN32_FIND_DATAW found;
  UniqueFind find(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (find) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring item = path + L"\\" + name;
      // Clearing the attributes lets read-only items be deleted.
      SetFileAttributesW(item.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A linked folder is removed as a directory entry and never recursed into, so its target
      // survives.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        RemoveTree(item);
      else if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveDirectoryW(item.c_str());
      else
        DeleteFileW(item.c_str());
    } while (FindNextFileW(find.get(), &found));
  }
  // The search handle is closed first, because an open find handle can keep the folder from being
  // removed.
  find.reset();
  RemoveDirectoryW(path.c_str());
}

TempFolder::TempFolder(std::wstring_view label) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW returns the path with a trailing backslash, so the tag is appended directly.
  path_ = std::wstring(temp) + UniqueTag(label);
  CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::TempFolder(std::wstring_view label, const std::wstring& parent) : path_(parent + L"\\" + UniqueTag(label)) {
  CreateDirectoryW(path_.c_str(), nullptr);
}

// A program under test may still be ending and hold its files for a moment.
TempFolder::~TempFolder() {
  // Up to 100 attempts 50 ms apart, about five seconds, and it stops as soon as the folder is
  // gone.
  for (int tries = 0; tries < 100 && FileExists(path_); ++tries) {
    if (tries > 0) Sleep(50);
    RemoveTree(path_);
  }
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing write and delete lets the file be read while a program, or an OutputFile, still holds
  // it open.
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

bool WriteWholeFile(const std::wstring& path, std::string_view bytes) {
  UniqueFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  DWORD written = 0;
  // A short write counts as failure, as does a file that could not be created.
  return file && WriteFile(file.get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) && written == bytes.size();
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

UniqueHandle StartProcess(std::wstring commandLine, const std::wstring& folder, HANDLE output) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
  }
  PROCESS_INFORMATION process{};
  // Handles are inherited only when an output is given; without one, the child gets the default
  // standard streams.
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, output != nullptr, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return UniqueHandle();
  CloseHandle(process.hThread);
  return UniqueHandle(process.hProcess);
}

DWORD WaitForExit(HANDLE process, DWORD milliseconds) {
  // A timeout or a failed wait also yields STILL_ACTIVE, so an exit code equal to STILL_ACTIVE
  // reads the same as a process that still runs.
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process, &code);
  return code;
}

NamedEvent::NamedEvent(std::wstring name)
    : name_(std::move(name)), event_(CreateEventW(nullptr, TRUE, FALSE, name_.c_str())) {}

OutputFile::OutputFile(const std::wstring& path) : path_(path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // The inheritable attributes let a started program, and its children, write into the file.
  file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                          nullptr));
}

}  // namespace vornik::testing
