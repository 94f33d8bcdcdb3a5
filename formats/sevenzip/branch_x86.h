// The x86 branch converter (BCJ): relative CALL/JMP targets become absolute ones before
// compression, which makes executable code compress better, and back after decoding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornik::sevenzip {

class X86BranchConverter {
 public:
  explicit X86BranchConverter(bool encoding) : encoding_(encoding) {}
  // Converts data in place; returns how many leading bytes are final. The rest (at most
  // four bytes) must be passed again, followed by more data; at the stream's end it stays
  // as it is.
  size_t Convert(uint8_t* data, size_t size);

 private:
  bool encoding_;
  uint32_t ip_ = 0;  // stream position of data[0]
  uint32_t prevMask_ = 0;
};

}  // namespace vornik::sevenzip
