// Special folders of the shell, with a trailing backslash; empty when the system has none.
#pragma once

#include <string>

namespace vornik {

// A CSIDL folder (SHGetFolderPath), trailing backslash added.
std::string ShellFolder(int csidl);
// The program files folder the 32-bit engine sees ("Program Files (x86)" on 64-bit Windows).
std::string ProgramFilesFolder();

}  // namespace vornik
