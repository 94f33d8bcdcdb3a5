// "Copy/Move Local Files": files of the target system copied or moved into a folder; each
// file written is undone by "Delete File".
#include <windows.h>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik::kinds {

namespace {

struct LocalFile {
  std::string path;
  uint64_t size;
};

// The files matching `mask` in `folder` (trailing backslash), and in its subfolders.
void ListFiles(const std::string& folder, const std::string& mask, bool recursive, std::vector<LocalFile>& out) {
  WIN32_FIND_DATAA d;
  {
    UniqueFind find(FindFirstFileA((folder + mask).c_str(), &d));
    if (find) do {
        if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          out.push_back({folder + d.cFileName, (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow});
      } while (FindNextFileA(find.get(), &d));
  }
  if (!recursive) return;
  UniqueFind find(FindFirstFileA((folder + "*").c_str(), &d));
  if (!find) return;
  do {
    std::string n = d.cFileName;
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && n != "." && n != ".." &&
        !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      ListFiles(folder + n + "\\", mask, true, out);
  } while (FindNextFileA(find.get(), &d));
}

bool HasWildcard(const std::string& s) { return s.find_first_of("?*") != std::string::npos; }

void Build(const CompiledScript& s, int32_t i, TextList& f) {
  f.push_back(ExpandPathText(RawParameter(s, i, 1)));
  f.push_back(ExpandedParameter(s, i, 2));
  f.push_back(ExpandPathText(RawParameter(s, i, 3)));
  f.push_back(RawParameter(s, i, 5));
  std::string p6 = RawParameter(s, i, 6);
  size_t bar = p6.find('|');
  f.push_back(bar == std::string::npos ? "FALSE" : p6.substr(bar + 1));
  f.push_back(ExpandPathText(RawParameter(s, i, 4)));
}

uint64_t Weight(const TextList& f) {
  std::vector<LocalFile> files;
  ListFiles(IncludeTrailingBackslash(FieldAt(f, 0)), FieldAt(f, 1), ToBool(FieldAt(f, 4)), files);
  uint64_t total = 0;
  for (const auto& file : files) total += file.size;
  return total;
}

bool Apply(TNativeThread& t, const TextList& f) {
  const std::string p = IncludeTrailingBackslash(FieldAt(f, 0)), mask = FieldAt(f, 1);
  const std::string q = IncludeTrailingBackslash(FieldAt(f, 2));
  const bool copy = ToBool(FieldAt(f, 3)), recursive = ToBool(FieldAt(f, 4));
  std::string newName = FieldAt(f, 5);
  if (HasWildcard(mask) || HasWildcard(newName)) newName.clear();
  const bool countBytes = t.QueuedMode();
  if (!countBytes && !t.ReportApplyProgress(p + mask + " -> " + q, 1048576)) return false;
  std::vector<LocalFile> files;
  ListFiles(p, mask, recursive, files);
  for (const LocalFile& x : files) {
    const std::string folder = q + ExtractFilePath(x.path.substr(p.size()));
    if (!t.EnsureFolder(folder)) return false;
    const std::string target = folder + (newName.empty() ? ExtractFileName(x.path) : newName);
    bool abort = false, proceed = true;
    t.ProcessOverwrite(x.path, target, abort, proceed);
    if (abort) return false;
    if (!proceed) continue;
    if (FileExists(target)) BackUpFile(target);
    if (!copy) BackUpFile(x.path);  // a rollback brings a moved file back
    const PlannedCopy planned = t.PrepareTarget(target);
    AppendUndoEntries("Create File", {target}, {planned.written});
    const std::string object = x.path + "\r->\r" + target;
    RetryResult r = RetryResult::Done;
    if (!copy && planned.place == PlannedCopy::Place::kRename &&
        MoveFileExA(x.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
      // a move on one volume to a free target: one rename, whole or not at all
      if (!t.ReportApplyProgress("$IGNORE$", countBytes ? x.size : 0)) r = RetryResult::Aborted;
    } else {
      // a copy, or a move across volumes: a copy put in place, then the source deleted
      r = t.CopyIntoPlace(x.path, planned, countBytes, object);
      // the copy stands either way: a source that stays is no reason to take its entry out
      if (r == RetryResult::Done && !copy &&
          t.Retry(
              [&]() -> DWORD {
                SetFileAttributesA(x.path.c_str(), FILE_ATTRIBUTE_NORMAL);
                return DeleteFileA(x.path.c_str()) || !FileExists(x.path) ? 0 : GetLastError();
              },
              x.path) == RetryResult::Aborted) {
        SettleTemporaryFiles();
        return false;
      }
    }
    SettleTemporaryFiles();
    if (r == RetryResult::Aborted) return false;
    if (r == RetryResult::Ignored) {
      DropLastUndoEntry();
      continue;
    }
    TraceItem(x.path + " -> " + (planned.InUse() ? planned.written : target));
  }
  TraceItem(p + mask + " -> " + q);
  return true;
}

}  // namespace

const ChangeKind kCopyLocalFiles{"Copy/Move Local Files", false, Build, Weight, Apply};

}  // namespace vornik::kinds
