/*
 * Tests the PE header readers against headers built in a zeroed 1024-byte buffer. Headers writes
 * the MZ and PE signatures at 0x80, the section count, an optional header size of 0xE0 and
 * SizeOfHeaders 0x400. It then writes one section entry per pair, at the offsets the reader uses.
 */
#include "formats/pe_image.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik {
namespace {

void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}

// A minimal PE header with the given sections (raw pointer, raw size).
std::string Headers(std::initializer_list<std::pair<uint32_t, uint32_t>> sections) {
  std::string b(1024, '\0');
  Put16(b, 0, 0x5A4D);
  Put32(b, 0x3C, 0x80);
  Put32(b, 0x80, 0x00004550);
  Put16(b, 0x80 + 6, uint16_t(sections.size()));
  Put16(b, 0x80 + 20, 0xE0);
  Put32(b, 0x80 + 24 + 60, 0x400);
  size_t table = 0x80 + 24 + 0xE0, i = 0;
  for (auto [ptr, size] : sections) {
    Put32(b, table + i * 40 + 16, size);
    Put32(b, table + i * 40 + 20, ptr);
    ++i;
  }
  return b;
}

TEST(PeImage, ImageEndIsTheLargestRawEnd) {
  // The sections end at 0x600, 0x1800 and 0x700, so the largest, 0x1800, wins whatever the order.
  EXPECT_EQ(PeImageEnd(Headers({{0x400, 0x200}, {0x1000, 0x800}, {0x600, 0x100}})), 0x1800u);
  EXPECT_EQ(PeSizeOfHeaders(Headers({})), 0x400u);
}

TEST(PeImage, MalformedHeadersGiveNothing) {
  EXPECT_FALSE(PeImageEnd(""));
  EXPECT_FALSE(PeImageEnd("MZ"));
  std::string h = Headers({{0x400, 0x200}});
  h[0x80] = 'X';
  EXPECT_FALSE(PeImageEnd(h));
  // The cut lies 50 bytes into the section table. The first entry's fields at 16 and 20 still fit,
  // but the second entry's, at 56 and 60, do not.
  std::string cut = Headers({{0x400, 0x200}, {0x600, 0x200}}).substr(0, 0x80 + 24 + 0xE0 + 50);
  EXPECT_FALSE(PeImageEnd(cut));
}

TEST(PeImage, CertificateTableBoundsTheAppendedData) {
  for (uint16_t magic : {uint16_t(0x10B), uint16_t(0x20B)}) {
    std::string h = Headers({{0x400, 0x200}});
    Put16(h, 0x80 + 24, magic);
    const size_t directories = 0x80 + 24 + (magic == 0x10B ? 96 : 112);
    // There are 16 data directories, so the fifth, 32 bytes past their start, exists but stays
    // zero until set.
    Put32(h, directories - 4, 16);
    EXPECT_EQ(PeCertificateTable(h)->size, 0u) << magic;
    EXPECT_EQ(PeAppendedDataEnd(h, 0x900), 0x900u);
    Put32(h, directories + 32, 0x808);
    Put32(h, directories + 36, 0x100);
    EXPECT_EQ(PeCertificateTable(h)->offset, 0x808u);
    // With a table at 0x808 in a 0x908-byte file, the appended data ends where the table starts.
    EXPECT_EQ(PeAppendedDataEnd(h, 0x908), 0x808u);
    // The signature is at 0x80, and the time stamp lies 8 bytes past it.
    EXPECT_EQ(PeTimeStampOffset(h), 0x88u);
    EXPECT_EQ(PeCheckSumOffset(h), 0x80u + 24 + 64);
  }
  EXPECT_FALSE(PeCertificateTable("MZ"));
}

}  // namespace
}  // namespace vornik
