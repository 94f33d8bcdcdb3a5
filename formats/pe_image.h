// Image end of a PE module: the largest raw data offset + raw data size over the section
// table. Every byte of the file after it is appended data (the engine's payload, the archive
// library's message file).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornik {

// headers: the module's headers (file or mapped image; they are the same bytes).
// Empty when they are not a well-formed PE header.
std::optional<uint64_t> PeImageEnd(std::string_view headers);
// Size of the headers as the optional header records it, or 0 when malformed.
uint32_t PeSizeOfHeaders(std::string_view headers);

}  // namespace vornik
