// BZip2: blocks of up to 900 KB, each Huffman-coded move-to-front values of the block's
// Burrows-Wheeler transform, itself of run-length coded data. A block is decoded whole
// (its transform vector is the decoder's memory, four bytes per block byte) and handed
// out byte by byte through the inverse transform and the run-length decoding.
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/parallel.h"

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

// One block: its transform vector (the decoder's memory, four bytes per block byte) and
// where its output stands.
struct Block {
  RawBuffer tt;
  uint32_t ttSize = 0;
  uint32_t storedCrc = 0, crc = 0;
  uint32_t tPos = 0, left = 0, repeat = 0;
  int last = -1;
  unsigned same = 0;

  bool Emitted() const { return left == 0 && repeat == 0; }
  bool CrcMatches() const { return ~crc == storedCrc; }

  // The block's bytes through the inverse transform and the run-length decoding.
  size_t Emit(uint8_t* out, size_t size) {
    const uint32_t* t = reinterpret_cast<const uint32_t*>(tt.get());
    size_t k = 0;
    uint32_t pos = tPos, rest = left;
    int prev = last;
    unsigned run = same;
    uint32_t c = crc;
    // the CRC is computed here, in the shadow of each byte's load from tt
    while (k < size) {
      if (repeat) {
        size_t m = std::min<size_t>(repeat, size - k);
        std::memset(out + k, prev, m);
        for (size_t i = 0; i < m; ++i) c = (c << 8) ^ g_crc.t[(c >> 24) ^ uint32_t(prev)];
        k += m;
        repeat -= uint32_t(m);
        continue;
      }
      if (rest == 0) break;
      pos = t[pos];
      int b = int(pos & 0xFF);
      pos >>= 8;
      --rest;
      if (run == 4) {  // four equal bytes are followed by how many more there are
        repeat = uint32_t(b);
        run = 0;
        continue;
      }
      run = b == prev ? run + 1 : 1;
      prev = b;
      out[k++] = uint8_t(b);
      c = (c << 8) ^ g_crc.t[(c >> 24) ^ uint32_t(b)];
    }
    tPos = pos;
    left = rest;
    last = prev;
    same = run;
    crc = c;
    return k;
  }
};

// The streams' bits: headers, and each block's Huffman-coded data into a Block.
class BlockReader {
 public:
  explicit BlockReader(SourcePtr input) : in_(std::move(input), kInputSize) {}

  // The next block's header and data into `block`; false at the end of the last stream.
  bool NextBlock(Block& block) {
    for (;;) {
      if (!inStream_) {
        if (Bits(8) != 'B' || Bits(8) != 'Z' || Bits(8) != 'h') Damaged("stream header");
        unsigned level = Bits(8);
        if (level < '1' || level > '9') Damaged("stream header");
        blockSize_ = (level - '0') * 100000u;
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
      ReadBlock(block);
      // a block whose own CRC fails is reported before the stream's
      combinedCrc_ = (combinedCrc_ << 1 | combinedCrc_ >> 31) ^ block.storedCrc;
      return true;
    }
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

  void ReadBlock(Block& block) {
    block.storedCrc = Bits(32);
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

    // Huffman and move-to-front decoding into the block's vector (bytes in the low eight bits)
    if (block.tt && block.ttSize < blockSize_) block.tt.reset();
    if (!block.tt) {
      block.tt = AllocateBuffer(size_t(blockSize_) * 4, "BZip2 block");
      block.ttSize = blockSize_;
    }
    uint32_t* tt = reinterpret_cast<uint32_t*>(block.tt.get());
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
    block.tPos = tt[origPtr] >> 8;
    block.left = n;
    block.last = -1;
    block.same = 0;
    block.repeat = 0;
    block.crc = 0xFFFFFFFFu;
  }

  BufferedSource in_;
  uint64_t bits_ = 0;
  unsigned count_ = 0, padding_ = 0;
  bool inStream_ = false;
  uint32_t blockSize_ = 0, combinedCrc_ = 0;
  uint8_t selectors_[kMaxSelectors];
  Code codes_[kMaxGroups];
};

// One block after the other on the caller's thread.
class Bzip2Decoder : public ByteSource {
 public:
  Bzip2Decoder(SourcePtr input, uint64_t outSize) : reader_(std::move(input)), left_(outSize) {}

  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    size_t n = 0;
    while (n == 0) {
      if (block_.Emitted()) {
        if (inBlock_) {
          inBlock_ = false;
          if (!block_.CrcMatches()) Damaged("block CRC mismatch");
        }
        if (!reader_.NextBlock(block_)) Damaged("stream ends early");
        inBlock_ = true;
        continue;
      }
      n = block_.Emit(buf, size);
    }
    left_ -= n;
    return n;
  }

 private:
  BlockReader reader_;
  Block block_;
  bool inBlock_ = false;
  uint64_t left_;
};

// Blocks on worker threads: each takes its turn at the input to read a block's Huffman-coded
// data (which must be decoded to find where the next block starts), then inverts the block
// while the next worker reads. The caller takes the blocks' bytes in order; a block's failure
// comes after the bytes of the blocks before it, as one after the other would have it.
class ParallelBzip2Decoder : public OrderedOutputSource {
 public:
  ParallelBzip2Decoder(SourcePtr input, uint64_t outSize, unsigned threads)
      : OrderedOutputSource(size_t(threads) * 4, outSize), reader_(std::move(input)) {
    workers_ = std::make_unique<WorkerThreads>(threads, [this] { Work(); });
  }
  ~ParallelBzip2Decoder() override {
    out_.Stop();
    workers_.reset();
  }
  bool Running() const { return workers_->Count() > 0; }

 private:
  void Work() {
    Block block;
    for (;;) {
      size_t seq;
      std::exception_ptr error;
      {
        std::lock_guard<std::mutex> lock(readMutex_);
        if (readerDone_ || out_.Stopped()) return;
        seq = next_++;
        try {
          if (!reader_.NextBlock(block)) Damaged("stream ends early");
        } catch (...) {
          error = std::current_exception();
          readerDone_ = true;
        }
      }
      if (error) {
        out_.Finish(seq, error);
        return;
      }
      while (!block.Emitted()) {
        uint8_t* chunk = out_.Acquire(seq);
        if (!chunk) return;
        out_.Put(seq, chunk, block.Emit(chunk, kOutputChunk));
      }
      std::exception_ptr crc;
      if (!block.CrcMatches())
        crc = std::make_exception_ptr(ArchiveError(ErrorKind::kCorrupt, "Damaged data: BZip2 block CRC mismatch"));
      out_.Finish(seq, crc);
    }
  }

  std::mutex readMutex_;
  BlockReader reader_;  // under readMutex_
  size_t next_ = 0;     // under readMutex_
  bool readerDone_ = false;
  std::unique_ptr<WorkerThreads> workers_;
};

}  // namespace

SourcePtr MakeBzip2Decoder(SourcePtr input, uint64_t outSize, unsigned threads) {
  if (threads > 1) {
    auto parallel = std::make_unique<ParallelBzip2Decoder>(std::move(input), outSize, threads);
    if (parallel->Running()) return parallel;
    Fail(ErrorKind::kLimit, "No thread could be started for the BZip2 decoder");
  }
  return std::make_unique<Bzip2Decoder>(std::move(input), outSize);
}

}  // namespace vornik::sevenzip
