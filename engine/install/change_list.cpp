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
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/variables.h"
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

bool IsInstallKind(const std::string& kind) {
  return kind == "Install Files" || kind == "Install Assembly" || kind == "Install Service" ||
         kind == "Install ODBC Driver";
}

bool RollbackEnabled() { return !EqualsNoCase(GetVariable("NATIVE_ROLLBACK"), "FALSE"); }

// The folder-selection dialog of a missing installation source; a silent run counts as
// cancelled. The chosen folder, or its "data\" subfolder, must hold `file`.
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

}  // namespace

TextList& ChangePrefix() {
  static TextList prefix;
  return prefix;
}

const std::vector<ChangeRecord>& ChangeListQueue() { return g_queue; }
uint64_t ChangeWeightTotal() { return g_weightTotal; }

void ClearChangeList() {
  g_queue.clear();
  g_weightTotal = 0;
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

bool NativeMode() { return EqualsNoCase(GetVariable("NATIVE_ENGINE"), "TRUE"); }
bool DelayedMode() { return EqualsNoCase(GetVariable("DELAYUNTIL_APPLYCHANGES"), "TRUE"); }

std::string CommandHeaderOf(int32_t index) { return CommandHeaderOf(GlobalLists().commandHeaders, index); }

bool AcquireInstallSource() {
  const std::string package = ExtractFileName(Engine().MsiPath);
  std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  if (package.empty() || FileExists(data + package)) return true;
  if (!ToBool(GetVariable("MAINTENANCE")) || GlobalLists().mediaMode == 2) return true;
  std::string folder;
  if (AskForSourceFolder(package, folder)) {
    AssignVariable("DATADIR", folder, "Native Engine Source Acquisition");
    Engine().MediaFolder = folder;
    return true;
  }
  AssignVariable("LASTERROR", EngineText(kTextSourcesNotFound), "Native Engine Source Acquisition");
  return false;
}

std::string BuildChangeRecord(const std::string& kind, const CompiledScript* script, int32_t index) {
  const ChangeKind* k = FindChangeKind(kind);
  if (!k || !script) return std::string();
  TextList fields;
  if (k->prefix) fields = ChangePrefix();
  k->build(*script, index, fields);
  return ToCommaText(fields, CommaRules::Records);
}

bool RecordChange(const std::string& kind, const CompiledScript& script, int32_t index) {
  const bool delayed = DelayedMode();
  if (!delayed && IsInstallKind(kind) && !AcquireInstallSource()) return false;
  bool ok = SpoolChange(kind, &script, index, delayed);
  if (!ok && RollbackEnabled()) SpoolChange("ROLLBACK", nullptr, -1, false);
  return ok;
}

bool SpoolChange(const std::string& kind, const CompiledScript* script, int32_t index, bool postpone) {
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
      g_weightTotal += k->weight(FromCommaText(r.fields));
    }
    g_queue.push_back(std::move(r));
    return true;
  }

  const char* kSpooler = "Native Spooler";
  bool restoreCancel = false;
  if (kind == "ROLLBACK" && ToBool(GetVariable("VESK_IsCancelled"))) {
    AssignVariable("VESK_IsCancelled", "FALSE", kSpooler);  // a rollback must not stop itself
    restoreCancel = true;
  }
  Engine().ProgressRefreshActive = true;
  auto thread = std::make_shared<TNativeThread>(kind, index + 1, BuildChangeRecord(kind, script, index));
  TWorkerThread worker([thread](const TWorkerThread& self) { thread->Execute(self); });
  if (worker.Start()) {
    CancellableWait(worker, true);
    if (!worker.Finished()) result.outcome = 0;  // given up by the watchdog
  } else {
    result.outcome = -1;
    result.lastError = "The installation thread could not be started";
  }
  bool ok = true;
  if (ToBool(GetVariable("VESK_IsCancelled"))) {
    if (!ToBool(GetVariable("ABORTEDONERROR")) && kind != "ROLLBACK" && !Engine().Silent)
      MessageBoxA(nullptr, EngineText(kTextSetupCancelled).c_str(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
    if (ToBool(GetVariable("ABORTONERROR")))
      ok = false;
    else
      AssignVariable("ABORTEDONERROR", "TRUE", "Cancel at Native Engine Time");
  }
  if (restoreCancel) AssignVariable("VESK_IsCancelled", "TRUE", kSpooler);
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

void RollbackUnfinishedRun() {
  if (g_unfinishedChanges) RollbackIfEnabled();
}

void MarkRunChangesFinal() { g_unfinishedChanges = false; }

}  // namespace vornik
