// Joining a Windows image and the data appended to it: the engine and its payload, the
// archive library and the engine's message file.
#pragma once

#include <string>
#include <string_view>

namespace vornik {

// The image's bytes up to its image end, followed by the data. Data appended before is
// replaced. Throws std::runtime_error when the image is not a PE image.
std::string AppendPayload(std::string_view engine, std::string_view payload);

// True when the bytes begin with a well-formed Windows image (an engine, an archive library).
bool IsWindowsImage(std::string_view image);

}  // namespace vornik
