#include "engine/install/engine_cache.h"

#include <windows.h>

#include "engine/bootstrap/initialise.h"
#include "engine/common/file_ops.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/variables.h"

namespace vornik {

std::string MsiBaseName() {
  std::string name = ExtractFileName(Engine().MsiPath);
  std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

std::string EngineCacheFolder(bool allUsers) { return EngineCacheRoot(allUsers) + Engine().RevisionCode + "\\"; }

std::string WebMediaDataFolder() { return EngineCacheFolder(IsAdministrator()); }

std::string DataFileCacheFolder() {
  std::string name = Engine().RevisionCode;
  if (GlobalLists().mediaMode == 3) {
    std::string uninstall =
        UninstallEntryCommand({ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER});
    if (!uninstall.empty()) name = ExtractFileName(ExcludeTrailingBackslash(ExtractFilePath(uninstall)));
  }
  std::string perUser = EngineCacheRoot(false) + name + "\\";
  if (FileExists(perUser + MsiBaseName() + ".dat")) return perUser;
  return EngineCacheRoot(true) + name + "\\";
}

void RegisterInstallation(bool, bool) {}

// The engine cache is not written yet. What the run logged and did not flush goes into the
// undo log, and the run's backups are no longer needed.
void FinishEngineCache(bool) {
  if (!PendingUndoEntries().Empty()) FlushUndoLog(UndoLogBase());
  DiscardRunBackups();
}

void VersionNumbers(const std::string&, uint32_t& major, uint32_t& minor) { major = minor = 0; }

}  // namespace vornik
