// Deflate and Deflate64 (the same format with a 64 KB window, 16 extra bits on the last
// length code and two more distance codes). The output is decoded into a buffer that
// keeps the last 64 KB as history and is handed out from there.
#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

constexpr size_t kInputSize = size_t(1) << 16;
// Deflate64's window; plain Deflate reaches at most 32 KB back, so one history size serves both.
constexpr size_t kHistory = size_t(1) << 16;
constexpr size_t kStep = size_t(1) << 18;  // output decoded per refill
constexpr size_t kSlack = 16;              // match copies may write this far past the end

[[noreturn]] void Damaged(const char* what) { Fail(ErrorKind::kCorrupt, std::string("Damaged data: ") + what); }

// Indexed by length symbol minus 257; the last entry is Deflate's fixed length 258 for symbol 285,
// and Deflate64 replaces it.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Indexed by distance symbol; the last two entries are reached only under Deflate64.
const uint32_t kDistBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
const uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
// The order in which a dynamic header sends the code-length code's lengths; lengths that are not
// sent stay zero.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A canonical Huffman code as a table of kBits bits, with second-level tables for longer
// codes. Entries: symbol << 16 | bits used; a pointer to a second-level table: offset << 16
// | kSub | its bits; 0: no code.
template <unsigned kBits, size_t kMaxSymbols>
class HuffmanTable {
 public:
  static constexpr uint32_t kSub = 0x100;

  // False for an over-subscribed set of lengths; an incomplete one is allowed (its
  // missing codes decode as damage).
  bool Build(const uint8_t* lengths, size_t n) {
    unsigned count[16] = {};
    for (size_t i = 0; i < n; ++i) ++count[lengths[i]];
    count[0] = 0;
    // Kraft check: left counts the free codes at each length and doubles with each step. Three
    // codes of length 1, for example, give 2 - 3 = -1, which is over-subscribed.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
      left = (left << 1) - int(count[len]);
      if (left < 0) return false;
    }
    uint32_t next[16];
    uint32_t code = 0;
    // The first canonical code of each length follows the codes of the lengths before it.
    for (unsigned len = 1; len <= 15; ++len) {
      code = (code + count[len - 1]) << 1;
      next[len] = code;
    }
    std::fill(table_, table_ + (1u << kBits), 0u);
    uint8_t subBits[1u << kBits] = {};
    uint32_t reversed[kMaxSymbols];
    for (size_t s = 0; s < n; ++s) {
      unsigned len = lengths[s];
      if (len == 0) continue;
      uint32_t c = next[len]++, r = 0;
      // Deflate sends Huffman codes starting from the most significant bit, but bits_ is read from
      // the bottom, so the table is indexed by the reversed code.
      for (unsigned k = 0; k < len; ++k) r |= ((c >> k) & 1) << (len - 1 - k);
      reversed[s] = r;
      // A code longer than kBits shares a second-level table with every code that has the same low
      // kBits bits; that table is sized for the longest of them.
      if (len > kBits) {
        uint8_t& b = subBits[r & ((1u << kBits) - 1)];
        b = uint8_t(std::max<unsigned>(b, len - kBits));
      }
    }
    // Second-level tables are laid out one after another, after the first-level entries.
    size_t used = size_t(1) << kBits;
    for (uint32_t p = 0; p < (1u << kBits); ++p)
      if (subBits[p]) {
        table_[p] = uint32_t(used) << 16 | kSub | subBits[p];
        std::fill(table_ + used, table_ + used + (size_t(1) << subBits[p]), 0u);
        used += size_t(1) << subBits[p];
      }
    for (size_t s = 0; s < n; ++s) {
      unsigned len = lengths[s];
      if (len == 0) continue;
      uint32_t r = reversed[s];
      if (len <= kBits) {
        // A short code fills every entry whose low len bits match it; with kBits 10 and len 7,
        // that is 8 entries at a stride of 128.
        for (uint32_t k = r; k < (1u << kBits); k += 1u << len) table_[k] = uint32_t(s) << 16 | len;
      } else {
        uint32_t e = table_[r & ((1u << kBits) - 1)];
        uint32_t base = e >> 16, bits = e & 15;
        // A shorter code in a shared second-level table fills its entries at a stride, the same
        // way as in the first level.
        for (uint32_t k = r >> kBits; k < (1u << bits); k += 1u << (len - kBits))
          table_[base + k] = uint32_t(s) << 16 | (len - kBits);
      }
    }
    return true;
  }

  // The symbol at the bottom of `bits` and how many bits it takes; false for no code.
  bool Decode(uint64_t bits, unsigned* symbol, unsigned* used) const {
    uint32_t e = table_[bits & ((1u << kBits) - 1)];
    if (e & kSub) {
      // Entries of a second-level table that no code filled stay 0, so an incomplete code reports
      // damage here.
      uint32_t sub = table_[(e >> 16) + ((bits >> kBits) & ((1u << (e & 15)) - 1))];
      if (sub == 0) return false;
      *symbol = sub >> 16;
      *used = kBits + (sub & 15);
      return true;
    }
    if (e == 0) return false;
    *symbol = e >> 16;
    *used = e & 15;
    return true;
  }

 private:
  // second-level tables: at most one per long code, each at most 2^(15 - kBits) entries
  uint32_t table_[(size_t(1) << kBits) + kMaxSymbols * (size_t(1) << (15 - kBits))];
};

// A ByteSource that decodes on demand. When a ReadView finds every decoded byte already handed
// out, it decodes the next piece into buf_ and returns a view of it. state_, the bit buffer and
// matchLeft_ carry a block on from one piece to the next.
class DeflateDecoder : public ByteSource {
 public:
  DeflateDecoder(SourcePtr input, uint64_t outSize, bool deflate64)
      : in_(std::move(input), kInputSize), left_(outSize), deflate64_(deflate64) {
    // The buffer holds kHistory bytes of earlier output ahead of up to kStep new bytes, so a small
    // output gets a small buffer; outSize 100, for example, gives 65,636 bytes plus the slack.
    size_ = size_t(std::min<uint64_t>(outSize, kStep)) + kHistory;
    buf_ = AllocateBuffer(size_ + kSlack, "Deflate window");
  }

  size_t Read(uint8_t* buf, size_t size) override {
    const uint8_t* data = nullptr;
    size_t n = ReadView(&data, size, nullptr);
    if (n) std::memcpy(buf, data, n);
    return n;
  }

  size_t ReadView(const uint8_t** data, size_t size, uint8_t*) override {
    if (readPos_ == pos_) {
      if (left_ == 0) return 0;
      if (pos_ == size_) {
        // When the buffer is full, only the last kHistory bytes are kept, at its front, where
        // matches can still reach them.
        std::memmove(buf_.get(), buf_.get() + pos_ - kHistory, kHistory);
        readPos_ = pos_ = kHistory;
      }
      // Decodes no further than the room that is left and the bytes still owed; decoding may stop
      // in the middle of a block or a match and resume on the next call.
      size_t limit = pos_ + size_t(std::min<uint64_t>(size_ - pos_, left_));
      DecodeTo(limit);
      // If any of the zero bytes added past the input's end have been consumed, the stream was too
      // short.
      CheckPadding();
      left_ -= pos_ - readPos_;
    }
    size_t n = std::min(size, pos_ - readPos_);
    *data = buf_.get() + readPos_;
    readPos_ += n;
    return n;
  }

 private:
  using LitLenTable = HuffmanTable<10, 288>;
  using DistTable = HuffmanTable<8, 32>;

  enum class State { kHeader, kStored, kHuffman, kEnd };

  void Refill() {
    if (in_.Available() >= 8) {
      uint64_t v;
      std::memcpy(&v, in_.Data(), 8);  // the formats this builds for are little-endian
      bits_ |= v << count_;
      // Only whole bytes are counted, as many as fit below bit 63: a count_ of 10 takes 6 bytes
      // and ends at 58. The bytes of v above them are ORed in without being counted, and the next
      // refill ORs the same input bytes over them.
      size_t taken = (63 - count_) >> 3;
      in_.Skip(taken);
      count_ += unsigned(taken) * 8;
      return;
    }
    while (count_ <= 56) {
      if (in_.Available() == 0 && !in_.Fill()) {
        // past the end: zeros, of which a sound stream uses none
        if (padding_ >= 8) Damaged("the Deflate stream ends early");
        ++padding_;
        count_ += 8;
        continue;
      }
      bits_ |= uint64_t(in_.Next()) << count_;
      count_ += 8;
    }
  }
  uint32_t Bits(unsigned n) {
    if (count_ < n) Refill();
    uint32_t v = uint32_t(bits_ & ((uint64_t(1) << n) - 1));
    bits_ >>= n;
    count_ -= n;
    return v;
  }
  void CheckPadding() {
    // The added zeros sit at the top of the bit buffer: with padding_ 2, 16 bits are not real
    // input, and once count_ falls below 16 some of them have been used.
    if (padding_ * 8 > count_) Damaged("the Deflate stream ends early");
  }

  void DecodeTo(size_t limit) {
    uint8_t* out = buf_.get();
    while (pos_ < limit) {
      if (matchLeft_ > 0) {
        size_t n = std::min<size_t>(matchLeft_, limit - pos_);
        CopyMatch(out, n, matchDist_);
        matchLeft_ -= uint32_t(n);
        continue;
      }
      switch (state_) {
        case State::kHeader:
          ReadBlockHeader();
          break;
        case State::kStored: {
          if (storedLeft_ == 0) {
            state_ = last_ ? State::kEnd : State::kHeader;
            break;
          }
          // whole bytes still in the bit buffer first, then straight from the input
          size_t n = std::min<size_t>(storedLeft_, limit - pos_);
          size_t k = 0;
          for (; k < n && count_ >= 8; ++k) out[pos_ + k] = uint8_t(Bits(8));
          CheckPadding();
          // After the byte alignment, count_ is a multiple of 8, so a count_ below 8 here means
          // the bit buffer is empty and the rest can be copied straight from the input.
          if (k == n || count_ != 0) {
            Account(k, k);
            break;
          }
          bits_ = 0;  // whatever a wide refill read ahead is taken from the input now
          if (!in_.Fill()) Damaged("the Deflate stream ends early");
          size_t m = std::min(n - k, in_.Available());
          std::memcpy(out + pos_ + k, in_.Data(), m);
          in_.Skip(m);
          Account(k + m, k + m);
          break;
        }
        case State::kHuffman:
          DecodeHuffman(out, limit);
          break;
        // Output is still owed after the last block, so the stream is shorter than outSize.
        case State::kEnd:
          Damaged("the Deflate stream ends early");
      }
    }
  }

  void Account(size_t produced, size_t storedUsed) {
    pos_ += produced;
    total_ += produced;
    storedLeft_ -= uint32_t(storedUsed);
  }

  void CopyMatch(uint8_t* out, size_t n, uint32_t dist) {
    uint8_t* d = out + pos_;
    const uint8_t* s = d - dist;
    // With a distance of at least 8, each 8-byte copy reads only bytes that are already written,
    // even when source and destination overlap. pos_ never falls below kHistory, so d - dist stays
    // inside the buffer.
    if (dist >= 8) {
      // eight bytes at a time; the last copy may write into the slack
      for (size_t k = 0; k < n; k += 8) std::memcpy(d + k, s + k, 8);
    } else {
      for (size_t k = 0; k < n; ++k) d[k] = s[k];
    }
    pos_ += n;
    total_ += n;
  }

  void ReadBlockHeader() {
    CheckPadding();
    last_ = Bits(1) != 0;
    unsigned type = Bits(2);
    if (type == 0) {
      // count_ mod 8 is the number of bits left in the current input byte.
      Bits(count_ & 7);  // to a byte boundary
      uint32_t len = Bits(16), nlen = Bits(16);
      if ((len ^ 0xFFFF) != nlen) Damaged("Deflate stored block");
      CheckPadding();
      storedLeft_ = len;
      state_ = State::kStored;
      return;
    }
    if (type == 1) {
      uint8_t lengths[288 + 32];
      // Fixed Huffman block: Deflate's fixed code lengths, and 32 distance codes of five bits;
      // codes 30 and 31 pass the check in DecodeHuffman only under Deflate64.
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + 288, 8);
      std::fill(lengths + 288, lengths + 320, 5);
      litLen_.Build(lengths, 288);
      dist_.Build(lengths + 288, 32);
    } else if (type == 2) {
      ReadDynamicTables();
    } else {
      Damaged("Deflate block type");
    }
    state_ = State::kHuffman;
  }

  void ReadDynamicTables() {
    unsigned nLit = Bits(5) + 257, nDist = Bits(5) + 1, nCode = Bits(4) + 4;
    // Deflate64 allows 288 literal and length codes and 32 distance codes.
    if (nLit > 286 + (deflate64_ ? 2 : 0) || nDist > (deflate64_ ? 32u : 30u)) Damaged("Deflate block header");
    uint8_t codeLengths[19] = {};
    for (unsigned i = 0; i < nCode; ++i) codeLengths[kCodeLengthOrder[i]] = uint8_t(Bits(3));
    HuffmanTable<7, 19> codes;
    if (!codes.Build(codeLengths, 19)) Damaged("Deflate code lengths");
    uint8_t lengths[288 + 32] = {};
    for (unsigned i = 0; i < nLit + nDist;) {
      // Code-length codes are at most 7 bits and their extra bits at most 7, so 16 bits cover one
      // step.
      if (count_ < 16) Refill();
      unsigned sym, used;
      if (!codes.Decode(bits_, &sym, &used)) Damaged("Deflate code lengths");
      bits_ >>= used;
      count_ -= used;
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      unsigned repeat;
      uint8_t value = 0;
      if (sym == 16) {
        // A repeat of the previous length needs a previous length to exist.
        if (i == 0) Damaged("Deflate code lengths");
        value = lengths[i - 1];
        repeat = 3 + Bits(2);
      } else if (sym == 17) {
        repeat = 3 + Bits(3);
      } else {
        repeat = 11 + Bits(7);
      }
      // A run that ends past nLit + nDist would write past the lengths that were declared.
      if (i + repeat > nLit + nDist) Damaged("Deflate code lengths");
      std::fill(lengths + i, lengths + i + repeat, value);
      i += repeat;
    }
    // Without a length for end-of-block symbol 256, the block could never end.
    if (lengths[256] == 0) Damaged("Deflate block without an end code");
    if (!litLen_.Build(lengths, nLit) || !dist_.Build(lengths + nLit, nDist)) Damaged("Deflate code lengths");
    CheckPadding();
  }

  void DecodeHuffman(uint8_t* out, size_t limit) {
    while (pos_ < limit) {
      // 32 bits cover the longest case: a 15-bit code plus the 16 extra length bits of Deflate64.
      if (count_ < 32) Refill();
      unsigned sym, used;
      if (!litLen_.Decode(bits_, &sym, &used)) Damaged("Deflate code");
      bits_ >>= used;
      count_ -= used;
      if (sym < 256) {
        out[pos_++] = uint8_t(sym);
        ++total_;
        continue;
      }
      if (sym == 256) {
        CheckPadding();
        state_ = last_ ? State::kEnd : State::kHeader;
        return;
      }
      sym -= 257;
      if (sym >= 29) Damaged("Deflate length code");
      uint32_t length;
      // Under Deflate64, length symbol 285 carries 16 extra bits with base 3, where Deflate has
      // the fixed length 258.
      if (sym == 28 && deflate64_) {
        length = 3 + uint32_t(bits_ & 0xFFFF);
        bits_ >>= 16;
        count_ -= 16;
      } else {
        unsigned extra = kLengthExtra[sym];
        length = kLengthBase[sym] + uint32_t(bits_ & ((1u << extra) - 1));
        bits_ >>= extra;
        count_ -= extra;
      }
      // A distance code of up to 15 bits plus up to 14 extra bits needs 29 bits.
      if (count_ < 29) Refill();
      if (!dist_.Decode(bits_, &sym, &used)) Damaged("Deflate distance code");
      bits_ >>= used;
      count_ -= used;
      if (sym >= (deflate64_ ? 32u : 30u)) Damaged("Deflate distance code");
      unsigned extra = kDistExtra[sym];
      uint32_t dist = kDistBase[sym] + uint32_t(bits_ & ((1u << extra) - 1));
      bits_ >>= extra;
      count_ -= extra;
      // A match may not reach before the first decoded byte, nor beyond the history that is kept.
      if (dist > total_ || dist > kHistory) Damaged("Deflate distance beyond the data");
      size_t n = std::min<size_t>(length, limit - pos_);
      CopyMatch(out, n, dist);
      // The rest of a match that does not fit before limit is kept in matchLeft_ and matchDist_,
      // and DecodeTo finishes it on the next call before any new symbol.
      if (n < length) {
        matchLeft_ = uint32_t(length - n);
        matchDist_ = dist;
        return;
      }
    }
  }

  BufferedSource in_;
  uint64_t left_;
  bool deflate64_;
  RawBuffer buf_;
  // The first kHistory bytes of the buffer are kept for history from the start, even while they
  // are still empty.
  size_t size_ = 0, pos_ = kHistory, readPos_ = kHistory;
  uint64_t total_ = 0;  // bytes decoded: how far back a distance may reach
  uint64_t bits_ = 0;
  // count_ is the number of valid bits in bits_; padding_ is the number of zero bytes added past
  // the input's end.
  unsigned count_ = 0, padding_ = 0;
  State state_ = State::kHeader;
  bool last_ = false;
  uint32_t storedLeft_ = 0, matchLeft_ = 0, matchDist_ = 0;
  LitLenTable litLen_;
  DistTable dist_;
};

}  // namespace

SourcePtr MakeDeflateDecoder(SourcePtr input, uint64_t outSize, bool deflate64) {
  return std::make_unique<DeflateDecoder>(std::move(input), outSize, deflate64);
}

}  // namespace vornik::sevenzip
