#include "engine/script/interpreter.h"

namespace vornik {

// The statement interpreter is not part of the engine yet: the script is not run.
void RunScript(const std::string&) {}

}  // namespace vornik
