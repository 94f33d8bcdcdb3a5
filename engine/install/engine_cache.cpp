#include "engine/install/engine_cache.h"

#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"

namespace vornik {

// The engine cache is not written yet. What the run logged and did not flush goes into the
// undo log, and the run's backups are no longer needed.
void FinishEngineCache(bool) {
  if (!PendingUndoEntries().Empty()) FlushUndoLog(UndoLogBase());
  DiscardRunBackups();
}

}  // namespace vornik
