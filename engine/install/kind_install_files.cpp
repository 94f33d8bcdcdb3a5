// "Install Files": the files of a command header copied from the data folder into a
// target folder, with the overwrite policy, in-use handling, self-registration, shared-file
// counts and attributes. Undone by "Delete File", "Unregister File", "Unshare File" and
// "Unshare Self Registering File".
#include <windows.h>

#include <set>
#include <unordered_set>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/change_kinds.h"
#include "engine/install/change_list.h"
#include "engine/install/native_thread.h"
#include "engine/install/payload_files.h"
#include "engine/install/restart_ops.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik::kinds {

namespace {

constexpr size_t kGroupSize = 64;
// Pending undo entries past this many go into the four files between groups: they are in the
// journal on disk either way, and the memory of a long list of files stays the same.
constexpr size_t kPendingLimit = 1024;

const char kSharedDlls[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";
const char kSharedDllsText[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls\\";

void Build(const CompiledScript& s, int32_t i, TextList& f) {
  f.push_back(ExpandPathText(RawParameter(s, i, 3)));
  for (int n : {4, 5, 6, 7, 9, 10, 11, 12}) f.push_back(RawParameter(s, i, n));
}

// The shared count of a file: the DWORD value, or nothing when the value is missing (a value
// of another type reads as 0).
bool SharedCount(const std::string& file, DWORD& count) {
  UniqueKey key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_QUERY_VALUE | RegistryView(), key.put()) != ERROR_SUCCESS)
    return false;
  DWORD type = 0, data = 0, size = sizeof data;
  LONG e = RegQueryValueExA(key.get(), file.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
  if (e == ERROR_FILE_NOT_FOUND) return false;
  count = (e == ERROR_SUCCESS && type == REG_DWORD && size == sizeof data) ? data : 0;
  return true;
}

DWORD WriteSharedCount(const std::string& file, DWORD count) {
  UniqueKey key;
  LONG e = RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_SET_VALUE | RegistryView(), nullptr,
                           key.put(), nullptr);
  if (e == ERROR_SUCCESS)
    e = RegSetValueExA(key.get(), file.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  return DWORD(e);
}

DWORD DeleteSharedCount(const std::string& file) {
  UniqueKey key;
  LONG e = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_SET_VALUE | RegistryView(), key.put());
  if (e == ERROR_SUCCESS) e = RegDeleteValueA(key.get(), file.c_str());
  return e == ERROR_FILE_NOT_FOUND ? 0 : DWORD(e);
}

void SelfRegister(const std::string& target, const std::string& written, const std::string& folder, bool inUse) {
  if (EqualsNoCase(ExtractFileExt(target), ".exe")) {
    if (inUse)
      RegisterAtNextLogon("", target);
    else
      RunServerRegistration(target, true);
    return;
  }
  const bool image64 = IsImage64(written);
  const std::string saved = BitnessMode();
  SetBitnessMode(image64 ? "x64" : "Win32");
  const std::string registrar = Registrar(image64);
  if (inUse)
    RegisterAtNextLogon(registrar, target);
  else
    RunAndWait(registrar, "\"" + target + "\" /s", folder);
  SetBitnessMode(saved);
}

// The names of the files in one folder, listed when a file of another folder is asked for.
class FolderFiles {
 public:
  bool Holds(const std::string& folder, const std::string& name) {
    if (folder != folder_) {
      folder_ = folder;
      names_.clear();
      WIN32_FIND_DATAA d;
      UniqueFind find(FindFirstFileA((folder + "*").c_str(), &d));
      if (find) do {
          if (!(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names_.insert(d.cFileName);
        } while (FindNextFileA(find.get(), &d));
    }
    if (names_.count(name)) return true;
    // letters outside A to Z fold as the file system folds them: it is asked
    for (char c : name)
      if (c & 0x80) return FileExists(folder + name);
    return false;
  }

 private:
  std::string folder_;
  std::unordered_set<std::string, NoCaseHash, NoCaseEqual> names_;
};

// A group's file: what the plan found, and how far it got.
struct Planned {
  std::string source, folder, file;
  bool existedBefore;
  PlannedCopy copy;
  CopyCheck check;
  bool entry = false;    // its "Delete File" entry is pending
  bool written = false;  // its copy is complete, not yet in place
  bool placed = false;   // it is in place
};

// The files of a group that are in the journal: their entries and temporary files.
class GroupEntries {
 public:
  GroupEntries(std::vector<Planned>& group, bool logged) : group_(group), first_(PendingUndoEntries().Size()) {
    TextList files, temporaries;
    for (Planned& g : group_) {
      if (logged) files.push_back(g.file);
      temporaries.push_back(g.copy.written);
    }
    AppendUndoEntries("Create File", files, temporaries);
    // a run without a log journals nothing: its files have no entries to take out
    const bool entries = PendingUndoEntries().Size() == first_ + files.size() && logged;
    for (Planned& g : group_) g.entry = entries;
  }
  // A file that is not written (or not put in place) keeps no entry.
  void Drop(size_t n) {
    if (!group_[n].entry) return;
    size_t index = first_;
    for (size_t k = 0; k < n; ++k) index += group_[k].entry ? 1 : 0;
    DropUndoEntryAt(index);
    group_[n].entry = false;
  }
  // The files from n on that are not in place are given up: entries out, copies deleted.
  void GiveUp(size_t n) {
    for (size_t k = group_.size(); k-- > n;) {
      Planned& g = group_[k];
      if (g.placed) continue;
      Drop(k);
      if (g.written) DeleteFileA(g.copy.written.c_str());
      g.written = false;
    }
  }

 private:
  std::vector<Planned>& group_;
  size_t first_;
};

bool Apply(TNativeThread& t, const TextList& f) {
  t.SetByteProgress(true);
  const std::string header = FieldAt(f, 0), target = FieldAt(f, 1);
  const bool readOnly = ToBool(FieldAt(f, 2)), hidden = ToBool(FieldAt(f, 3)), system = ToBool(FieldAt(f, 4));
  const bool required = ToBool(FieldAt(f, 5)), selfRegister = ToBool(FieldAt(f, 6)), shared = ToBool(FieldAt(f, 7));
  const bool permanent = ToBool(FieldAt(f, 8)), onlyIfAbsent = ToBool(FieldAt(f, 9));
  DWORD attributes = (readOnly ? FILE_ATTRIBUTE_READONLY : 0) | (hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                     (system ? FILE_ATTRIBUTE_SYSTEM : 0);
  const bool logged = !permanent && !shared;
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));

  // Files go in groups: the undo entries and temporary names of a group reach the disk in one
  // write before the first of its files is written (a wait for the disk per file would cost
  // more than the copy). Each file is written under its temporary name; once the group's
  // copies are complete (and flushed, where the volume allows it), each is renamed over its
  // target: a kill leaves the old file or the new one, never a part. The questions of the
  // overwrite policy come in the files' order all the same.
  const std::vector<PayloadFile> pairs = PayloadFilesOf(header);
  std::vector<Planned> group;
  size_t next = 0;
  // the folder the last file went to, known to exist: the files of a folder follow one
  // another, and a look at the disk per file costs more than its copy under Wine
  std::string madeFolder;
  // the files that folder held, listed once: under Wine every look for a name that is not
  // there reads the whole folder
  FolderFiles present;
  for (;;) {
    group.clear();
    if (logged && PendingUndoEntries().Size() >= kPendingLimit) FlushUndoLog(RunLogBase());
    std::set<std::string> temporaries;
    while (next < pairs.size() && group.size() < kGroupSize) {
      const PayloadFile& pair = pairs[next++];
      const std::string folder = IncludeTrailingBackslash(IncludeTrailingBackslash(target) + pair.second);
      const std::string source = data + pair.source;
      const std::string file = folder + ExtractFileName(source);
      if (!t.ReportApplyProgress(file, 0)) return false;
      const bool existedBefore = present.Holds(folder, ExtractFileName(source));
      if (onlyIfAbsent && existedBefore) continue;
      bool abort = false, proceed = true;
      if (existedBefore) t.ProcessOverwrite(source, file, abort, proceed);
      if (abort) return false;
      if (!proceed) {
        if (required) return false;
        continue;
      }
      // a folder to create logs an entry of its own: the group ends before it, so that the
      // log keeps the order of the changes
      if (folder != madeFolder) {
        if (!group.empty() && !FolderExists(folder)) {
          --next;
          break;
        }
        if (!t.EnsureFolder(folder)) return false;
        // a folder the error policy let go uncreated is asked for again with the next file
        if (FolderExists(folder)) madeFolder = folder;
      }
      if (existedBefore) BackUpFile(file);
      // two targets of a group never share a temporary name
      PlannedCopy copy = t.PrepareTarget(file, 0, existedBefore);
      for (unsigned attempt = 1; !temporaries.insert(ToUpperAZ(copy.written)).second; ++attempt)
        copy = t.PrepareTarget(file, attempt, existedBefore);
      group.push_back({source, folder, file, existedBefore, std::move(copy), DataFileCheck(pair.source)});
      // a file that registers itself or is shared writes further entries: it ends the group
      if (selfRegister || shared) break;
    }
    if (group.empty()) break;
    GroupEntries entries(group, logged);

    // Puts the complete copies up to `end` in place, with what follows for each file.
    auto place = [&](size_t end) -> bool {
      TextList written;
      for (size_t n = 0; n < end; ++n)
        if (group[n].written) written.push_back(group[n].copy.written);
      FlushVolumesOf(written);
      for (size_t n = 0; n < end; ++n) {
        Planned& g = group[n];
        if (!g.written) continue;
        RetryResult r = t.PlaceCopy(g.copy, g.file);
        g.written = false;
        if (r != RetryResult::Done) {
          if (r == RetryResult::Aborted || required) {
            entries.GiveUp(n);
            return false;
          }
          entries.Drop(n);
          continue;
        }
        g.placed = true;
        // the file the system holds now: the target, or the replacement that takes its place
        const std::string& at = g.copy.InUse() ? g.copy.written : g.file;
        if (selfRegister) {
          if (!t.ReportApplyProgress("regsvr32 " + g.file, 0)) return false;
          if (logged) AppendUndoEntry("Register File", g.file);
          SelfRegister(g.file, at, g.folder, g.copy.InUse());
          TraceItem("regsvr32 " + g.file, 10);
        }
        if (shared) {
          DWORD count = 0;
          count = SharedCount(g.file, count) ? count + 1 : (g.existedBefore ? 2 : 1);
          BackUpRegistryValue(HKEY_LOCAL_MACHINE, kSharedDlls, g.file);
          if (!permanent) AppendUndoEntry(selfRegister ? "Share Self Registering File" : "Share File", g.file);
          RetryResult w = t.Retry([&] { return WriteSharedCount(g.file, count); }, kSharedDllsText + g.file);
          if (w == RetryResult::Aborted) return false;
          if (w == RetryResult::Ignored && !permanent) DropLastUndoEntry();
          TraceItem("share " + g.file, 10);
          if (!t.ReportApplyProgress(kSharedDllsText + g.file, 0)) return false;
        }
        if (attributes != 0) {
          RetryResult a = t.Retry(
              [&]() -> DWORD {
                DWORD now = GetFileAttributesA(at.c_str());
                DWORD wanted = (now == INVALID_FILE_ATTRIBUTES ? 0 : now & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | attributes;
                return SetFileAttributesA(at.c_str(), wanted) ? 0 : GetLastError();
              },
              at);
          if (a == RetryResult::Aborted) {
            entries.GiveUp(n + 1);
            return false;
          }
          TraceItem("attributes " + g.file, 10);
        }
        TraceItem(g.file);
      }
      return true;
    };

    bool ok = true;
    for (size_t n = 0; n < group.size() && ok; ++n) {
      Planned& g = group[n];
      RetryResult r = t.CopyStep(g.source, g.copy, true, g.source + "\r->\r" + g.file, g.check);
      if (r == RetryResult::Done) {
        g.written = true;
        continue;
      }
      entries.Drop(n);
      // the record ends here: what was copied before still goes into place, as it would
      // have gone one by one
      if (r == RetryResult::Aborted || required) {
        entries.GiveUp(n + 1);
        ok = false;
        if (!place(n)) entries.GiveUp(0);
      }
    }
    if (ok) ok = place(group.size());
    if (!ok) entries.GiveUp(0);
    SettleTemporaryFiles();
    if (!ok) return false;
  }
  return true;
}

// Deletes a file now, at the next restart when it is in use, or moves it aside.
bool DeleteInstalledFile(TNativeThread& t, const std::string& file) {
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(file.c_str()) || !FileExists(file)) return true;
  bool moved = false;
  if (ClearExistingTarget(file, true, moved)) {
    DeleteAtRestart(file);
    NativeResult().restartRequired = true;
    return true;
  }
  if (moved || !FileExists(file)) return true;
  return t.Retry(
             [&]() -> DWORD {
               SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
               return (DeleteFileA(file.c_str()) || !FileExists(file)) ? 0 : GetLastError();
             },
             file) != RetryResult::Aborted;
}

bool Unshare(TNativeThread& t, const TextList& items, uint64_t weight, bool selfRegistering) {
  const std::string file = FieldAt(items, 0);
  if (!t.ReportApplyProgress(kSharedDllsText + file, weight) && !t.Rollback()) return false;
  DWORD count = 0;
  if (file.empty() || !SharedCount(file, count)) {
    TraceItem(file);
    return true;
  }
  count = count == 0 ? 9999 : count - 1;
  RetryResult r = t.Retry([&] { return count != 0 ? WriteSharedCount(file, count) : DeleteSharedCount(file); },
                          kSharedDllsText + file);
  if (r == RetryResult::Aborted) return false;
  if (count == 0) {
    if (selfRegistering) {
      t.ReportApplyProgress("unregsvr32 " + file, 0);
      UnregisterFile(file);
    }
    if (!DeleteInstalledFile(t, file)) return false;
  }
  TraceItem(file);
  return true;
}

}  // namespace

const ChangeKind kInstallFiles{"Install Files", true, Build, [](const TextList&) -> uint64_t { return 0; }, Apply};

bool UndoDeleteFile(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string file = FieldAt(items, 0);
  if (!file.empty() && !DeleteInstalledFile(t, file)) return false;
  TraceItem(file, 10);
  return t.ReportApplyProgress(file, weight) || t.Rollback();
}

bool UndoUnregisterFile(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string file = FieldAt(items, 0);
  if (!t.ReportApplyProgress("unregsvr32 " + file, weight) && !t.Rollback()) return false;
  if (FileExists(file)) UnregisterFile(file);
  TraceItem(file);
  return true;
}

bool UndoUnshareFile(TNativeThread& t, const TextList& items, uint64_t weight) {
  return Unshare(t, items, weight, false);
}

bool UndoUnshareSelfRegisteringFile(TNativeThread& t, const TextList& items, uint64_t weight) {
  return Unshare(t, items, weight, true);
}

}  // namespace vornik::kinds
