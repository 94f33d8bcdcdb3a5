// CRC-32 (the IEEE polynomial, reflected) as 7z archives store it for headers and files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornik::sevenzip {

// Continues a CRC over more bytes: Crc32Update(0, ...) starts one.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
inline uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }

}  // namespace vornik::sevenzip
