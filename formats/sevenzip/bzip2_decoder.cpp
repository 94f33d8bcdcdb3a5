// BZip2: blocks of up to 900 KB, each Huffman-coded move-to-front values of the block's
// Burrows-Wheeler transform, itself of run-length coded data. A block is decoded whole
// (its transform vector is the decoder's memory, four bytes per block byte) and handed
// out byte by byte through the inverse transform and the run-length decoding.
#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

constexpr size_t kInputSize = size_t(1) << 16;
constexpr unsigned kMaxCodeLength = 20;
constexpr unsigned kTableBits = 10;
constexpr unsigned kMaxAlphabet = 258;
constexpr unsigned kMaxGroups = 6;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kMaxSelectors = 18002;

[[noreturn]] void Damaged(const char* what) { Fail(ErrorKind::kCorrupt, std::string("Damaged data: BZip2 ") + what); }

// The CRC of BZip2: the CRC-32 polynomial, most significant bit first.
struct CrcTable {
  uint32_t t[256];
  CrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[i] = c;
    }
  }
};
const CrcTable g_crc;

// A canonical Huffman code, most significant bit first: a table for codes of up to
// kTableBits bits, then a search by length.
class Code {
 public:
  void Build(const uint8_t* lengths, unsigned n) {
    unsigned count[kMaxCodeLength + 1] = {};
    for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
    // symbols by length, then by value
    unsigned offset[kMaxCodeLength + 2] = {};
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) offset[len + 1] = offset[len] + count[len];
    for (unsigned s = 0; s < n; ++s) sorted_[offset[lengths[s]]++] = uint16_t(s);
    uint32_t code = 0;
    unsigned index = 0;
    std::fill(std::begin(table_), std::end(table_), uint32_t(0));
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
      first_[len] = code;
      start_[len] = index;
      count_[len] = count[len];
      if (code + count[len] > (uint32_t(1) << len)) Damaged("code lengths");
      for (unsigned k = 0; k < count[len]; ++k, ++code, ++index)
        if (len <= kTableBits) {
          uint32_t from = code << (kTableBits - len), to = (code + 1) << (kTableBits - len);
          for (uint32_t e = from; e < to; ++e) table_[e] = uint32_t(sorted_[index]) << 8 | len;
        }
      code <<= 1;
    }
  }

  // The symbol at the top of `bits` (left-aligned); its length in *used.
  unsigned Decode(uint64_t bits, unsigned* used) const {
    uint32_t e = table_[bits >> (64 - kTableBits)];
    if (e) {
      *used = e & 0xFF;
      return e >> 8;
    }
    for (unsigned len = kTableBits + 1; len <= kMaxCodeLength; ++len) {
      uint32_t c = uint32_t(bits >> (64 - len));
      if (c - first_[len] < count_[len]) {
        *used = len;
        return sorted_[start_[len] + c - first_[len]];
      }
    }
    Damaged("code");
  }

 private:
  uint32_t table_[1u << kTableBits];
  uint32_t first_[kMaxCodeLength + 1] = {}, count_[kMaxCodeLength + 1] = {};
  unsigned start_[kMaxCodeLength + 1] = {};
  uint16_t sorted_[kMaxAlphabet];
};

class Bzip2Decoder : public ByteSource {
 public:
  Bzip2Decoder(SourcePtr input, uint64_t outSize) : in_(std::move(input), kInputSize), left_(outSize) {}

  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    size_t n = 0;
    while (n == 0) {
      if (bwtLeft_ == 0 && repeat_ == 0) {
        if (inBlock_) EndBlock();
        if (!NextBlock()) Damaged("stream ends early");
        continue;
      }
      n = Emit(buf, size);
    }
    left_ -= n;
    return n;
  }

 private:
  // bits, most significant first, left-aligned in bits_
  void Refill() {
    if (in_.Available() >= 8) {
      // eight bytes at once; those beyond the whole ones taken are read again next time
      uint64_t v;
      std::memcpy(&v, in_.Data(), 8);
      bits_ |= __builtin_bswap64(v) >> count_;
      size_t taken = (63 - count_) >> 3;
      in_.Skip(taken);
      count_ += unsigned(taken) * 8;
      return;
    }
    while (count_ <= 56) {
      if (in_.Available() == 0 && !in_.Fill()) {
        if (padding_ >= 8) Damaged("stream ends early");
        ++padding_;
        count_ += 8;
        continue;
      }
      bits_ |= uint64_t(in_.Next()) << (56 - count_);
      count_ += 8;
    }
  }
  uint32_t Bits(unsigned n) {
    if (count_ < n) Refill();
    uint32_t v = uint32_t(bits_ >> (64 - n));
    bits_ <<= n;
    count_ -= n;
    return v;
  }
  bool Bit() { return Bits(1) != 0; }
  void CheckPadding() {
    if (padding_ * 8 > count_) Damaged("stream ends early");
  }

  // The next block's header and data; false at the end of the last stream.
  bool NextBlock() {
    for (;;) {
      if (!inStream_) {
        if (Bits(8) != 'B' || Bits(8) != 'Z' || Bits(8) != 'h') Damaged("stream header");
        unsigned level = Bits(8);
        if (level < '1' || level > '9') Damaged("stream header");
        blockSize_ = (level - '0') * 100000u;
        if (tt_ && blockSize_ > ttSize_) tt_.reset();
        inStream_ = true;
        combinedCrc_ = 0;
      }
      uint64_t magic = uint64_t(Bits(24)) << 24 | Bits(24);
      if (magic == 0x177245385090ull) {
        if (Bits(32) != combinedCrc_) Damaged("stream CRC mismatch");
        CheckPadding();
        Bits(count_ & 7);  // streams start on a byte boundary
        inStream_ = false;
        continue;  // the output is not complete yet: another stream follows
      }
      if (magic != 0x314159265359ull) Damaged("block header");
      ReadBlock();
      return true;
    }
  }

  void ReadBlock() {
    blockCrc_ = Bits(32);
    if (Bit()) Fail(ErrorKind::kUnsupported, "Unsupported BZip2 block (randomised)");
    uint32_t origPtr = Bits(24);
    // the bytes the block uses
    uint8_t seqToByte[256];
    unsigned inUse = 0;
    uint32_t used16 = Bits(16);
    for (unsigned i = 0; i < 16; ++i)
      if (used16 & (0x8000u >> i)) {
        uint32_t used = Bits(16);
        for (unsigned j = 0; j < 16; ++j)
          if (used & (0x8000u >> j)) seqToByte[inUse++] = uint8_t(i * 16 + j);
      }
    if (inUse == 0) Damaged("block without bytes");
    const unsigned alphabet = inUse + 2;
    unsigned groups = Bits(3), selectors = Bits(15);
    if (groups < 2 || groups > kMaxGroups || selectors == 0) Damaged("block header");
    uint8_t mtfGroups[kMaxGroups];
    for (unsigned i = 0; i < groups; ++i) mtfGroups[i] = uint8_t(i);
    for (unsigned i = 0; i < selectors; ++i) {
      unsigned j = 0;
      while (Bit())
        if (++j >= groups) Damaged("selector");
      uint8_t g = mtfGroups[j];
      std::memmove(mtfGroups + 1, mtfGroups, j);
      mtfGroups[0] = g;
      if (i < kMaxSelectors) selectors_[i] = g;  // more than a block can use are ignored
    }
    selectors = std::min(selectors, kMaxSelectors);
    for (unsigned g = 0; g < groups; ++g) {
      uint8_t lengths[kMaxAlphabet];
      int len = int(Bits(5));
      for (unsigned s = 0; s < alphabet; ++s) {
        for (;;) {
          if (len < 1 || len > int(kMaxCodeLength)) Damaged("code lengths");
          if (!Bit()) break;
          len += Bit() ? -1 : 1;
        }
        lengths[s] = uint8_t(len);
      }
      codes_[g].Build(lengths, alphabet);
    }
    CheckPadding();

    // Huffman and move-to-front decoding into tt_ (bytes in the low eight bits)
    if (!tt_) {
      tt_ = AllocateBuffer(size_t(blockSize_) * 4, "BZip2 block");
      ttSize_ = blockSize_;
    }
    uint32_t* tt = reinterpret_cast<uint32_t*>(tt_.get());
    uint32_t counts[256] = {};
    uint8_t mtf[256];
    for (unsigned i = 0; i < 256; ++i) mtf[i] = uint8_t(i);
    const unsigned endOfBlock = alphabet - 1;
    uint32_t n = 0, run = 0, weight = 1;
    unsigned groupLeft = 0, selector = 0;
    const Code* code = nullptr;
    for (;;) {
      if (groupLeft == 0) {
        if (selector >= selectors) Damaged("selector");
        code = &codes_[selectors_[selector++]];
        groupLeft = kGroupSize;
        CheckPadding();
      }
      --groupLeft;
      if (count_ < kMaxCodeLength) Refill();
      unsigned used;
      unsigned sym = code->Decode(bits_, &used);
      bits_ <<= used;
      count_ -= used;
      if (sym <= 1) {  // RUNA, RUNB: a run of the front byte, in bijective base 2
        if (weight > blockSize_) Damaged("run");
        run += weight << sym;
        weight <<= 1;
        continue;
      }
      if (run) {
        if (run > blockSize_ - n) Damaged("block longer than its size");
        uint8_t b = seqToByte[mtf[0]];
        counts[b] += run;
        for (uint32_t k = 0; k < run; ++k) tt[n++] = b;
        run = 0;
        weight = 1;
      }
      if (sym == endOfBlock) break;
      if (n >= blockSize_) Damaged("block longer than its size");
      unsigned pos = sym - 1;
      uint8_t v = mtf[pos];
      // the entries before it move up one place, eight at a time from the top
      for (; pos >= 8; pos -= 8) {
        uint64_t w;
        std::memcpy(&w, mtf + pos - 8, 8);
        std::memcpy(mtf + pos - 7, &w, 8);
      }
      for (; pos > 0; --pos) mtf[pos] = mtf[pos - 1];
      mtf[0] = v;
      uint8_t b = seqToByte[v];
      ++counts[b];
      tt[n++] = b;
    }
    CheckPadding();
    if (origPtr >= n) Damaged("block origin");
    // the inverse transform: each entry's upper bits point to the entry that follows it
    uint32_t start[256];
    for (uint32_t i = 0, sum = 0; i < 256; ++i) {
      start[i] = sum;
      sum += counts[i];
    }
    for (uint32_t i = 0; i < n; ++i) tt[start[tt[i] & 0xFF]++] |= i << 8;
    tPos_ = tt[origPtr] >> 8;
    bwtLeft_ = n;
    rleLast_ = -1;
    rleCount_ = 0;
    repeat_ = 0;
    crc_ = 0xFFFFFFFFu;
    inBlock_ = true;
  }

  void EndBlock() {
    inBlock_ = false;
    if (~crc_ != blockCrc_) Damaged("block CRC mismatch");
    combinedCrc_ = (combinedCrc_ << 1 | combinedCrc_ >> 31) ^ blockCrc_;
  }

  // The block's bytes through the inverse transform and the run-length decoding.
  size_t Emit(uint8_t* out, size_t size) {
    const uint32_t* tt = reinterpret_cast<const uint32_t*>(tt_.get());
    size_t k = 0;
    uint32_t pos = tPos_, left = bwtLeft_;
    int last = rleLast_;
    unsigned same = rleCount_;
    uint32_t crc = crc_;
    // the CRC is computed here, in the shadow of each byte's load from tt
    while (k < size) {
      if (repeat_) {
        size_t m = std::min<size_t>(repeat_, size - k);
        std::memset(out + k, last, m);
        for (size_t i = 0; i < m; ++i) crc = (crc << 8) ^ g_crc.t[(crc >> 24) ^ uint32_t(last)];
        k += m;
        repeat_ -= uint32_t(m);
        continue;
      }
      if (left == 0) break;
      pos = tt[pos];
      int b = int(pos & 0xFF);
      pos >>= 8;
      --left;
      if (same == 4) {  // four equal bytes are followed by how many more there are
        repeat_ = uint32_t(b);
        same = 0;
        continue;
      }
      same = b == last ? same + 1 : 1;
      last = b;
      out[k++] = uint8_t(b);
      crc = (crc << 8) ^ g_crc.t[(crc >> 24) ^ uint32_t(b)];
    }
    tPos_ = pos;
    bwtLeft_ = left;
    rleLast_ = last;
    rleCount_ = same;
    crc_ = crc;
    return k;
  }

  BufferedSource in_;
  uint64_t left_;
  uint64_t bits_ = 0;
  unsigned count_ = 0, padding_ = 0;
  bool inStream_ = false, inBlock_ = false;
  uint32_t blockSize_ = 0, ttSize_ = 0;
  uint32_t blockCrc_ = 0, combinedCrc_ = 0, crc_ = 0;
  RawBuffer tt_;
  uint32_t tPos_ = 0, bwtLeft_ = 0, repeat_ = 0;
  int rleLast_ = -1;
  unsigned rleCount_ = 0;
  uint8_t selectors_[kMaxSelectors];
  Code codes_[kMaxGroups];
};

}  // namespace

SourcePtr MakeBzip2Decoder(SourcePtr input, uint64_t outSize) {
  return std::make_unique<Bzip2Decoder>(std::move(input), outSize);
}

}  // namespace vornik::sevenzip
