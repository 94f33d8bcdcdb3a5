// The filter decoders read as the reader and the coders behind them read: in pieces of any
// size, with the unfinished tail of each piece carried into the next.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/sevenzip/archive_database.h"
#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/sevenzip_test_support.h"

namespace vornik::sevenzip {
namespace {

// A source that hands out at most `piece` bytes per call, as a slow decoder would.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::string s, size_t piece) : s_(std::move(s)), piece_(piece) {}
  size_t Read(uint8_t* buf, size_t size) override {
    size_t n = std::min({size, piece_, s_.size() - pos_});
    std::copy(s_.begin() + long(pos_), s_.begin() + long(pos_ + n), buf);
    pos_ += n;
    return n;
  }

 private:
  std::string s_;
  size_t piece_;
  size_t pos_ = 0;
};

// Branch-rich bytes: random words with every architecture's call patterns sprinkled in.
std::string Instructions(size_t size) {
  std::mt19937 rng(5);
  std::string s(size, '\0');
  for (auto& c : s) c = char(rng());
  for (size_t i = 0; i + 8 <= size; i += 4 + (rng() % 3) * 4) {
    // ARM BL, ARMT BL, ARM64 BL, PPC bl, RISC-V JAL, RISC-V AUIPC
    const int kPatterns[6][4] = {{-1, -1, -1, 0xEB},   {-1, 0xF0, -1, 0xF8}, {-1, -1, -1, 0x94},
                                 {0x48, -1, -1, 0x01}, {0xEF, 0, -1, -1},    {0x17, -1, -1, -1}};
    const int* pattern = kPatterns[rng() % 6];
    for (int k = 0; k < 4; ++k)
      if (pattern[k] >= 0) s[i + k] = char(pattern[k]);
  }
  return s;
}

// The decoder's output read in `readSize` pieces from an input of `piece`-byte reads.
std::string Decode(uint64_t method, const std::vector<uint8_t>& props, const std::string& in, size_t piece,
                   size_t readSize) {
  SourcePtr dec = MakeFilterDecoder(method, props, std::make_unique<PieceSource>(in, piece), in.size());
  std::string out;
  std::vector<uint8_t> buf(readSize);
  for (size_t n; (n = dec->Read(buf.data(), buf.size())) > 0;) out.append(buf.begin(), buf.begin() + long(n));
  return out;
}

TEST(Filters, AnyPieceSizesGiveTheSameOutput) {
  const std::string in = Instructions(20000 + 13);
  const struct {
    uint64_t method;
    std::vector<uint8_t> props;
  } filters[] = {{kMethodArm, {}},
                 {kMethodArmt, {}},
                 {kMethodArm64, {}},
                 {kMethodIa64, {}},
                 {kMethodPpc, {}},
                 {kMethodSparc, {}},
                 {kMethodRiscv, {}},
                 {kMethodSwap2, {}},
                 {kMethodSwap4, {}},
                 {kMethodDelta, {3}},
                 {kMethodArm64, {0, 0x10, 0, 0}},
                 {kMethodBcj, {}}};
  for (const auto& f : filters) {
    SCOPED_TRACE(std::to_string(f.method));
    const std::string whole = Decode(f.method, f.props, in, in.size(), in.size());
    ASSERT_EQ(whole.size(), in.size());
    EXPECT_NE(whole, in);  // the filter did change something
    for (size_t piece : {1, 3, 7, 16, 17, 4096})
      for (size_t readSize : {1, 5, 63, 64, 1000}) EXPECT_EQ(Decode(f.method, f.props, in, piece, readSize), whole);
  }
}

TEST(Filters, DeltaAddsTheByteThatManyPlacesBefore) {
  std::mt19937 rng(9);
  std::string original(5000, '\0');
  for (auto& c : original) c = char(rng() % 7);
  for (unsigned distance : {1u, 2u, 4u, 255u, 256u}) {
    SCOPED_TRACE(distance);
    std::string encoded = original;
    for (size_t i = encoded.size(); i-- > distance;) encoded[i] = char(original[i] - original[i - distance]);
    for (size_t piece : {1, 100, 5000})
      EXPECT_EQ(Decode(kMethodDelta, {uint8_t(distance - 1)}, encoded, piece, 77), original);
  }
}

TEST(Filters, PropertiesOtherThanAStartPositionAreRefused) {
  const struct {
    uint64_t method;
    std::vector<uint8_t> props;
  } bad[] = {{kMethodArm, {1, 2}}, {kMethodDelta, {}}, {kMethodDelta, {1, 2}}, {kMethodSwap4, {0, 0, 0, 0}}};
  for (const auto& b : bad)
    EXPECT_EQ(test::KindOf([&] { MakeFilterDecoder(b.method, b.props, std::make_unique<PieceSource>("", 1), 0); }),
              ErrorKind::kUnsupported);
}

}  // namespace
}  // namespace vornik::sevenzip
