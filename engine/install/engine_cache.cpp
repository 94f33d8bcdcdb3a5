#include "engine/install/engine_cache.h"

#include "engine/bootstrap/initialise.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/media/web_media.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"

namespace vornik {

// The engine cache is not written yet. What the run logged and did not flush goes into the
// undo log, and the run's backups are no longer needed.
void FinishEngineCache(bool stateFileOnly) {
  // fetched web media blocks stay only when the setup caches its sources
  if (!stateFileOnly) RemoveFetchedBlocks(DataFileCacheFolder());
  if (!PendingUndoEntries().Empty()) FlushUndoLog(UndoLogBase());
  DiscardRunBackups();
}

std::string WebMediaDataFolder() {
  return EngineCacheRoot(ToBool(GetVariable("ALLUSERS"))) + Engine().RevisionCode + "\\";
}

}  // namespace vornik
