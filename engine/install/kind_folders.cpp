// "Create Folder" (undone by "Delete Folder": the levels it created, deepest first, while
// they are empty) and "Delete Files" (files of a folder deleted, nothing logged).
#include <windows.h>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "formats/comma_text.h"

namespace vornik::kinds {

namespace {

// A raw statement parameter with path expansion applied.
std::string Path(const CompiledScript& s, int32_t i, int n) { return ExpandPathText(RawParameter(s, i, n)); }

// The undo entry goes in before the attempt and is dropped again when the failure is ignored, so
// the log keeps only folders that were made.
bool ApplyCreateFolder(TNativeThread& t, const TextList& f) {
  const std::string folder = FieldAt(f, 0);
  if (!t.ReportApplyProgress(folder, 1024)) return false;
  AppendUndoEntry("Create Folder", folder);
  // Success when the whole path was created or already exists; otherwise ERROR_PATH_NOT_FOUND is
  // handed to Retry.
  RetryResult r = t.Retry(
      [&]() -> DWORD { return (ForceDirectories(folder) || FolderExists(folder)) ? 0 : ERROR_PATH_NOT_FOUND; }, folder);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    DropLastUndoEntry();
    return true;
  }
  TraceItem(folder);
  return true;
}

// Matching files of the folder, subfolders skipped, are listed first and then deleted last found
// first; failed deletes are neither retried nor reported.
bool ApplyDeleteFiles(TNativeThread& t, const TextList& f) {
  const std::string folder = FieldAt(f, 0), mask = FieldAt(f, 1);
  if (!t.ReportApplyProgress(folder + mask, 102400)) return false;
  TextList files;
  WIN32_FIND_DATAA d;
  UniqueFind find(FindFirstFileA((IncludeTrailingBackslash(folder) + mask).c_str(), &d));
  if (find) {
    do {
      if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        files.push_back(IncludeTrailingBackslash(folder) + d.cFileName);
    } while (FindNextFileA(find.get(), &d));
  }
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    // The read-only attribute is cleared first, since DeleteFileA refuses read-only files.
    SetFileAttributesA(it->c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(it->c_str());
  }
  TraceItem(folder + mask);
  return true;
}

// True also when the search fails, as for a folder that is missing.
bool FolderEmpty(const std::string& folder) {
  WIN32_FIND_DATAA d;
  UniqueFind find(FindFirstFileA((IncludeTrailingBackslash(folder) + "*").c_str(), &d));
  if (!find) return true;
  do {
    std::string n = d.cFileName;
    if (n != "." && n != "..") return false;
  } while (FindNextFileA(find.get(), &d));
  return true;
}

}  // namespace

const ChangeKind kCreateFolder{"Create Folder", false,
                               [](const CompiledScript& s, int32_t i, TextList& f) { f.push_back(Path(s, i, 1)); },
                               [](const TextList&) -> uint64_t { return 1024; }, ApplyCreateFolder};

const ChangeKind kDeleteFiles{"Delete Files", false,
                              [](const CompiledScript& s, int32_t i, TextList& f) {
                                f.push_back(Path(s, i, 1));
                                f.push_back(ExpandedParameter(s, i, 2));
                              },
                              [](const TextList&) -> uint64_t { return 102400; }, ApplyDeleteFiles};

// Items run deepest first, and the loop stops at the first folder that is gone or holds anything,
// since its parents then cannot be empty: with "C:\A\B\C" holding a file, "C:\A\B" stays too.
bool UndoDeleteFolder(TNativeThread& t, const TextList& items, uint64_t weight) {
  for (const std::string& folder : items) {
    if (folder.empty() || !FolderExists(folder) || !FolderEmpty(folder)) break;
    RetryResult r = t.Retry(
        [&]() -> DWORD {
          if (RemoveDirectoryA(folder.c_str()) || !FolderExists(folder)) return 0;
          DWORD e = GetLastError();
          // An error code of 0 becomes ERROR_DIR_NOT_EMPTY, so Retry still sees a failure.
          return e ? e : ERROR_DIR_NOT_EMPTY;
        },
        folder);
    if (r == RetryResult::Aborted) return false;
    if (r == RetryResult::Done) TraceItem(folder, 10);
  }
  // Progress is reported under the first item; when that returns false the result is that of
  // Rollback.
  return t.ReportApplyProgress(FieldAt(items, 0), weight) || t.Rollback();
}

}  // namespace vornik::kinds
