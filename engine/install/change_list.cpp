/*
 * Holds the change list's process-wide state and spools each change. A record is either queued
 * with its weight for later, or run at once on a worker TNativeThread that the caller waits on
 * with cancellation and a watchdog. Maintenance runs first locate the installation source: from
 * DATADIR, from the data folder recorded in the previous state file, or from a folder the user
 * picks. A flag records whether changes were applied since the run began or was last marked final,
 * so that only a half-done run is rolled back; a rollback clears the flag and withdraws a
 * registration this run made.
 */
#include "engine/install/change_list.h"

#include <shlobj.h>
#include <windows.h>

#include <memory>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/install/change_kinds.h"
#include "engine/install/engine_cache.h"
#include "engine/install/native_thread.h"
#include "engine/install/rollback.h"
#include "engine/media/archive_library.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/worker.h"
#include "formats/comma_text.h"
#include "formats/file_table.h"

namespace vornik {

namespace {

constexpr int kTextSetupCancelled = 116, kTextLocateSources = 17, kTextSourcesNotFound = 18;

std::vector<ChangeRecord> g_queue;
uint64_t g_weightTotal = 0;
PinStep g_pinStep = nullptr;
InstallerRun g_installerRun = nullptr;
bool g_unfinishedChanges = false;  // applied since the run began or last completed

// Only these kinds need the installation source at hand, so only they trigger AcquireInstallSource
// in immediate mode.
bool IsInstallKind(const std::string& kind) {
  return kind == "Install Files" || kind == "Install Assembly" || kind == "Install Service" ||
         kind == "Install ODBC Driver";
}

// Any text other than FALSE, in any case, keeps rollback on, including an unset variable.
bool RollbackEnabled() { return !EqualsNoCase(GetVariable("NATIVE_ROLLBACK"), "FALSE"); }

}  // namespace

// The dialog repeats until the chosen folder holds the file, or until it is cancelled; a choice
// that is not a file-system path also shows the dialog again.
bool AskForSourceFolder(const std::string& file, std::string& folder) {
  if (Engine().Silent) return false;
  for (;;) {
    std::string prompt = EngineText(kTextLocateSources);
    BROWSEINFOA info{};
    info.lpszTitle = prompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
    if (!chosen) return false;
    char path[MAX_PATH] = {};
    bool ok = SHGetPathFromIDListA(chosen, path);
    // The shell's item list is freed before the path is tested, so each pass of the loop releases
    // its own.
    CoTaskMemFree(chosen);
    if (!ok) continue;
    std::string dir = IncludeTrailingBackslash(path);
    if (FileExists(dir + file)) {
      folder = dir;
      return true;
    }
    if (FileExists(dir + "data\\" + file)) {
      folder = dir + "data\\";
      return true;
    }
  }
}

void NoteSourcesNotFound(const std::string& marker) {
  // A silent run never asked anyone, so a missing source is fatal there; otherwise a person closed
  // the dialog, which counts as a cancel.
  if (Engine().Silent)
    NoteRunOutcome(kExitFatalError, "the setup's sources were not found (" + marker + " is missing from " +
                                        IncludeTrailingBackslash(GetVariable("DATADIR")) + ")");
  else
    NoteRunOutcome(kExitUserCancelled, "the user cancelled the search for the setup's sources");
}

TextList& ChangePrefix() {
  static TextList prefix;
  return prefix;
}

const std::vector<ChangeRecord>& ChangeListQueue() { return g_queue; }
uint64_t ChangeWeightTotal() { return g_weightTotal; }

void ClearChangeList() {
  g_queue.clear();
  g_weightTotal = 0;
  // The prefix and the last thread outcome are reset too, so nothing left from an earlier run
  // reaches the first record.
  ChangePrefix().clear();
  NativeResult() = NativeOutcome();
  g_unfinishedChanges = false;
}

NativeOutcome& NativeResult() {
  static NativeOutcome result;
  return result;
}

void SetPinStep(PinStep step) { g_pinStep = step; }
void SetInstallerRun(InstallerRun run) { g_installerRun = run; }
InstallerRun CurrentInstallerRun() { return g_installerRun; }

// Only the exact text TRUE, compared without case, turns either mode on.
bool NativeMode() { return EqualsNoCase(GetVariable("NATIVE_ENGINE"), "TRUE"); }
bool DelayedMode() { return EqualsNoCase(GetVariable("DELAYUNTIL_APPLYCHANGES"), "TRUE"); }

std::string CommandHeaderOf(int32_t index) { return CommandHeaderOf(GlobalLists().commandHeaders, index); }

std::string InstallSourceMarker() {
  if (!NativeMode()) return ExtractFileName(Engine().MsiPath);
  const HashedList& table = GlobalLists().payloadFiles;
  // The table holds name/header pairs, and a trailing odd item is ignored. For example, with {"a",
  // kNewHeader, "b.cab", "x"} the marker is b.cab.
  for (size_t k = 0; k + 1 < table.size(); k += 2)
    if (table[k + 1] != kNewHeader) return table[k];
  return std::string();
}

namespace {

// DATADIR and the media folder move together, so that later copies read from the source that was
// found.
void UseSourceFolder(const std::string& folder) {
  AssignVariable("DATADIR", folder, "Native Engine Source Acquisition");
  Engine().MediaFolder = folder;
}

// The data folder of a single-file setup, unpacked from the archive the program carries into
// this run's support folder (removed with it when the run ends); empty when it cannot be. The
// files are checked against the payload's checksum record when they are copied, as any
// source is.
std::string UnpackSingleFileData(const std::string& program) {
  const std::string target = Engine().SupportFolder + "sources\\";
  const TextList names{"data"};
  std::string error;
  // Without a support folder there is nowhere to unpack into, so that case fails the same way a
  // failed extraction does.
  if (Engine().SupportFolder.empty() || !ExtractArchiveFiles(program, "", target, {}, &names, true, false, error)) {
    WriteTrace("The setup's data cannot be unpacked from " + program + ": " + error);
    return std::string();
  }
  return target + "data\\";
}

// Native mode: when the data folder recorded in the previous run's state file holds `marker`
// (the engine runs from its cache, which carries no data), it becomes the data folder and the
// media folder of this run. A recorded single-file setup (a file, not a folder) gives its data
// folder unpacked.
bool AdoptRecordedDataFolder(const std::string& marker) {
  const std::string recorded = Components().DataFolder();
  if (!NativeMode() || recorded.empty()) return false;
  std::string folder = IncludeTrailingBackslash(recorded);
  // A recorded path that exists as a file rather than a folder is the single-file program, and its
  // data is unpacked.
  if (!FolderExists(folder) && FileExists(recorded)) folder = UnpackSingleFileData(recorded);
  if (folder.empty() || !FileExists(folder + marker)) return false;
  UseSourceFolder(folder);
  return true;
}

}  // namespace

bool AcquireInstallSource() {
  const std::string marker = InstallSourceMarker();
  std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  // No marker means no source is needed; a marker already present in DATADIR means the current
  // source is good.
  if (marker.empty() || FileExists(data + marker)) return true;
  // Only maintenance runs go looking; other runs, and media mode 2, keep whatever DATADIR holds.
  if (!ToBool(GetVariable("MAINTENANCE")) || GlobalLists().mediaMode == 2) return true;
  if (AdoptRecordedDataFolder(marker)) return true;
  std::string folder;
  if (AskForSourceFolder(marker, folder)) {
    UseSourceFolder(folder);
    return true;
  }
  // The false return makes RecordChange report the change as cancelled, and the script ends.
  AssignVariable("LASTERROR", EngineText(kTextSourcesNotFound), "Native Engine Source Acquisition");
  NoteSourcesNotFound(marker);
  return false;
}

std::string BuildChangeRecord(const std::string& kind, const CompiledScript* script, int32_t index) {
  const ChangeKind* k = FindChangeKind(kind);
  // Unknown kinds and the request names, which come without a script, give an empty record.
  if (!k || !script) return std::string();
  TextList fields;
  if (k->prefix) fields = ChangePrefix();
  k->build(*script, index, fields);
  return ToCommaText(fields, CommaRules::Records);
}

bool RecordChange(const std::string& kind, const CompiledScript& script, int32_t index) {
  // In delayed mode the source is not checked here, because the change only waits in the queue.
  const bool delayed = DelayedMode();
  if (!delayed && IsInstallKind(kind) && !AcquireInstallSource()) return false;
  bool ok = SpoolChange(kind, &script, index, delayed);
  // A change that failed or was cancelled rolls back what was applied so far, unless rollback is
  // off; the false still reaches the caller.
  if (!ok && RollbackEnabled()) SpoolChange("ROLLBACK", nullptr, -1, false);
  return ok;
}

bool SpoolChange(const std::string& kind, const CompiledScript* script, int32_t index, bool postpone) {
  // Pin steps go straight to the seam and never reach a thread or the queue; with no seam set they
  // do nothing but still succeed.
  if (kind == "PIN" || kind == "UNPIN") {
    if (g_pinStep) g_pinStep(kind == "PIN");
    return true;
  }
  NativeOutcome& result = NativeResult();
  result.lastError.clear();
  if (postpone) {
    ChangeRecord r{kind, index + 1, BuildChangeRecord(kind, script, index), BitnessMode()};
    if (const ChangeKind* k = FindChangeKind(kind)) {
      SystemViewScope view;  // the weight of local files is measured in the system view
      // The weight is measured on the fields parsed back from the comma text, which is the same
      // form the apply will see.
      g_weightTotal += k->weight(FromCommaText(r.fields));
    }
    g_queue.push_back(std::move(r));
    return true;
  }

  const char* kSpooler = "Native Spooler";
  bool restoreCancel = false;
  // Otherwise a rollback started after a cancel would see the cancel flag and stop. The flag is
  // lowered for the rollback and raised again afterwards.
  if (kind == "ROLLBACK" && ToBool(GetVariable("VESK_IsCancelled"))) {
    AssignVariable("VESK_IsCancelled", "FALSE", kSpooler);  // a rollback must not stop itself
    restoreCancel = true;
  }
  Engine().ProgressRefreshActive = true;
  // The worker's lambda holds its own reference to the thread object.
  auto thread = std::make_shared<TNativeThread>(kind, index + 1, BuildChangeRecord(kind, script, index));
  TWorkerThread worker([thread](const TWorkerThread& self) { thread->Execute(self); });
  if (worker.Start()) {
    CancellableWait(worker, true, true, WatchdogTimer::spool);
    if (!worker.Finished()) result.outcome = 0;  // given up by the watchdog
  } else {
    result.outcome = -1;
    result.lastError = "The installation thread could not be started";
  }
  // Only -1, meaning an exception or no thread, is reported here as fatal.
  if (result.outcome == -1) NoteRunOutcome(kExitFatalError, "the installation failed: " + result.lastError);
  bool ok = true;
  // A cancel ends the script only when ABORTONERROR is set. Otherwise ABORTEDONERROR is set, so
  // later cancels skip the message box and the spooler carries on.
  if (ToBool(GetVariable("VESK_IsCancelled"))) {
    if (kind != "ROLLBACK") NoteRunOutcome(kExitUserCancelled, "the installation was cancelled");
    if (!ToBool(GetVariable("ABORTEDONERROR")) && kind != "ROLLBACK" && !Engine().Silent)
      MessageBoxA(nullptr, EngineText(kTextSetupCancelled).c_str(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
    if (ToBool(GetVariable("ABORTONERROR")))
      ok = false;
    else
      AssignVariable("ABORTEDONERROR", "TRUE", "Cancel at Native Engine Time");
  }
  if (restoreCancel) AssignVariable("VESK_IsCancelled", "TRUE", kSpooler);
  // After a rollback nothing is left unfinished, and any cache registration this run made is
  // withdrawn. An uninstall never marks changes as unfinished.
  if (kind == "ROLLBACK") {
    g_unfinishedChanges = false;
    WithdrawRegistrationAfterRollback();
  } else if (kind != "UNINSTALL")
    g_unfinishedChanges = true;
  Engine().ProgressRefreshActive = false;
  return ok;
}

void RollbackIfEnabled() {
  if (NativeMode() && RollbackEnabled()) SpoolChange("ROLLBACK", nullptr, -1, false);
}

// Handles a cancel seen during a wait outside the spooler, with the same rules. With ABORTONERROR
// it also rolls back, ends the running script and returns false.
bool AnswerCancelledWait(const char* origin) {
  NoteRunOutcome(kExitUserCancelled, std::string("the setup was cancelled (") + origin + ")");
  if (!ToBool(GetVariable("ABORTEDONERROR")) && !Engine().Silent) {
    SetTaskbarAlert(true, true, false);
    MessageBoxA(nullptr, EngineText(kTextSetupCancelled).c_str(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
    SetTaskbarAlert(false, false, false);
  }
  if (ToBool(GetVariable("ABORTONERROR"))) {
    RollbackIfEnabled();
    if (Interpreter* in = CurrentInterpreter()) in->EndScript();
    return false;
  }
  AssignVariable("ABORTEDONERROR", "TRUE", origin);
  return true;
}

// Rolls back only when changes were applied and the flag has not been cleared since, either by a
// rollback or by MarkRunChangesFinal.
void RollbackUnfinishedRun() {
  if (g_unfinishedChanges) RollbackIfEnabled();
}

void MarkRunChangesFinal() { g_unfinishedChanges = false; }

}  // namespace vornik
