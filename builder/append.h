// Joining an engine executable and a payload into a runnable setup executable.
#pragma once

#include <string>
#include <string_view>

namespace vornik {

// The engine's bytes up to its image end, followed by the payload. An engine that already
// carries a payload loses it. Throws std::runtime_error when the engine is not a PE image.
std::string AppendPayload(std::string_view engine, std::string_view payload);

}  // namespace vornik
