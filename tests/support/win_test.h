// Support of the whole-system tests that run under Wine: paths of the build tree, scratch
// folders, starting programs, reading what they left behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/text.h"

namespace vornik::test {

// A file of the build tree, by its path relative to the build folder ("engine/zelstub.exe"),
// as a Windows path.
std::string BuildFile(const std::string& relative);
// A Linux path as Wine shows it (Z:\...).
std::string WinePath(const std::string& unixPath);

// A new, empty scratch folder (trailing backslash) that is removed when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

struct RunResult {
  DWORD exitCode = 0;
  bool timedOut = false;
  DWORD processId = 0;
};

struct RunOptions {
  std::string currentFolder;                                 // empty: the test's own
  std::vector<std::pair<std::string, std::string>> env;       // set (or, with an empty value, kept) for the child
  DWORD timeoutMs = 60000;
  std::string errorFile;  // when given: the child's standard output and error go into this new file
};

// Starts a program and waits for it; on time-out the process is ended.
RunResult RunProgram(const std::string& commandLine, const RunOptions& options = {});
// Starts a program without waiting; the caller owns the returned process handle.
HANDLE StartProgram(const std::string& commandLine, const RunOptions& options = {});

// The lines of a UTF-16LE text file (CR LF lines, no byte-order mark expected), converted to
// ANSI; `raw` receives the bytes when given.
TextList ReadUtf16Lines(const std::string& path, std::string* raw = nullptr);

// The top-level windows of a process, by class name ("" for any).
std::vector<HWND> WindowsOfProcess(DWORD processId, const std::string& className);
// Waits until a thread (of this process or another) shows a visible top-level window of the
// class; returns it or NULL after the time-out.
HWND WaitForThreadWindow(DWORD threadId, const std::string& className, DWORD timeoutMs);
// Waits until a process shows a message box; returns it or NULL after the time-out.
HWND WaitForMessageBox(DWORD processId, DWORD timeoutMs);
// The text of a message box (its static control) and its caption.
std::string MessageBoxText(HWND box);
std::string WindowText(HWND window);

// Waits for the first message box of a started process, answers it with OK, and waits for
// the process to end; the process handle is closed. A box that never comes leaves `text` empty
// and the process is ended.
struct AnsweredBox {
  std::string text, caption;
  DWORD exitCode = DWORD(-1);
};
AnsweredBox AnswerMessageBox(HANDLE process, DWORD timeoutMs = 30000);

// Wine prefers its own copy of many system libraries, even where a program's folder holds
// one or a program loads one by its full path. "native,builtin" for a program's name makes
// Wine take the file as Windows does. The override lives in the prefix's registry (Wine reads
// no WINEDLLOVERRIDES from a Windows environment) under the program's name, while the object
// lives. `names` are file names ("msi.dll").
class NativeFirst {
 public:
  NativeFirst(const std::string& program, const std::vector<std::string>& names);
  ~NativeFirst();
  NativeFirst(const NativeFirst&) = delete;
  NativeFirst& operator=(const NativeFirst&) = delete;

 private:
  std::string key_;
};

}  // namespace vornik::test
