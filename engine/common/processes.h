// Starting programs and working with running processes: the shell start every program
// statement shares, the quoting of command-line parts, privileges of the engine's token.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/common/handles.h"

namespace vornik {

// One part of a command line as the C runtime's argument parser reads it back: unchanged
// when it needs no quotes, else in double quotes with inner quotes and the backslashes
// before them escaped.
std::string QuoteArgument(const std::string& part);

// Opens a program through the shell with the verb "open", then once more with the default
// verb, without error dialogs; `folder` is the working folder (none when empty). True when
// it started; `process` receives the process handle when the shell gave one.
bool ShellStartProgram(const std::string& program, const std::string& arguments, const std::string& folder, int show,
                       UniqueHandle& process);

// Enables a privilege of the engine's own token ("SeDebugPrivilege"); false when it could
// not be enabled.
bool EnablePrivilege(const char* name);

// The running processes whose program file name equals `name`, ignoring the case of A to Z
// (a path never matches), in snapshot order.
std::vector<DWORD> ProcessesNamed(const std::string& name);

}  // namespace vornik
