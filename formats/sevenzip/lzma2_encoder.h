// LZMA2 in independently compressed blocks: every block starts with a dictionary reset, so
// that a decoder can start at any block while another decodes the one before. Blocks have a
// fixed size (the last may be shorter), which makes the output the same whatever number of
// threads compressed it. The LZMA codec is single-threaded: the blocks are what gives the
// writer its threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vornik::sevenzip {

struct Lzma2Settings {
  int level = 9;                  // LZMA level, 0 to 9
  uint32_t blockSize = 1u << 24;  // bytes of input per independent block; also the dictionary
};

// The coder's property byte for a dictionary of at least `dictionarySize` bytes.
uint8_t Lzma2PropertyByte(uint32_t dictionarySize);

// One block's chunks: a dictionary and state reset with properties first, then chunks that
// continue them; stored chunks where LZMA would not be smaller. No end marker.
std::string EncodeLzma2Block(const uint8_t* data, size_t size, const Lzma2Settings& settings);

// The end marker that follows the last block.
inline constexpr uint8_t kLzma2End = 0x00;

}  // namespace vornik::sevenzip
