/*
 * Checks the CRC-32 routines three ways: against known checksums, by continuing a CRC across a
 * split and comparing it with the CRC of the whole buffer, and by matching the folding path
 * against the table-only computation across lengths and starting offsets.
 */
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
  // Splits at 1, 7, 8 and 9 fall on either side of the table loop's eight-byte step, and 500 sends
  // both halves through the 64-byte folding path where the processor has it.
  for (size_t split : {size_t(1), size_t(7), size_t(8), size_t(9), size_t(500)}) {
    uint32_t c = Crc32Update(0, text.data(), split);
    EXPECT_EQ(Crc32Update(c, text.data() + split, text.size() - split), whole) << split;
  }
}

TEST(Crc32, FoldingAgreesWithTheTablesAtEveryLengthAndAlignment) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += char((i * 2654435761u) >> 13);
  for (size_t offset = 0; offset < 16; offset += 5)
    for (size_t size = 0; size + offset <= data.size(); size += size < 300 ? 1 : 397) {
      ASSERT_EQ(Crc32Update(0x12345678, data.data() + offset, size),
                Crc32UpdatePortable(0x12345678, data.data() + offset, size))
          << offset << " " << size;
    }
}

}  // namespace
}  // namespace vornik::sevenzip
