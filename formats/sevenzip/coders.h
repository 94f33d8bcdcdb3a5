// The decoders of a folder's coders. Each reads its packed side from one or more sources
// and hands out exactly `outSize` bytes (the size the archive records for its output); a
// source that ends early or holds damaged data raises ArchiveError kCorrupt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "formats/sevenzip/streams.h"

namespace vornik::sevenzip {

struct DecodeLimits {
  uint64_t maxDictionary = uint64_t(1) << 30;  // largest decoder window allocated
  uint64_t maxHeaderSize = uint64_t(1) << 28;  // largest (unpacked) archive header
  unsigned maxKeyRoundsPower = 24;             // AES key derivation: at most 2^this rounds
  // All decoding threads together: each needs its decoder's memory plus kMemoryPerThread;
  // fewer threads decode when more would not fit (one always does).
  uint64_t maxMemory = uint64_t(1) << 30;
};

using SourcePtr = std::unique_ptr<ByteSource>;

// A decoder's input that can be read again from any place: `open` gives a reader of `size`
// bytes from `offset` of it, safe to use on another thread; `size` is the input's whole size.
struct InputRange {
  std::function<SourcePtr(uint64_t offset, uint64_t size)> open;
  uint64_t size = 0;
  explicit operator bool() const { return bool(open); }
};
using AesKey = std::array<uint8_t, 32>;

SourcePtr MakeCopyDecoder(SourcePtr input, uint64_t outSize);
// LZMA: five property bytes. The window is the smaller of the dictionary and outSize.
SourcePtr MakeLzmaDecoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                          const DecodeLimits& limits);
// LZMA2: one property byte (the dictionary size). With more than one thread, the parts of
// the stream that begin with a dictionary reset are decoded at once; when the input can be
// reopened (`reopen`), each thread reads its part itself, of any size.
SourcePtr MakeLzma2Decoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                           const DecodeLimits& limits, unsigned threads = 1, InputRange reopen = {});
// The x86 branch converter (BCJ).
SourcePtr MakeBcjDecoder(SourcePtr input, uint64_t outSize);
// Delta (one property byte: the distance less one), the other branch converters (ARM,
// ARMT, ARM64, IA64, PPC, SPARC, RISCV: no property, or a four-byte start position) and
// Swap2/Swap4, by method id.
SourcePtr MakeFilterDecoder(uint64_t methodId, const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize);
// Deflate, or Deflate64 (64 KB window, longer matches).
SourcePtr MakeDeflateDecoder(SourcePtr input, uint64_t outSize, bool deflate64);
// BZip2. With more than one thread, blocks are decoded at once: the blocks' Huffman-coded
// data is read in turn, the inverse transforms run side by side.
SourcePtr MakeBzip2Decoder(SourcePtr input, uint64_t outSize, unsigned threads = 1);
// PPMd (var.H with 7z's range coder): five property bytes, the model order and its memory
// size (the decoder's memory, bounded by maxDictionary).
SourcePtr MakePpmdDecoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                          const DecodeLimits& limits);
// BCJ2: inputs are the main stream, the call stream, the jump stream and the range-coded
// selector stream, in that order.
SourcePtr MakeBcj2Decoder(std::vector<SourcePtr> inputs, uint64_t outSize);
// AES-256 in CBC mode; the input is a whole number of 16-byte blocks.
SourcePtr MakeAesDecoder(const AesKey& key, const std::array<uint8_t, 16>& iv, SourcePtr input, uint64_t outSize);

}  // namespace vornik::sevenzip
