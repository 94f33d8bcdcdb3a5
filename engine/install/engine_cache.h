// The engine cache at the end of a run.
#pragma once

#include <string>

namespace vornik {

// After the interpreter returns: the web-media clean-up and the state file of the
// data-file cache folder. `stateFileOnly`: the second step alone (the removable-media exit).
void FinishEngineCache(bool stateFileOnly = false);

// The data folder of a web-media setup: the engine cache folder of the product for the
// current ALLUSERS (trailing backslash). Computed again on every call.
std::string WebMediaDataFolder();

}  // namespace vornik
