// Engine initialisation before the first statement: verification, internal and predefined
// variables, detection of an installed product, single instance, resume entries, command
// headers, language, command-line values; and the per-statement refresh.
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

class Interpreter;

// False when the script must not run: a single-instance run already holds its marker, or
// the user cancelled the language question (the exit clean-up has run).
// Ends the process with exit code 314 when the script fails verification.
bool InitialiseEngine(Interpreter& interpreter, const std::string& msiPath);
// Detection of a previous installation ("BootStrap"); again after every accepted change of
// OVERRIDECACHE.
void DetectInstallation();
// The per-statement refresh: OVERRIDECACHE, DATE and TIME, LANGUAGE, UNINSTALLLINK and ENGINECACHE.
// `systemMayHaveChanged`: the statement before was not a script-only one, so registry keys and
// folders that the values are made of may have changed.
void RefreshPerStatement(bool systemMayHaveChanged);

}  // namespace vornik
