// BCJ2: x86 CALL and JMP targets travel in streams of their own (big-endian absolute
// addresses); a range-coded selector says, for each E8/E9/Jcc opcode of the main stream,
// whether its target was taken out.
#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// Every fault in the four streams is reported as kCorrupt.
[[noreturn]] void Damaged() { Fail(ErrorKind::kCorrupt, "Damaged data: BCJ2 stream"); }

uint32_t NextBigEndian32(BufferedSource& in) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | in.Next();
  return v;
}

constexpr size_t kInputSize = size_t(1) << 16;

// True for E8 and E9, and for the second byte of a two-byte conditional jump: 0F 85 matches.
inline bool IsJump(uint8_t prev, uint8_t b) { return (b & 0xFE) == 0xE8 || (prev == 0x0F && (b & 0xF0) == 0x80); }

// The inputs are, in order, the main stream, CALL targets, JMP targets and the range-coded
// selector bits.
class Bcj2Decoder : public ByteSource {
 public:
  Bcj2Decoder(std::vector<SourcePtr> inputs, uint64_t outSize)
      : main_(std::move(inputs[0]), kInputSize), call_(std::move(inputs[1]), kInputSize),
        jump_(std::move(inputs[2]), kInputSize), rc_(std::move(inputs[3]), kInputSize), left_(outSize) {
    std::fill(std::begin(probs_), std::end(probs_), uint16_t(kBitModelTotal >> 1));
  }

  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    size_t out = 0;
    while (out < size && pendingPos_ < pendingLen_) buf[out++] = pending_[pendingPos_++];
    while (out < size) {
      // copy plain bytes up to and including the next branch opcode
      if (!main_.Fill()) Damaged();
      const uint8_t* p = main_.Data();
      size_t n = std::min(main_.Available(), size - out);
      size_t i = 0;
      uint8_t prev = prev_;
      bool found = false;
      for (; i < n; ++i) {
        uint8_t b = p[i];
        buf[out + i] = b;
        if (IsJump(prev, b)) {
          found = true;
          ++i;
          break;
        }
        prev = b;
      }
      main_.Skip(i);
      out += i;
      pos_ += uint32_t(i);
      if (!found) {
        prev_ = prev;
        continue;
      }
      uint8_t b = buf[out - 1];
      // An opcode at the very end of the output has no selector bit and no address after it.
      if (out == left_) {  // the stream ends with the opcode: no selector bit follows
        prev_ = b;
        break;
      }
      // E8 selectors use one probability per preceding byte; all E9 share entry 256 and all
      // conditional jumps share entry 257.
      uint16_t* prob = b == 0xE8 ? &probs_[prev] : b == 0xE9 ? &probs_[256] : &probs_[257];
      if (!DecodeBit(prob)) {
        prev_ = b;
        continue;
      }
      // Turns the stored absolute address back into one relative to the next instruction. Example:
      // pos_ 0x100 after the opcode and a stored 0x1000 give 0x1000 - 0x104 = 0xEFC, written as FC
      // 0E 00 00.
      uint32_t dest = NextBigEndian32(b == 0xE8 ? call_ : jump_) - (pos_ + 4);
      pos_ += 4;
      // The address's top byte becomes the previous byte for the next opcode's check.
      prev_ = uint8_t(dest >> 24);
      pendingLen_ = 4;
      pendingPos_ = 0;
      for (int k = 0; k < 4; ++k) pending_[k] = uint8_t(dest >> (8 * k));
      while (out < size && pendingPos_ < pendingLen_) buf[out++] = pending_[pendingPos_++];
    }
    left_ -= out;
    return out;
  }

 private:
  static constexpr uint32_t kBitModelTotal = 1u << 11;

  // An adaptive binary range decoder: 11-bit probabilities move by 1/32 toward each decoded bit.
  // The first call loads five bytes, and the range is renormalized one byte at a time while it is
  // below 2^24.
  bool DecodeBit(uint16_t* prob) {
    if (!rcStarted_) {
      for (int i = 0; i < 5; ++i) code_ = code_ << 8 | rc_.Next();
      range_ = 0xFFFFFFFFu;
      rcStarted_ = true;
    }
    uint32_t bound = (range_ >> 11) * *prob;
    bool bit;
    if (code_ < bound) {
      range_ = bound;
      *prob = uint16_t(*prob + ((kBitModelTotal - *prob) >> 5));
      bit = false;
    } else {
      range_ -= bound;
      code_ -= bound;
      *prob = uint16_t(*prob - (*prob >> 5));
      bit = true;
    }
    if (range_ < (1u << 24)) {
      range_ <<= 8;
      code_ = code_ << 8 | rc_.Next();
    }
    return bit;
  }

  BufferedSource main_, call_, jump_, rc_;
  uint64_t left_;
  uint16_t probs_[258];
  uint32_t range_ = 0, code_ = 0;
  bool rcStarted_ = false;
  uint32_t pos_ = 0;  // output position (32-bit, as the addresses are)
  uint8_t prev_ = 0;
  uint8_t pending_[4];
  unsigned pendingLen_ = 0, pendingPos_ = 0;
};

}  // namespace

SourcePtr MakeBcj2Decoder(std::vector<SourcePtr> inputs, uint64_t outSize) {
  if (inputs.size() != 4) Fail(ErrorKind::kUnsupported, "Unsupported BCJ2 layout");
  return std::make_unique<Bcj2Decoder>(std::move(inputs), outSize);
}

}  // namespace vornik::sevenzip
