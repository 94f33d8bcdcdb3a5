#include "formats/sevenzip/branch_x86.h"

#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

inline bool IsMsByte(uint8_t b) { return b == 0 || b == 0xFF; }
const bool kMaskAllowed[8] = {true, true, true, false, true, false, false, false};
const unsigned kMaskBit[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

size_t X86BranchConverter::Convert(uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const uint32_t ip = ip_ + 5;
  uint32_t prevMask = prevMask_;
  size_t pos = 0;
  size_t prevPos = size_t(0) - 1;
  const uint8_t* limit = data + size - 4;
  for (;;) {
    const uint8_t* p = data + pos;
    while (p < limit && (*p & 0xFE) != 0xE8) ++p;
    pos = size_t(p - data);
    if (p >= limit) break;
    size_t gap = pos - prevPos;
    if (gap > 3) {
      prevMask = 0;
    } else {
      prevMask = (prevMask << (gap - 1)) & 7;
      if (prevMask != 0) {
        uint8_t b = p[4 - kMaskBit[prevMask]];
        if (!kMaskAllowed[prevMask] || IsMsByte(b)) {
          prevPos = pos;
          prevMask = ((prevMask << 1) & 7) | 1;
          ++pos;
          continue;
        }
      }
    }
    prevPos = pos;
    if (!IsMsByte(p[4])) {
      prevMask = ((prevMask << 1) & 7) | 1;
      ++pos;
      continue;
    }
    uint32_t src = uint32_t(p[4]) << 24 | uint32_t(p[3]) << 16 | uint32_t(p[2]) << 8 | p[1];
    uint32_t dest;
    for (;;) {
      dest = encoding_ ? src + (ip + uint32_t(pos)) : src - (ip + uint32_t(pos));
      if (prevMask == 0) break;
      unsigned index = kMaskBit[prevMask] * 8;
      if (!IsMsByte(uint8_t(dest >> (24 - index)))) break;
      src = dest ^ ((1u << (32 - index)) - 1);
    }
    uint8_t* q = data + pos;
    q[4] = uint8_t(~(((dest >> 24) & 1) - 1));
    q[3] = uint8_t(dest >> 16);
    q[2] = uint8_t(dest >> 8);
    q[1] = uint8_t(dest);
    pos += 5;
  }
  size_t gap = pos - prevPos;
  prevMask_ = gap > 3 ? 0 : (prevMask << (gap - 1)) & 7;
  ip_ += uint32_t(pos);
  return pos;
}

namespace {

// Decodes into the caller's buffer; the unfinished tail of one call (up to four bytes)
// is kept and put in front of the next. Reads smaller than kSmall go through `spill_`.
class BcjDecoder : public ByteSource {
 public:
  BcjDecoder(SourcePtr input, uint64_t outSize) : input_(std::move(input)), left_(outSize) {}

  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    size_t n;
    if (spillPos_ < spillLen_) {
      n = std::min(size, spillLen_ - spillPos_);
      std::memcpy(buf, spill_ + spillPos_, n);
      spillPos_ += n;
    } else if (size < kSmall) {
      spillLen_ = Fill(spill_, kSmall);
      n = std::min(size, spillLen_);
      std::memcpy(buf, spill_, n);
      spillPos_ = n;
    } else {
      n = Fill(buf, size);
    }
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the BCJ stream ends early");
    left_ -= n;
    return n;
  }

 private:
  static constexpr size_t kSmall = 64;

  // The kept tail plus fresh input into buf, converted; returns how many leading bytes are
  // final (all of them at the input's end) and keeps the rest.
  size_t Fill(uint8_t* buf, size_t size) {
    std::memcpy(buf, tail_, tailLen_);
    size_t have = tailLen_;
    while (!ended_ && have < size) {
      size_t n = input_->Read(buf + have, size - have);
      if (n == 0) {
        ended_ = true;
        break;
      }
      have += n;
      if (have >= 5) break;
    }
    size_t final = conv_.Convert(buf, have);
    if (ended_) final = have;
    tailLen_ = have - final;
    std::memcpy(tail_, buf + final, tailLen_);
    return final;
  }

  SourcePtr input_;
  X86BranchConverter conv_{false};
  uint64_t left_;
  uint8_t tail_[8];
  size_t tailLen_ = 0;
  bool ended_ = false;
  uint8_t spill_[kSmall];
  size_t spillLen_ = 0, spillPos_ = 0;
};

}  // namespace

SourcePtr MakeBcjDecoder(SourcePtr input, uint64_t outSize) {
  return std::make_unique<BcjDecoder>(std::move(input), outSize);
}

}  // namespace vornik::sevenzip
