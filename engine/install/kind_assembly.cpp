// "Install Assembly": the assemblies of a command header copied into a target folder (undone
// by "Delete File"), or installed into the .NET global assembly cache with the setup's install
// reference (undone by "Remove Assembly").
#include <windows.h>

#include "engine/common/assembly_cache.h"
#include "engine/common/file_ops.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/payload_files.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik::kinds {

namespace {

uint64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return 0;
  return (uint64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// Into the folder: the overwrite policy, a "Create File" entry and the copy step.
bool CopyAssembly(TNativeThread& t, const std::string& source, const std::string& folder, const std::string& target,
                  std::string_view relative) {
  if (!t.ReportApplyProgress(target, 0)) return false;
  const bool existed = FileExists(target);
  if (existed) {
    bool abort = false, proceed = true;
    t.ProcessOverwrite(source, target, abort, proceed);
    if (abort) return false;
    if (!proceed) return true;
  }
  if (!t.EnsureFolder(folder)) return false;
  if (existed) BackUpFile(target);
  const PlannedCopy copy = t.PrepareTarget(target);
  AppendUndoEntries("Create File", {target}, {copy.written});
  RetryResult r = t.CopyIntoPlace(source, copy, true, source + "\r->\r" + target, DataFileCheck(relative));
  SettleTemporaryFiles();
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    DropLastUndoEntry();
    return true;
  }
  TraceItem(target);
  return true;
}

bool Apply(TNativeThread& t, const TextList& f) {
  t.SetByteProgress(true);
  const std::string header = FieldAt(f, 0), folder = IncludeTrailingBackslash(FieldAt(f, 1));
  const bool global = ToBool(FieldAt(f, 2));
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  const bool force = EqualsNoCase(GetVariable("NATIVE_OVERWRITE_OLDER"), "TRUE");
  for (const PayloadFile& pair : PayloadFilesOf(header)) {
    const std::string source = data + std::string(pair.source), name = ExtractFileName(source);
    if (!global) {
      if (!CopyAssembly(t, source, folder, folder + name, pair.source)) return false;
      continue;
    }
    if (!t.ReportApplyProgress("GAC: " + name, 0)) return false;
    if (!t.ReportApplyProgress("GAC: " + name, FileSize(source))) return false;
    // a failed install is skipped silently (no framework, an assembly without a strong name)
    TAssemblyCacheInfo cache;
    if (FAILED(cache.Install(source, force, GetVariable("PRODUCTCODE")))) continue;
    AppendUndoEntry("Install Assembly", std::string(pair.second));
    TraceItem("GAC: " + name);
  }
  return true;
}

}  // namespace

const ChangeKind kInstallAssembly{"Install Assembly", true,
                                  [](const CompiledScript& s, int32_t i, TextList& f) {
                                    f.push_back(ExpandPathText(RawParameter(s, i, 3)));
                                    f.push_back(RawParameter(s, i, 2));
                                  },
                                  [](const TextList&) -> uint64_t { return 0; }, Apply};

bool UndoRemoveAssembly(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string name = FieldAt(items, 0);
  TAssemblyCacheInfo cache;
  // not retried: an assembly the cache does not hold (or no framework) is left
  if (!name.empty() && SUCCEEDED(cache.Uninstall(name, GetVariable("PRODUCTCODE")))) TraceItem("GAC: " + name);
  return t.ReportApplyProgress("GAC: " + name, weight) || t.Rollback();
}

}  // namespace vornik::kinds
