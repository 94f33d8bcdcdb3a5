#include "engine/install/rollback.h"

namespace vornik {

// No change is recorded by the engine yet, so there is nothing to undo.
void RollbackIfEnabled() {}

}  // namespace vornik
