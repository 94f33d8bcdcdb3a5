// The engine's entry point: start-up, the hand-over to the interpreter, clean-up, exit code.
#pragma once

namespace vornik {

// Runs the whole engine once and returns the process exit code.
int RunEngine();

}  // namespace vornik
