// The author's signing command (zelbuild --sign "COMMAND"), run on every program zelbuild
// writes: the engine with its payload and the single file with its archive. "{file}" in the
// command stands for the program's path; the command signs the file in place (osslsigncode
// writes a new file, which the command renames over the old one; signtool signs in place).
#pragma once

#include <string>

namespace vornik {

// The command with every "{file}" replaced by `path`. Throws std::invalid_argument when the
// command does not name {file}.
std::string SigningCommandFor(const std::string& command, const std::string& path);

// Runs the command through the system's shell and checks that the program is still a Windows
// image that holds all it held before, followed by a certificate table. Throws
// std::runtime_error naming the command's exit status otherwise.
void SignProgram(const std::string& command, const std::string& path);

}  // namespace vornik
