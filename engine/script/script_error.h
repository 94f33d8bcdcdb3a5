// The error a statement raises: the interpreter shows it as a runtime error of the script
// with the statement's source file and line, and ends the script.
#pragma once

#include <stdexcept>
#include <string>

namespace vornik {

class ScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vornik
