// An error that ends the start-up with a given exit code: its message is shown unless
// silent. Thrown by the start-up sequence and by the checks it calls.
#pragma once

#include <string>

namespace vornik {

struct StartupStop {
  int exitCode;
  std::string message;
};

}  // namespace vornik
