// RUNAPP and the launch box of the Finish page. Left as the engine sets it ("TRUE", a
// Boolean as older setups used it) RUNAPP names no program: the launch box (a check box with
// Tag 1) stays hidden and nothing is started. Set to a program, the box appears, its state
// kept in the variable its Hint names, and leaving the page with Next while it is checked
// starts the program as the user of the desktop (never in a silent run, which shows no page).
#pragma once

#include <string>

namespace vornik {

struct RunAppCommand {
  std::string program, arguments;
};

// The program a RUNAPP value names: a path (blanks allowed), or a quoted path followed by
// the program's arguments. None (false) for an empty text and the Boolean texts TRUE, FALSE
// (any case), -1 and 0.
bool ParseRunApp(const std::string& value, RunAppCommand& command);
// The same for RUNAPP as it is now, its variable references expanded.
bool RunAppProgram(RunAppCommand& command);
// Starts the program as the desktop's user (engine/common/desktop_start.h) and writes the
// trace line "    <RunApp>how: program arguments</RunApp>"; true when it started. Nothing in a
// silent run.
bool StartRunApp(const RunAppCommand& command);

}  // namespace vornik
