// CRC-32 (the IEEE polynomial, reflected) as 7z archives store it for headers and files.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornik::sevenzip {

// Continues a CRC over more bytes: Crc32Update(0, ...) starts one.
uint32_t Crc32Update(uint32_t crc, const void* data, size_t size);
inline uint32_t Crc32(const void* data, size_t size) { return Crc32Update(0, data, size); }
// The table-driven computation alone (Crc32Update folds with carry-less multiplication
// where the processor has it); the tests compare the two.
uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t size);

}  // namespace vornik::sevenzip
