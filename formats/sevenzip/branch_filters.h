// The filters 7-Zip puts in front of a compressor to make data compress better, on the
// decoding side: the branch converters of ARM, ARM Thumb, ARM64, IA-64, PowerPC, SPARC
// and RISC-V code (relative call targets were made absolute), and the byte swappers.
// Each converts data in place and returns how many leading bytes are final; the rest
// (fewer than kBranchLookahead bytes) must be passed again, followed by more data; at the
// stream's end it stays as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornik::sevenzip {

constexpr size_t kBranchLookahead = 16;

class BranchConverter {
 public:
  virtual ~BranchConverter() = default;
  virtual size_t Convert(uint8_t* data, size_t size) = 0;
};

// The decoding converter of a filter method (kMethodArm ...), starting at stream position
// `start` (the filter's optional property); nullptr for a method that is no such filter.
std::unique_ptr<BranchConverter> MakeBranchConverter(uint64_t methodId, uint32_t start);

}  // namespace vornik::sevenzip
