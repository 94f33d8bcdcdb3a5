// The engine cache at the end of a run.
#pragma once

namespace vornik {

// After the interpreter returns: the web-media clean-up and the state file of the
// data-file cache folder. `stateFileOnly`: the second step alone (the removable-media exit).
void FinishEngineCache(bool stateFileOnly = false);

}  // namespace vornik
