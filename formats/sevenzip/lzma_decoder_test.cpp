// LZMA2 framing and the decoder windows, on streams built here: stored chunks, LZMA chunks
// from the codec, and the faults a damaged stream shows.
#include <gtest/gtest.h>
#include <lzma_sdk/LzmaEnc.h>

#include <functional>
#include <string>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/sevenzip_test_support.h"

namespace vornik::sevenzip {
namespace {

using test::KindOf;

void* Alloc(void*, size_t size) { return std::malloc(size); }
void Free(void*, void* p) { std::free(p); }
ISzAlloc g_alloc = {Alloc, Free};

// Raw LZMA data (no header, no end mark) and its five property bytes.
std::string RawLzma(const std::string& data, uint32_t dictionary, std::vector<uint8_t>* props) {
  CLzmaEncProps p;
  LzmaEncProps_Init(&p);
  p.level = 5;
  p.dictSize = dictionary;
  std::string out(data.size() + data.size() / 2 + 1024, '\0');
  SizeT outLen = out.size();
  uint8_t prop[5];
  SizeT propLen = 5;
  EXPECT_EQ(LzmaEncode(reinterpret_cast<Byte*>(out.data()), &outLen, reinterpret_cast<const Byte*>(data.data()),
                       data.size(), &p, prop, &propLen, 0, nullptr, &g_alloc, &g_alloc),
            SZ_OK);
  if (props) props->assign(prop, prop + 5);
  out.resize(outLen);
  return out;
}

std::string Text(size_t size, int seed) {
  std::string s;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  for (unsigned x = unsigned(seed); s.size() < size; x = x * 1103515245 + 12345) s += words[(x >> 16) % 6];
  s.resize(size);
  return s;
}

std::string BigEndian16(size_t v) { return {char(v >> 8), char(v & 0xFF)}; }

std::string StoredChunk(const std::string& data, bool resetDictionary) {
  return char(resetDictionary ? 1 : 2) + BigEndian16(data.size() - 1) + data;
}

// An LZMA chunk with a dictionary reset and new properties (lc 3, lp 0, pb 2).
std::string LzmaChunk(const std::string& data) {
  std::string raw = RawLzma(data, 1 << 16, nullptr);
  size_t u = data.size() - 1;
  return char(0xE0 | (u >> 16)) + BigEndian16(u & 0xFFFF) + BigEndian16(raw.size() - 1) + char(0x5D) + raw;
}

std::string Drain(ByteSource& s) {
  std::string out;
  char buf[7000];
  while (size_t n = s.Read(reinterpret_cast<uint8_t*>(buf), sizeof buf)) out.append(buf, n);
  return out;
}

std::string Lzma2(const std::string& stream, uint64_t outSize, uint8_t dictionaryProp = 16) {
  SourcePtr dec = MakeLzma2Decoder({dictionaryProp}, std::make_unique<test::StringSource>(stream), outSize, {});
  return Drain(*dec);
}

TEST(Lzma2Decoder, StoredAndLzmaChunksInOneStream) {
  std::string a = Text(70000, 1), b = Text(3000, 2), c = Text(40000, 3);
  std::string stream =
      LzmaChunk(a) + StoredChunk(b, false) + LzmaChunk(c) + StoredChunk(a.substr(0, 100), true) + LzmaChunk(b) + '\0';
  std::string expected = a + b + c + a.substr(0, 100) + b;
  EXPECT_EQ(Lzma2(stream, expected.size()), expected);
  // a dictionary far larger than the data: the window is the data's size
  EXPECT_EQ(Lzma2(stream, expected.size(), 40), expected);
}

// Parts that restart the dictionary, decoded on several threads, with the stream held by the
// first reader or reopened for each part. The stored parts' data looks like chunk headers
// with a reset, which a scanner that lost its place would take for the next part's start.
TEST(Lzma2Decoder, PartsDecodeAlikeOnSeveralThreadsWhetherOrNotTheInputReopens) {
  std::string a = Text(300000, 6), c = Text(200000, 7);
  std::string decoy;
  for (int i = 0; decoy.size() < 5000; ++i) decoy += std::string("\x01\x00\x00", 3) + char('a' + i % 26);
  const std::string stream =
      LzmaChunk(a) + StoredChunk(decoy, true) + LzmaChunk(c) + StoredChunk(decoy, true) + LzmaChunk(a) + '\0';
  const std::string expected = a + decoy + c + decoy + a;
  for (unsigned threads : {1u, 2u, 4u})
    for (bool reopens : {false, true}) {
      int opened = 0;
      InputRange range;
      if (reopens)
        range = {[&](uint64_t offset, uint64_t size) -> SourcePtr {
                   ++opened;
                   return std::make_unique<test::StringSource>(stream.substr(size_t(offset), size_t(size)));
                 },
                 stream.size()};
      SourcePtr dec =
          MakeLzma2Decoder({16}, std::make_unique<test::StringSource>(stream), expected.size(), {}, threads, range);
      EXPECT_EQ(Drain(*dec), expected) << threads << " threads, reopens " << reopens;
      // five parts, each read by its own reader
      if (reopens && threads > 1) {
        EXPECT_EQ(opened, 5) << threads << " threads";
      }
      // cut short: a failure, not a hang
      const std::string cut = stream.substr(0, stream.size() - 1000);
      EXPECT_EQ(KindOf([&] {
                  InputRange cutRange;
                  if (reopens)
                    cutRange = {[&](uint64_t offset, uint64_t size) -> SourcePtr {
                                  return std::make_unique<test::StringSource>(cut.substr(size_t(offset), size_t(size)));
                                },
                                cut.size()};
                  SourcePtr d = MakeLzma2Decoder({16}, std::make_unique<test::StringSource>(cut), expected.size(), {},
                                                 threads, cutRange);
                  Drain(*d);
                }),
                ErrorKind::kCorrupt)
          << threads << " threads, reopens " << reopens;
    }
}

TEST(Lzma2Decoder, DamagedStreamsFail) {
  std::string a = Text(5000, 4);
  std::string lzma = LzmaChunk(a);
  std::string paddedPack = lzma;
  paddedPack[4] = char(paddedPack[4] + 1);  // packed size one byte longer than the data
  paddedPack.insert(paddedPack.end(), 'x');
  const struct {
    const char* what;
    std::string stream;
    uint64_t outSize;
  } cases[] = {
      {"no dictionary reset first", StoredChunk(a, false) + '\0', a.size()},
      {"invalid control byte", std::string(1, '\x03') + BigEndian16(10) + std::string(11, 'z'), 11},
      {"LZMA chunk without properties", std::string(1, '\x80') + lzma.substr(1), a.size()},
      {"ends before its size", StoredChunk(a, true), a.size() + 1},
      {"end mark before its size", StoredChunk(a, true) + '\0', a.size() + 1},
      {"cut inside a chunk", lzma.substr(0, lzma.size() / 2), a.size()},
      {"chunk longer than its data", paddedPack + '\0', a.size() + 1},
      {"invalid properties", std::string(1, char(0xE0)) + lzma.substr(1, 4) + char(9 * 5 * 5) + lzma.substr(6),
       a.size()},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOf([&] { Lzma2(c.stream, c.outSize); }), ErrorKind::kCorrupt) << c.what;
}

TEST(Lzma2Decoder, WindowBeyondTheLimitIsRefused) {
  DecodeLimits limits;
  limits.maxDictionary = 1 << 20;
  EXPECT_EQ(
      KindOf([&] { MakeLzma2Decoder({40}, std::make_unique<test::StringSource>(""), uint64_t(1) << 30, limits); }),
      ErrorKind::kLimit);
  EXPECT_EQ(KindOf([&] { MakeLzma2Decoder({41}, std::make_unique<test::StringSource>(""), 1, limits); }),
            ErrorKind::kUnsupported);
}

TEST(LzmaDecoder, DecodesWithAWindowOfTheOutputSize) {
  std::string data = Text(50000, 5);
  std::vector<uint8_t> props;
  std::string raw = RawLzma(data, 1 << 24, &props);
  SourcePtr dec = MakeLzmaDecoder(props, std::make_unique<test::StringSource>(raw), data.size(), {});
  EXPECT_EQ(Drain(*dec), data);
  EXPECT_EQ(KindOf([&] {
              SourcePtr d = MakeLzmaDecoder(props, std::make_unique<test::StringSource>(raw), data.size() + 10, {});
              Drain(*d);
            }),
            ErrorKind::kCorrupt);
}

}  // namespace
}  // namespace vornik::sevenzip
