/*
 * Converts the operands of x86 E8/E9 (CALL/JMP) opcodes between relative and absolute form, but
 * only where the operand's top byte is 00 or FF. prevMask_ and ip_ carry state between calls, so a
 * stream position converts the same way however the stream is split into pieces.
 */
#include "formats/sevenzip/branch_x86.h"

#include <algorithm>
#include <cstring>


namespace vornik::sevenzip {

namespace {

inline bool IsMsByte(uint8_t b) { return b == 0 || b == 0xFF; }
const bool kMaskAllowed[8] = {true, true, true, false, true, false, false, false};
const unsigned kMaskBit[8] = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

size_t X86BranchConverter::Convert(uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // Targets are relative to the end of the 5-byte instruction.
  const uint32_t ip = ip_ + 5;
  uint32_t prevMask = prevMask_;
  size_t pos = 0;
  size_t prevPos = size_t(0) - 1;
  // A candidate needs all four operand bytes, so the scan stops four bytes before the end; those
  // bytes come back with the next call.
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
      // prevMask marks which of the previous three bytes were unconverted candidates; shifting it
      // by the gap ages those marks.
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
    // The top byte is rebuilt as 00 or FF from bit 24: for dest 0xFF1 bit 24 is 0, so q[4] becomes
    // 0x00.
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

}  // namespace vornik::sevenzip
