#include "formats/sevenzip/branch_x86.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/sevenzip_test_support.h"

namespace vornik::sevenzip {
namespace {

// Bytes with CALL (E8) and JMP (E9) opcodes followed by near targets, and plain bytes.
std::string CodeLike(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < size) {
    if (rng() % 6 == 0) {
      s += char(rng() % 2 ? 0xE8 : 0xE9);
      int32_t target = int32_t(rng() % 20000) - 10000;
      for (int i = 0; i < 4; ++i) s += char(uint32_t(target) >> (8 * i));
    } else {
      s += char(rng() % 4 == 0 ? 0xFF : rng());
    }
  }
  s.resize(size);
  return s;
}

// Converts in pieces of `piece` bytes as a stream filter does (the unfinished tail is
// passed again with the next piece; at the end it stays).
std::string Convert(std::string data, bool encoding, size_t piece) {
  X86BranchConverter conv(encoding);
  std::string out;
  std::string pending;
  for (size_t at = 0; at < data.size(); at += piece) {
    pending += data.substr(at, piece);
    size_t done = conv.Convert(reinterpret_cast<uint8_t*>(pending.data()), pending.size());
    out += pending.substr(0, done);
    pending.erase(0, done);
  }
  return out + pending;
}

TEST(X86Branch, ConversionChangesTargetsAndIsUndone) {
  std::string code = CodeLike(100000, 1);
  std::string encoded = Convert(code, true, code.size());
  EXPECT_NE(encoded, code);
  EXPECT_EQ(Convert(encoded, false, code.size()), code);
}

TEST(X86Branch, PiecewiseConversionEqualsWholeConversion) {
  std::string code = CodeLike(20000, 2);
  std::string whole = Convert(code, true, code.size());
  for (size_t piece : {size_t(1), size_t(3), size_t(5), size_t(64), size_t(4097)})
    EXPECT_EQ(Convert(code, true, piece), whole) << piece;
}

TEST(X86Branch, DecoderGivesTheSameBytesForSmallAndLargeReads) {
  std::string code = CodeLike(30000, 3);
  std::string encoded = Convert(code, true, code.size());
  for (size_t readSize : {size_t(1), size_t(63), size_t(64), size_t(1000), size_t(1) << 16}) {
    SourcePtr dec = MakeBcjDecoder(std::make_unique<test::StringSource>(encoded), encoded.size());
    std::string out;
    std::string buf(readSize, '\0');
    while (size_t n = dec->Read(reinterpret_cast<uint8_t*>(buf.data()), readSize)) out.append(buf, 0, n);
    EXPECT_EQ(out, code) << readSize;
  }
}

}  // namespace
}  // namespace vornik::sevenzip
