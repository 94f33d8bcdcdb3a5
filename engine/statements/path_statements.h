// "Get Temporary File" and "Convert Path".
#pragma once

#include <string>

namespace vornik {

void RegisterPathStatements();

// The short (8.3) form of a path, at most 259 characters; empty when the system has none
// (the path does not exist).
std::string ShortPathName(const std::string& path);
// The long form of a path, component by component, each in the letter case the file system
// stores; from the first component that does not exist on, the text stays as given (double
// quotes and one trailing backslash removed).
std::string LongPathName(const std::string& path);

}  // namespace vornik
