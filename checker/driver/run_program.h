// Starting a Windows program from zelcheck's driver and reading its exit code whole (a Linux
// parent of Wine sees only the low 8 bits of a Windows program's code: 1603 reads as 67).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vornik::check {

// One argument quoted as the C runtime parses it back.
std::string QuotedArgument(const std::string& argument);
// The command line of a program and its arguments.
std::string CommandLine(const std::vector<std::string>& arguments);
// Starts the command line; NULL when it does not start. The caller closes the handle.
HANDLE StartProgram(const std::string& commandLine);

}  // namespace vornik::check
