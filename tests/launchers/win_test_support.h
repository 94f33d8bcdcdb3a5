// Helpers of the tests that drive Windows programs and libraries as a whole under Wine.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/handles.h"

namespace vornik::testing {

// A file of the build tree, named by its Linux path, as Wine sees it (Z:\...).
std::wstring BuiltFile(std::string_view linuxPath);

std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// Removes a folder (no trailing backslash) with everything in it, names past the path length
// limit and outside the code page included; a folder link is removed, never followed.
void RemoveTree(const std::wstring& folder);

// A new folder under the temporary folder, removed with everything in it at the end. Its
// name starts with `label`, so tests may put blanks and non-ASCII characters into it.
class TempFolder {
 public:
  explicit TempFolder(std::wstring_view label);
  TempFolder(std::wstring_view label, const std::wstring& parent);  // in `parent` instead of TEMP
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

 private:
  std::wstring path_;
};

std::string ReadWholeFile(const std::wstring& path);  // empty when unreadable
bool WriteWholeFile(const std::wstring& path, std::string_view bytes);
bool FileExists(const std::wstring& path);

// Starts a program; `output`, when given, becomes its standard output and error.
UniqueHandle StartProcess(std::wstring commandLine, const std::wstring& folder = L"", HANDLE output = nullptr);

// Waits up to `milliseconds` for a process; its exit code, or STILL_ACTIVE when it still runs.
DWORD WaitForExit(HANDLE process, DWORD milliseconds = 30000);

// A manual-reset event of a unique name that programs under test open by that name.
class NamedEvent {
 public:
  explicit NamedEvent(std::wstring name);
  const std::wstring& name() const { return name_; }
  bool WaitSet(DWORD milliseconds = 30000) const { return WaitForSingleObject(event_.get(), milliseconds) == 0; }
  void Set() const { SetEvent(event_.get()); }

 private:
  std::wstring name_;
  UniqueHandle event_;
};

// A name no other test process uses at the same time.
std::wstring UniqueTag(std::wstring_view label);

// An inheritable file that collects a program's standard output.
class OutputFile {
 public:
  explicit OutputFile(const std::wstring& path);
  HANDLE handle() const { return file_.get(); }
  std::string Contents() const { return ReadWholeFile(path_); }

 private:
  std::wstring path_;
  UniqueFile file_;
};

}  // namespace vornik::testing
