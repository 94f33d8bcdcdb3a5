#include "formats/sevenzip/crc32.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik::sevenzip {
namespace {

TEST(Crc32, KnownValuesAndPiecewiseUpdate) {
  EXPECT_EQ(Crc32("", 0), 0u);
  EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
  std::string text;
  for (int i = 0; i < 1000; ++i) text += char(i * 7);
  uint32_t whole = Crc32(text.data(), text.size());
  for (size_t split : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(500)}) {
    uint32_t c = Crc32Update(0, text.data(), split);
    EXPECT_EQ(Crc32Update(c, text.data() + split, text.size() - split), whole) << split;
  }
}

}  // namespace
}  // namespace vornik::sevenzip
