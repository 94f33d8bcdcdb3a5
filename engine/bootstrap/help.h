// "/?" and "/help": the engine shows its switches and ends without running the script.
#pragma once

namespace vornik {

struct EngineState;

// Writes the switches to the console the engine was started from (its standard output when
// one was handed over, else the parent's console), or shows them in a message box when
// there is no console; nothing at all when silent. Returns the exit code, 0.
int ShowCommandLineHelp(const EngineState& engine);

}  // namespace vornik
