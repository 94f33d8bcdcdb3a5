#include "engine/install/engine_cache.h"

namespace vornik {

// The engine cache is not written yet: a run leaves nothing behind.
void FinishEngineCache(bool) {}

}  // namespace vornik
