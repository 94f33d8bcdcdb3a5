// The interpreter: runs the compiled script from its first statement to its end.
#pragma once

#include <string>

namespace vornik {

// Runs the script held in GlobalLists(). Returns normally, or ends the process itself.
void RunScript(const std::string& msiPath);

}  // namespace vornik
