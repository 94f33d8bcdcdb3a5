/*
 * Turns the decoding branch converters and the Delta filter into byte sources. MakeFilterDecoder
 * checks a method's properties and builds a DeltaDecoder, or builds a converter through
 * MakeBranchConverter and wraps it in a ConverterDecoder. Each converter rewrites absolute targets
 * back into relative ones in place. Positioned converters use ip_, the stream position of data[0],
 * which moves forward by exactly the byte count they report as final. ConverterDecoder keeps the
 * unfinished tail and feeds it back ahead of fresh input, so instructions cut by a read are still
 * seen whole. At the input's end that tail passes through unchanged.
 */
#include "formats/sevenzip/branch_filters.h"

#include <algorithm>
#include <cstring>

#include "formats/sevenzip/archive_database.h"
#include "formats/sevenzip/branch_x86.h"
#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// Little-endian 4-byte read, used by ARM64, RISC-V and the 4-byte start property.
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Big-endian read, used by SPARC and by the second word of a converted RISC-V AUIPC pair.
inline uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void SetLe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
inline void SetBe32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (24 - 8 * k));
}

// Every converter keeps the stream position of data[0] in ip_.
class Positioned : public BranchConverter {
 public:
  explicit Positioned(uint32_t start) : ip_(start) {}

 protected:
  // Moves ip_ forward by the final byte count and returns that count, so data[0] of the next call
  // keeps its true stream position. Each Positioned converter returns through here.
  size_t Done(size_t n) {
    ip_ += uint32_t(n);
    return n;
  }
  uint32_t ip_;
};

// Delegates to X86BranchConverter in decoding mode, which keeps its own position, so no start
// property reaches it.
class X86 : public BranchConverter {
 public:
  size_t Convert(uint8_t* data, size_t size) override { return conv_.Convert(data, size); }

 private:
  X86BranchConverter conv_{false};
};

// ARM: BL instructions (little-endian, 24-bit word offset from pc + 8).
class Arm : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    // Only whole 4-byte words are converted; the 0 to 3 trailing bytes come back with the next
    // call.
    size &= ~size_t(3);
    for (size_t i = 0; i < size; i += 4) {
      if (d[i + 3] != 0xEB) continue;
      uint32_t src = (uint32_t(d[i + 2]) << 16 | uint32_t(d[i + 1]) << 8 | d[i]) << 2;
      // Example: offset bytes 00 10 00 give src 0x4000; with ip_ 0 and i 8 the result is (0x4000 -
      // 16) >> 2 = 0xFFC.
      uint32_t dest = (src - (ip_ + uint32_t(i) + 8)) >> 2;
      d[i + 2] = uint8_t(dest >> 16);
      d[i + 1] = uint8_t(dest >> 8);
      d[i] = uint8_t(dest);
    }
    return Done(size);
  }
};

// ARM Thumb: the BL pair of halfwords (22-bit halfword offset from pc + 4).
class Armt : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    // Fewer than four bytes cannot hold the two halfwords, so nothing is final yet.
    if (size < 4) return 0;
    size_t i = 0;
    for (; i <= size - 4; i += 2) {
      // The first halfword's high bits must be 11110 and the second's 11111, which marks the BL
      // pair.
      if ((d[i + 1] & 0xF8) != 0xF0 || (d[i + 3] & 0xF8) != 0xF8) continue;
      uint32_t src = ((uint32_t(d[i + 1]) & 7) << 19 | uint32_t(d[i]) << 11 | (uint32_t(d[i + 3]) & 7) << 8 | d[i + 2])
                     << 1;
      uint32_t dest = (src - (ip_ + uint32_t(i) + 4)) >> 1;
      d[i + 1] = uint8_t(0xF0 | ((dest >> 19) & 7));
      d[i] = uint8_t(dest >> 11);
      d[i + 3] = uint8_t(0xF8 | ((dest >> 8) & 7));
      d[i + 2] = uint8_t(dest);
      // Together with the loop's step, this jumps over the second halfword of the rewritten pair,
      // so it is never read as the start of another pair.
      i += 2;
    }
    // Returns i, not size: halfwords the loop did not reach may begin a pair and are not final.
    return Done(i);
  }
};

// PowerPC: "bl" (big-endian, opcode 18 with AA = 0, LK = 1).
class Ppc : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    size &= ~size_t(3);
    for (size_t i = 0; i < size; i += 4) {
      // Opcode 18 appears as 0x12 in the top six bits, and the low bits 01 are AA = 0, LK = 1.
      if ((d[i] >> 2) != 0x12 || (d[i + 3] & 3) != 1) continue;
      uint32_t src = (uint32_t(d[i]) & 3) << 24 | uint32_t(d[i + 1]) << 16 | uint32_t(d[i + 2]) << 8 | (d[i + 3] & ~3u);
      uint32_t dest = src - (ip_ + uint32_t(i));
      // 0x48 puts opcode 18 back in the top six bits, with the offset's top two bits below it. The
      // last byte keeps its AA and LK bits.
      d[i] = uint8_t(0x48 | ((dest >> 24) & 3));
      d[i + 1] = uint8_t(dest >> 16);
      d[i + 2] = uint8_t(dest >> 8);
      d[i + 3] = uint8_t((d[i + 3] & 3) | (dest & ~3u));
    }
    return Done(size);
  }
};

// SPARC: "call" with a displacement that fits 22 bits (sign-extended).
class Sparc : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    size &= ~size_t(3);
    for (size_t i = 0; i < size; i += 4) {
      // Only calls whose displacement's high bits are all zeros or all ones are matched, so only
      // short forward or backward calls.
      if (!((d[i] == 0x40 && (d[i + 1] & 0xC0) == 0) || (d[i] == 0x7F && (d[i + 1] & 0xC0) == 0xC0))) continue;
      // Shifting left by 2 drops the op field and turns the word displacement into a byte offset.
      uint32_t src = Be32(d + i) << 2;
      uint32_t dest = (src - (ip_ + uint32_t(i))) >> 2;
      // Copies bit 22 into bits 22 to 29 and restores the op bits 01, so the result again passes
      // the test above.
      dest = (((0 - ((dest >> 22) & 1)) << 22) & 0x3FFFFFFF) | (dest & 0x3FFFFF) | 0x40000000;
      SetBe32(d + i, dest);
    }
    return Done(size);
  }
};

// IA-64: the branch slots of 16-byte bundles, by template.
class Ia64 : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    // Indexed by the bundle's low five template bits; bit k of an entry being set means slot k is
    // examined.
    static const uint8_t kBranchSlots[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                             4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};
    // Bundles are 16 bytes; a partial bundle waits for the next call.
    size &= ~size_t(15);
    for (size_t i = 0; i < size; i += 16) {
      uint32_t mask = kBranchSlots[d[i] & 0x1F];
      // Each slot is 41 bits and follows the 5-bit template, so slot k starts at bit 5 + 41k.
      for (uint32_t slot = 0, bitPos = 5; slot < 3; ++slot, bitPos += 41) {
        if (((mask >> slot) & 1) == 0) continue;
        uint32_t bytePos = bitPos >> 3, bitRes = bitPos & 7;
        uint64_t instruction = 0;
        // Six bytes cover the slot's 41 bits at any bit offset from 0 to 7.
        for (int j = 0; j < 6; ++j) instruction |= uint64_t(d[i + j + bytePos]) << (8 * j);
        uint64_t norm = instruction >> bitRes;
        if (((norm >> 37) & 0xF) != 0x5 || ((norm >> 9) & 0x7) != 0) continue;
        // The 20-bit immediate and its sign bit at 36 form a bundle offset; the shift by 4 turns
        // it into bytes.
        uint32_t src = uint32_t((norm >> 13) & 0xFFFFF) | (uint32_t(norm >> 36) & 1) << 20;
        src <<= 4;
        uint32_t dest = (src - (ip_ + uint32_t(i))) >> 4;
        // 0x8FFFFF << 13 clears bits 13 to 32 and bit 36, where the new offset goes.
        norm &= ~(uint64_t(0x8FFFFF) << 13);
        norm |= uint64_t(dest & 0xFFFFF) << 13;
        norm |= uint64_t(dest & 0x100000) << (36 - 20);
        // Keeps the bits below the slot, which belong to the template or the previous slot.
        instruction &= (uint64_t(1) << bitRes) - 1;
        instruction |= norm << bitRes;
        for (int j = 0; j < 6; ++j) d[i + j + bytePos] = uint8_t(instruction >> (8 * j));
      }
    }
    return Done(size);
  }
};

// ARM64: BL (26-bit word offset) and ADRP (page offset, converted within +-512 MB).
class Arm64 : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    size &= ~size_t(3);
    for (size_t i = 0; i < size; i += 4) {
      uint32_t pc = ip_ + uint32_t(i);
      uint32_t instr = Le32(d + i);
      // Top six bits 100101 mark BL; its 26-bit word offset loses pc in words and wraps within 26
      // bits.
      if ((instr >> 26) == 0x25) {
        SetLe32(d + i, 0x94000000 | ((instr - (pc >> 2)) & 0x03FFFFFF));
      } else if ((instr & 0x9F000000) == 0x90000000) {
        // Collects immlo from bits 29 to 30 and immhi from bits 5 to 23 into one page count.
        uint32_t src = ((instr >> 29) & 3) | ((instr >> 3) & 0x001FFFFC);
        // Page counts outside plus or minus 0x20000 are left unconverted.
        if ((src + 0x00020000) & 0x001C0000) continue;
        uint32_t dest = src - (pc >> 12);
        instr &= 0x9000001F;
        instr |= (dest & 3) << 29;
        instr |= (dest & 0x0003FFFC) << 3;
        // Copies bit 17 of the result into immhi's top three bits, at instruction bits 21 to 23.
        instr |= (0u - (dest & 0x00020000)) & 0x00E00000;
        SetLe32(d + i, instr);
      }
    }
    return Done(size);
  }
};

// RISC-V: JAL, and AUIPC with the instruction that completes its address.
class Riscv : public Positioned {
 public:
  using Positioned::Positioned;
  size_t Convert(uint8_t* d, size_t size) override {
    // Under eight bytes an AUIPC pair could be cut in two, so nothing is final.
    if (size < 8) return 0;
    const size_t last = size - 8;
    size_t i = 0;
    // Scans in 2-byte steps; each match adds its own length minus the loop's 2.
    for (; i <= last; i += 2) {
      uint32_t inst = d[i];
      if (inst == 0xEF) {  // JAL
        uint32_t b1 = d[i + 1];
        if ((b1 & 0x0D) != 0) continue;
        uint32_t b2 = d[i + 2], b3 = d[i + 3];
        // Gathers the scattered J-type immediate bits into a byte offset and makes it relative to
        // this position.
        uint32_t addr = ((b1 & 0xF0) << 13 | b2 << 9 | b3 << 1) - (ip_ + uint32_t(i));
        d[i + 1] = uint8_t((b1 & 0x0F) | ((addr >> 8) & 0xF0));
        d[i + 2] = uint8_t(((addr >> 16) & 0x0F) | ((addr >> 7) & 0x10) | ((addr << 4) & 0xE0));
        d[i + 3] = uint8_t(((addr >> 4) & 0x7F) | ((addr >> 13) & 0x80));
        i += 4 - 2;
      } else if ((inst & 0x7F) == 0x17) {  // AUIPC
        inst = Le32(d + i);
        uint32_t inst2;
        if (inst & 0xE80) {
          // rd is neither x0 nor x2: a pair kept as it was, unless it was escaped
          inst2 = Le32(d + i + 4);
          if (((inst << 8) ^ (inst2 - 3)) & 0xF8003) {
            i += 6 - 2;
            continue;
          }
          uint32_t addr = (inst & 0xFFFFF000) + (inst2 >> 20);
          inst = 0x17 | (2 << 7) | (inst2 << 12);
          inst2 = addr;
        } else {
          // rd x0 or x2: a converted pair when it carries the marker
          uint32_t rs1 = inst >> 27;
          if (uint32_t((inst - 0x3117) << 18) >= (rs1 & 0x1D)) {
            i += 4 - 2;
            continue;
          }
          // The second word holds the absolute address in big-endian order; subtracting the
          // position makes it relative.
          uint32_t addr = Be32(d + i + 4) - (ip_ + uint32_t(i));
          inst2 = (inst >> 12) | (addr << 20);
          // Adding 0x800 before taking the upper 20 bits offsets the sign of the low 12 bits that
          // the second instruction adds.
          inst = 0x17 | (rs1 << 7) | ((addr + 0x800) & 0xFFFFF000);
        }
        SetLe32(d + i, inst);
        SetLe32(d + i + 4, inst2);
        // A pair takes 8 bytes; a pair starting at last still fits whole.
        i += 8 - 2;
      }
    }
    // Returns where the scan stopped; the at most seven bytes after it come back with the next
    // call.
    return Done(i);
  }
};

// Swap2, Swap4: the bytes of each 2- or 4-byte word reversed.
template <size_t N>
class Swap : public BranchConverter {
 public:
  size_t Convert(uint8_t* d, size_t size) override {
    // A trailing partial word is not final; at the stream's end it stays as it is.
    size -= size % N;
    for (size_t i = 0; i < size; i += N) std::reverse(d + i, d + i + N);
    return size;
  }
};

// Decodes into the caller's buffer; the unfinished tail of one call is kept and put in
// front of the next. Reads smaller than kSmall go through `spill_`.
class ConverterDecoder : public ByteSource {
 public:
  ConverterDecoder(std::unique_ptr<BranchConverter> conv, SourcePtr input, uint64_t outSize)
      : conv_(std::move(conv)), input_(std::move(input)), left_(outSize) {}

  // Limits the read to the bytes still expected. It is then served from bytes left in spill_, by
  // converting kSmall bytes into spill_ for a small request, or straight into buf.
  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    size_t n;
    if (spillPos_ < spillLen_) {
      n = std::min(size, spillLen_ - spillPos_);
      std::memcpy(buf, spill_ + spillPos_, n);
      spillPos_ += n;
    } else if (size < kSmall) {
      // The converter needs room for tail_ plus fresh bytes, which a tiny caller buffer may lack,
      // so small reads are staged here.
      spillLen_ = Fill(spill_, kSmall);
      n = std::min(size, spillLen_);
      std::memcpy(buf, spill_, n);
      spillPos_ = n;
    } else {
      n = Fill(buf, size);
    }
    // Zero means the input ran out before outSize bytes were produced.
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the filtered stream ends early");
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
    // Stops once kBranchLookahead bytes are present instead of always filling buf, so a read does
    // not wait on more input than the converter needs.
    while (!ended_ && have < size) {
      size_t n = input_->Read(buf + have, size - have);
      if (n == 0) {
        ended_ = true;
        break;
      }
      have += n;
      if (have >= kBranchLookahead) break;
    }
    size_t final = conv_->Convert(buf, have);
    // At the input's end nothing more can complete an instruction, so the unconverted rest is
    // final as it is.
    if (ended_) final = have;
    tailLen_ = have - final;
    if (tailLen_ > sizeof tail_) Fail(ErrorKind::kCorrupt, "Damaged data: filter");
    std::memcpy(tail_, buf + final, tailLen_);
    return final;
  }

  std::unique_ptr<BranchConverter> conv_;
  SourcePtr input_;
  uint64_t left_;
  // Unconverted bytes carried from one Fill to the next, put in front of the fresh input.
  uint8_t tail_[kBranchLookahead];
  size_t tailLen_ = 0;
  bool ended_ = false;
  uint8_t spill_[kSmall];
  size_t spillLen_ = 0, spillPos_ = 0;
};

// Delta: each byte was replaced by its difference to the byte `distance` places before.
class DeltaDecoder : public ByteSource {
 public:
  DeltaDecoder(unsigned distance, SourcePtr input, uint64_t outSize)
      : distance_(distance), input_(std::move(input)), left_(outSize) {}

  // Each output byte is the input byte plus the output byte distance_ places before it; history_
  // is a ring of the last distance_ output bytes of earlier calls.
  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    size_t n = input_->Read(buf, size);
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the delta stream ends early");
    size_t i = 0;
    // the first bytes reach back into the history, the rest into this buffer
    for (; i < n && i < distance_; ++i) buf[i] = uint8_t(buf[i] + history_[(pos_ + i) % distance_]);
    for (; i < n; ++i) buf[i] = uint8_t(buf[i] + buf[i - distance_]);
    // With n >= distance_ the newest distance_ bytes become the whole history, in order from pos_
    // 0. Otherwise they overwrite the oldest ring entries: distance 4, pos_ 1, n 2 writes
    // history_[1] and [2], and pos_ becomes 3.
    if (n >= distance_) {
      std::memcpy(history_, buf + n - distance_, distance_);
      pos_ = 0;
    } else {
      for (size_t k = 0; k < n; ++k) history_[(pos_ + k) % distance_] = buf[k];
      pos_ = (pos_ + n) % distance_;
    }
    left_ -= n;
    return n;
  }

 private:
  size_t distance_;
  SourcePtr input_;
  uint64_t left_;
  uint8_t history_[256] = {};
  size_t pos_ = 0;  // history_[pos_] is the byte `distance_` places before the next one
};

}  // namespace

// Most filters accept two ids, the named constant and a small number; ARM64, RISC-V and the swaps
// accept only the named one.
std::unique_ptr<BranchConverter> MakeBranchConverter(uint64_t methodId, uint32_t start) {
  switch (methodId) {
    case kMethodBcj:
    case 0x04:
      return std::make_unique<X86>();
    case kMethodPpc:
    case 0x05:
      return std::make_unique<Ppc>(start);
    case kMethodIa64:
    case 0x06:
      return std::make_unique<Ia64>(start);
    case kMethodArm:
    case 0x07:
      return std::make_unique<Arm>(start);
    case kMethodArmt:
    case 0x08:
      return std::make_unique<Armt>(start);
    case kMethodSparc:
    case 0x09:
      return std::make_unique<Sparc>(start);
    case kMethodArm64:
      return std::make_unique<Arm64>(start);
    case kMethodRiscv:
      return std::make_unique<Riscv>(start);
    case kMethodSwap2:
      return std::make_unique<Swap<2>>();
    case kMethodSwap4:
      return std::make_unique<Swap<4>>();
    default:
      return nullptr;
  }
}

SourcePtr MakeFilterDecoder(uint64_t methodId, const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize) {
  // The single property byte is distance minus 1, so 0 to 255 give distances 1 to 256, which
  // history_ holds.
  if (methodId == kMethodDelta) {
    if (props.size() != 1) Fail(ErrorKind::kUnsupported, "Unsupported Delta properties");
    return std::make_unique<DeltaDecoder>(props[0] + 1u, std::move(input), outSize);
  }
  // the start position: none, or four bytes (ARM64 and RISC-V on instruction boundaries)
  uint32_t start = 0;
  // Four property bytes give the start position; x86 and the swaps take no properties, and any
  // other length is refused.
  if (props.size() == 4 && methodId != kMethodBcj && methodId != kMethodSwap2 && methodId != kMethodSwap4)
    start = Le32(props.data());
  else if (!props.empty())
    Fail(ErrorKind::kUnsupported, "Unsupported filter properties");
  auto conv = MakeBranchConverter(methodId, start);
  if (!conv) Fail(ErrorKind::kUnsupported, "Unsupported filter");
  return std::make_unique<ConverterDecoder>(std::move(conv), std::move(input), outSize);
}

// x86 BCJ with no properties, starting at stream position 0.
SourcePtr MakeBcjDecoder(SourcePtr input, uint64_t outSize) {
  return std::make_unique<ConverterDecoder>(std::make_unique<X86>(), std::move(input), outSize);
}

}  // namespace vornik::sevenzip
