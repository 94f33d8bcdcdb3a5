/*
 * Reads fields of a PE module's headers from raw little-endian bytes. NtHeadersOffset checks the
 * MZ and PE signatures and returns the signature offset. Each public function reads its field at a
 * fixed distance from that offset. Every read is bounds-checked against the bytes given, so cut
 * headers give nullopt or 0 instead of reading past the end.
 */
#include "formats/pe_image.h"

#include <algorithm>

namespace vornik {

namespace {

// The value is assembled little-endian, as the PE format stores its fields. The offset is 64-bit,
// so a 32-bit field from the file plus a small constant cannot wrap.
bool Read32(std::string_view b, uint64_t at, uint32_t& v) {
  if (at + 4 > b.size()) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  return true;
}

bool Read16(std::string_view b, uint64_t at, uint16_t& v) {
  if (at + 2 > b.size()) return false;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(b.data()) + at;
  v = uint16_t(p[0] | p[1] << 8);
  return true;
}

// Offset of the PE signature, or 0.
uint32_t NtHeadersOffset(std::string_view b) {
  uint16_t mz;
  uint32_t lfanew, sig;
  if (!Read16(b, 0, mz) || mz != 0x5A4D) return 0;
  // The DWORD at 0x3C gives the file offset of the PE signature. An offset pointing past the data
  // fails the bounds check and gives 0.
  if (!Read32(b, 0x3C, lfanew) || !Read32(b, lfanew, sig) || sig != 0x00004550) return 0;
  return lfanew;
}

}  // namespace

std::optional<uint64_t> PeImageEnd(std::string_view b) {
  uint32_t nt = NtHeadersOffset(b);
  if (!nt) return std::nullopt;
  uint16_t sections, optionalSize;
  if (!Read16(b, uint64_t(nt) + 6, sections) || !Read16(b, uint64_t(nt) + 20, optionalSize)) return std::nullopt;
  // The section table follows the 4-byte signature, the 20-byte file header and the optional
  // header, whose size the file header holds at offset 20. Each table entry is 40 bytes, with the
  // raw size at 16 and the raw pointer at 20.
  uint64_t table = uint64_t(nt) + 24 + optionalSize;
  // With zero sections the result stays 0.
  uint64_t end = 0;
  for (uint32_t i = 0; i < sections; ++i) {
    uint32_t rawSize, rawPtr;
    if (!Read32(b, table + i * 40ull + 16, rawSize) || !Read32(b, table + i * 40ull + 20, rawPtr)) return std::nullopt;
    end = std::max<uint64_t>(end, uint64_t(rawPtr) + rawSize);
  }
  return end;
}

uint32_t PeSizeOfHeaders(std::string_view b) {
  uint32_t nt = NtHeadersOffset(b);
  uint32_t v = 0;
  // SizeOfHeaders sits at offset 60 of the optional header in both PE32 and PE32+
  if (!nt || !Read32(b, uint64_t(nt) + 24 + 60, v)) return 0;
  return v;
}

std::optional<PeFileRange> PeCertificateTable(std::string_view b) {
  const uint32_t nt = NtHeadersOffset(b);
  uint16_t magic;
  if (!nt || !Read16(b, uint64_t(nt) + 24, magic)) return std::nullopt;
  // the data directories follow the optional header's fixed part: 96 bytes in PE32, 112 in
  // PE32+; the security directory is the fifth
  const uint64_t fixed = magic == 0x10B ? 96 : magic == 0x20B ? 112 : 0;
  uint32_t count;
  if (!fixed || !Read32(b, uint64_t(nt) + 24 + fixed - 4, count)) return std::nullopt;
  PeFileRange range;
  // Four or fewer data directories means there is no security directory. That reads as an unsigned
  // image, a zero range, not as malformed headers.
  if (count <= 4) return range;
  const uint64_t at = uint64_t(nt) + 24 + fixed + 4 * 8;
  if (!Read32(b, at, range.offset) || !Read32(b, at + 4, range.size)) return std::nullopt;
  // If either the offset or the size is zero, the whole range counts as unsigned.
  if (range.offset == 0 || range.size == 0) return PeFileRange{};
  return range;
}

uint64_t PeTimeStampOffset(std::string_view b) {
  const uint32_t nt = NtHeadersOffset(b);
  // The time stamp lies 8 bytes past the signature, and its 4 bytes must lie inside the data.
  return nt && uint64_t(nt) + 12 <= b.size() ? uint64_t(nt) + 8 : 0;
}

uint64_t PeCheckSumOffset(std::string_view b) {
  const uint32_t nt = NtHeadersOffset(b);
  // CheckSum sits at offset 64 of the optional header in both PE32 and PE32+
  return nt && uint64_t(nt) + 24 + 68 <= b.size() ? uint64_t(nt) + 24 + 64 : 0;
}

uint64_t PeAppendedDataEnd(std::string_view b, uint64_t fileSize) {
  const auto table = PeCertificateTable(b);
  // The table's start bounds the appended data only when it lies within the file. Otherwise the
  // file size is used.
  if (table && table->offset && table->offset <= fileSize) return table->offset;
  return fileSize;
}

}  // namespace vornik
