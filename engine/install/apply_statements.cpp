#include "engine/install/apply_statements.h"

#include <windows.h>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/registry.h"
#include "engine/install/change_list.h"
#include "engine/install/engine_cache.h"
#include "engine/install/installer_properties.h"
#include "engine/install/recording.h"
#include "engine/install/rollback.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/media/web_media.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

constexpr int kTextSetupCancelled = 116, kTextSourcesNotFound = 18;

bool LoggingExplicit() {
  const std::string logging = GetVariable("NATIVE_LOGGING");
  return !logging.empty() && !EqualsNoCase(logging, "FALSE");
}

// Step 3 of "Apply Changes": the installation source of a maintenance run. False when it
// cannot be found and the statement must answer "CANCEL".
bool LocateInstallationSource(bool patch, bool installFlag) {
  const std::string package = InstallSourceMarker();
  if (package.empty()) return true;
  std::string cache = ExtractFilePath(
      UninstallEntryCommand({ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER}));
  if (!Engine().MediaOverridePath.empty()) cache = IncludeTrailingBackslash(Engine().MediaOverridePath);
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  const int mode = GlobalLists().mediaMode;
  if (mode == 3 && !FileExists(cache + package) && FileExists(data + package)) cache = data;
  const bool present = FileExists((mode == 3 ? cache : data) + package);
  if (present || mode == 2 || (!patch && !installFlag)) return true;
  if (!ToBool(GetVariable("MAINTENANCE")) && !patch) return true;
  if (AcquireInstallSource()) return true;
  AssignVariable("LASTERROR", EngineText(kTextSourcesNotFound), patch ? "Apply Patch Action" : "Apply Changes Action");
  NoteSourcesNotFound(package);
  return false;
}

void SetResult(const std::string& param, const std::string& value, const std::string& origin) {
  if (param.empty()) return;
  const std::string name = PlainOrWrappedName(param);
  DefineFirst(name, origin);
  AssignVariable(name, value, origin);
}

// The undo log after a successful uninstall: the four files at an explicit NATIVE_LOGGING
// base (or, when its folder is that of NATIVE_OLDLOG, the folder with everything in it).
void RemoveExplicitLog() {
  const std::string logging = GetVariable("NATIVE_LOGGING");
  const std::string folder = ExtractFileDir(logging), oldFolder = ExtractFileDir(GetVariable("NATIVE_OLDLOG"));
  if (!EqualsNoCase(folder, oldFolder)) {
    for (const char* s : kUndoLogSuffixes) DeleteFileA((logging + s).c_str());
  } else {
    DeleteFolderTree(folder);
  }
}

// The log at the default base after a successful uninstall: the files go, and the folder
// when nothing else is left in it.
void RemoveDefaultLog() {
  const std::string base = UndoLogBase();
  for (const char* s : kUndoLogSuffixes) DeleteFileA((base + s).c_str());
  DeleteFileA(UndoJournalPath(base).c_str());
  RemoveDirectoryA(ExtractFileDir(base).c_str());
}

void ApplyStatement(const CompiledScript& s, int32_t i, bool patch) {
  const std::string origin = patch ? "Apply Patch Action" : "Apply Changes Action";
  const std::string resultParam = RawParameter(s, i, patch ? 1 : 2);
  const bool native = NativeMode();
  if (patch && native) {
    SetResult(resultParam, "ERROR", origin);
    return;
  }
  const bool installFlag = !patch && BoolParameter(s, i, 3), uninstallFlag = !patch && BoolParameter(s, i, 4);
  int32_t outcome = 1;
  std::string error;
  if ((!native || DelayedMode()) && !LocateInstallationSource(patch, installFlag)) {
    SetResult(resultParam, "CANCEL", origin);
    return;
  }
  if (!native) {
    // the offline media go into the data folder before the installer runs
    if (!FetchOfflineBlock()) return;
    InstallerRun run = CurrentInstallerRun();
    if (run) {
      outcome = run(s, i, patch, error);
    } else {
      outcome = -1;
      error = "Windows Installer mode is not available in this engine";
    }
  } else {
    NativeResult().lastError.clear();
    if (!(uninstallFlag && LoggingExplicit())) SpoolChange("UNPIN", nullptr, i, false);
    if (uninstallFlag && !LoggingExplicit()) error = MissingCacheError();
    if (!error.empty())
      outcome = -1;
    else if (uninstallFlag)
      outcome = SpoolChange("UNINSTALL", nullptr, i, false) ? NativeResult().outcome : 0;
    if (installFlag && DelayedMode()) {
      if (SpoolChange("DELAYEDINSTALL", nullptr, i, false)) {
        outcome = NativeResult().outcome;
      } else {
        outcome = 0;
        error = NativeResult().lastError;
        if (!EqualsNoCase(GetVariable("NATIVE_ROLLBACK"), "FALSE")) SpoolChange("ROLLBACK", nullptr, -1, false);
      }
    }
    if (error.empty()) error = NativeResult().lastError;
    if (error.empty() && outcome == 0) error = EngineText(kTextSetupCancelled);
    if (outcome == 1 && NativeResult().restartRequired) outcome = 2;
  }
  if (!error.empty()) AssignVariable("LASTERROR", error, origin);
  if (outcome == 2) NoteRunOutcome(kExitRestartRequired, "a restart is needed to complete the installation");
  if (outcome == 0 || outcome == -1)
    NoteRunOutcome(kExitFatalError,
                   std::string(uninstallFlag ? "the removal" : "the installation") + " did not complete: " + error);
  const char* value = outcome == -1 ? "ERROR" : outcome == 0 ? "CANCEL" : outcome == 1 ? "COMPLETE" : "REBOOT";
  SetResult(resultParam, value, origin);
  if (outcome == 2) AssignVariable("REBOOTCOMPUTER", "TRUE", origin);
  const bool succeeded = outcome == 1 || outcome == 2;
  if (native && uninstallFlag && LoggingExplicit()) {
    if (succeeded) RemoveExplicitLog();
    return;
  }
  if (native && succeeded) {
    if (uninstallFlag)
      RemoveDefaultLog();
    else if (!patch)
      CompleteNativeInstallation();
  }
  if (succeeded && !patch) RegisterInstallation(installFlag, uninstallFlag);
}

void ApplyChangesStatement(const CompiledScript& s, int32_t i) { ApplyStatement(s, i, false); }
void ApplyPatchStatement(const CompiledScript& s, int32_t i) { ApplyStatement(s, i, true); }

void InstallFilesStatement(const CompiledScript& s, int32_t i) {
  if (!NativeMode()) {
    PublishRecordingStatement(i, {});
    FetchStatementBlock(s, i);
    return;
  }
  const std::string header = RequiredCommandHeader(i);
  ChangePrefix().clear();
  ChangePrefix().push_back(header);
  // the statement's web media block, before anything is recorded
  if (!FetchStatementBlock(s, i)) return;
  RecordOrEnd("Install Files", s, i);
}

// Parameter n expanded, then as a path (the values recording statements publish).
std::string PathOfExpanded(const CompiledScript& s, int32_t i, int n) {
  return ExpandPathText(ExpandedParameter(s, i, n));
}

// The installer properties of each recording statement without prefix fields.
InstallerParameters WriteRegistryProperties(const CompiledScript& s, int32_t i) {
  InstallerParameters p;
  // each only when the raw text refers to a variable
  for (int n : {3, 4, 5})
    if (RawParameter(s, i, n).find('$') != std::string::npos) p.push_back({n - 2, PathOfExpanded(s, i, n)});
  return p;
}
InstallerParameters FolderProperties(const CompiledScript& s, int32_t i) {
  return {{1, ExpandPathText(RawParameter(s, i, 1))}};
}
InstallerParameters CopyLocalProperties(const CompiledScript& s, int32_t i) {
  return {{1, ExpandPathText(RawParameter(s, i, 1))}, {2, ExpandPathText(RawParameter(s, i, 3))}};
}
InstallerParameters EditIniProperties(const CompiledScript& s, int32_t i) {
  return {{1, PathOfExpanded(s, i, 1)},
          {2, PathOfExpanded(s, i, 4)},
          {3, PathOfExpanded(s, i, 5)},
          {4, PathOfExpanded(s, i, 6)}};
}
InstallerParameters SetEnvironmentProperties(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  return {{1, PathOfExpanded(s, i, 2)}};
}

using PropertiesOf = InstallerParameters (*)(const CompiledScript&, int32_t);

// A recording statement without prefix fields: in native mode its change goes to the
// installation engine (a change that fails or is cancelled ends the script); otherwise it is
// published to the installer package.
template <const char* Kind, PropertiesOf Properties>
void RecordingStatement(const CompiledScript& s, int32_t i) {
  if (!NativeMode()) {
    PublishRecordingStatement(i, Properties(s, i));
    return;
  }
  ChangePrefix().clear();
  RecordOrEnd(Kind, s, i);
}

constexpr char kWriteRegistry[] = "Write Registry", kCreateFolder[] = "Create Folder", kDeleteFiles[] = "Delete Files",
               kCopyLocal[] = "Copy/Move Local Files", kSetEnvironment[] = "Set Environment",
               kEditIni[] = "Edit INI File";

}  // namespace

void CompleteNativeInstallation() {
  SpoolChange("PIN", nullptr, -1, false);
  FlushUndoLog(UndoLogBase());
  MarkRunChangesFinal();
  // the run's backups stay until it ends: a later rollback in this run still needs them
}

void StartNativeRun() {
  ClearChangeList();
  ResetRunUndoState();
  DiscardRunBackups();
  RecoverUndoJournal(UndoLogBase());
}

void RegisterApplyStatements() {
  RegisterStatement("Install Files", InstallFilesStatement);
  RegisterStatement("Apply Changes", ApplyChangesStatement);
  RegisterStatement("Apply Patch", ApplyPatchStatement);
  RegisterStatement(kWriteRegistry, RecordingStatement<kWriteRegistry, WriteRegistryProperties>);
  RegisterStatement(kCreateFolder, RecordingStatement<kCreateFolder, FolderProperties>);
  RegisterStatement(kDeleteFiles, RecordingStatement<kDeleteFiles, FolderProperties>);
  RegisterStatement(kCopyLocal, RecordingStatement<kCopyLocal, CopyLocalProperties>);
  RegisterStatement(kSetEnvironment, RecordingStatement<kSetEnvironment, SetEnvironmentProperties>);
  RegisterStatement(kEditIni, RecordingStatement<kEditIni, EditIniProperties>);
}

}  // namespace vornik
