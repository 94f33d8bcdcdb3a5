// An error that ends the start-up with a given exit code (13, 14, 15, or 1603 for a damaged
// setup): its message is shown unless silent, the trace ends with the code and the message,
// and the support folder goes, so that the stop leaves nothing behind. Thrown by the start-up
// sequence (startup.cpp) and by the checks it calls (setup_integrity.cpp).
#pragma once

#include <string>

namespace vornik {

struct StartupStop {
  int exitCode;
  std::string message;
};

}  // namespace vornik
