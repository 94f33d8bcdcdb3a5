// PPMd in the variant 7z archives use: Dmitry Shkarin's PPMd var.H model (contexts of up to
// 64 symbols' order, secondary escape estimation, a sub-allocator of 12-byte units in one
// block of the size the properties give) with 7z's range coder. The model's memory is the
// decoder's memory; it is bounded by DecodeLimits::maxDictionary.
//
// The model lives in one buffer and refers to its parts by 32-bit offsets from the
// buffer's start, 0 meaning none. A context with one symbol keeps that symbol's state in
// place of its frequency sum and its states' reference. This file is built without
// strict aliasing: the same units are contexts, states and free-list nodes by turns.
#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// kMaxMemory keeps the model plus three units within 32-bit offsets, and kTop is the range below
// which the decoder shifts in another byte.
constexpr unsigned kMinOrder = 2, kMaxOrder = 64;
constexpr uint32_t kMinMemory = uint32_t(1) << 11;
constexpr uint32_t kMaxMemory = 0xFFFFFFFFu - 12 * 3;
constexpr unsigned kUnitSize = 12;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7, kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
// There are 38 size classes of free blocks, from 1 to 128 units; the constructor fills the tables
// that map between a class and its unit count.
constexpr unsigned kNumIndexes = 4 + 4 + 4 + 26;
constexpr uint32_t kTop = uint32_t(1) << 24;
constexpr size_t kInputSize = size_t(1) << 16;

const uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};
const uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

[[noreturn]] void Damaged(const char* what) { Fail(ErrorKind::kCorrupt, std::string("Damaged data: PPMd ") + what); }

// Two 6-byte states fill one 12-byte unit, so a context with n states needs (n + 1) / 2 units. The
// successor is split into 16-bit halves so the struct has no padding.
struct State {
  uint8_t symbol, freq;
  uint16_t successorLow, successorHigh;
};
// A context is exactly one unit. For a one-symbol context, OneState reuses bytes 2 to 7 (summFreq
// and stats) as that symbol's State.
struct Context {
  uint16_t numStats, summFreq;
  uint32_t stats, suffix;
};
// While a block sits in a free list, only its first four bytes matter: the offset of the next
// block. GlueFreeBlocks reads them before writing stamp and nu over them.
struct Node {  // a free block while the free blocks are glued together
  uint16_t stamp, nu;
  uint32_t next, prev;
};
// An adaptive escape estimate: summ >> shift is the value handed out, and count is the number of
// uses left before shift grows.
struct See {
  uint16_t summ;
  uint8_t shift, count;
};
static_assert(sizeof(State) == 6 && sizeof(Context) == 12 && sizeof(Node) == 12, "unit layout");

inline uint32_t Successor(const State* s) { return s->successorLow | uint32_t(s->successorHigh) << 16; }
inline void SetSuccessor(State* s, uint32_t v) {
  s->successorLow = uint16_t(v);
  s->successorHigh = uint16_t(v >> 16);
}
inline State* OneState(Context* c) { return reinterpret_cast<State*>(&c->summFreq); }
inline void SwapStates(State* a, State* b) { std::swap(*a, *b); }

class Model {
 public:
  // alignOffset_ runs from 1 to 4 so that alignOffset_ + size is a multiple of 4; for size 2049 it
  // is 3, which puts the head unit at offset 2052.
  Model(uint32_t size, unsigned maxOrder) : size_(size), maxOrder_(maxOrder) {
    alignOffset_ = 4 - (size & 3);
    // one unit more than the model: the head of the free-block list sits past its end
    memory_ = AllocateBuffer(size_t(alignOffset_) + size + kUnitSize, "PPMd model");
    base_ = memory_.get();
    // Class i holds indx2Units_[i] units: 1 to 4, then 6 to 12 by twos, 15 to 24 by threes, and 28
    // to 128 by fours. units2Indx_[n-1] is the smallest class of at least n units, so 5 units map
    // to class 4 (6 units).
    for (unsigned i = 0, k = 0; i < kNumIndexes; ++i) {
      unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
      do units2Indx_[k++] = uint8_t(i);
      while (--step);
      indx2Units_[i] = uint8_t(k);
    }
    // The table is indexed by the suffix's symbol count minus one: 0 for one symbol, 2 for two, 4
    // for three to eleven, and 6 beyond that. The value is a column offset into binSumm_.
    ns2BsIndx_[0] = 0 << 1;
    ns2BsIndx_[1] = 1 << 1;
    std::memset(ns2BsIndx_ + 2, 2 << 1, 9);
    std::memset(ns2BsIndx_ + 11, 3 << 1, 256 - 11);
    // ns2Indx_ holds 0, 1, 2, then runs of 1, 2, 3 ... equal values. It reaches 24 at index 255,
    // the last row of see_.
    unsigned i = 0;
    for (; i < 3; ++i) ns2Indx_[i] = uint8_t(i);
    for (unsigned m = i, k = 1; i < 256; ++i) {
      ns2Indx_[i] = uint8_t(m);
      if (--k == 0) k = (++m) - 2;
    }
    // Symbols from 0x40 up carry the flag 8, which selects other see_ and binSumm_ columns.
    std::memset(hb2Flag_, 0, 0x40);
    std::memset(hb2Flag_ + 0x40, 8, 0x100 - 0x40);
    // dummySee_ serves contexts of all 256 symbols. Its shift equals kPeriodBits, so its count
    // never runs down.
    dummySee_.shift = kPeriodBits;
    dummySee_.summ = 0;
    dummySee_.count = 64;
    RestartModel();
  }

  // The next symbol, -1 at the end mark, -2 for damaged data.
  template <typename Rc>
  int DecodeSymbol(Rc& rc) {
    // Each entry is -1 (all bits set) for a symbol still possible and 0 once the decoder has
    // escaped from it. The same value therefore masks frequencies and counts the unmasked states.
    int8_t charMask[256];
    if (minContext_->numStats != 1) {
      State* s = Stats(minContext_);
      // The first state is the most probable, so a count below its frequency selects it without a
      // scan.
      uint32_t count = rc.Threshold(minContext_->summFreq);
      uint32_t hiCnt = s->freq;
      if (count < hiCnt) {
        rc.Decode(0, s->freq);
        foundState_ = s;
        uint8_t symbol = s->symbol;
        Update1_0();
        return symbol;
      }
      prevSuccess_ = 0;
      unsigned i = minContext_->numStats - 1u;
      do {
        if ((hiCnt += (++s)->freq) > count) {
          rc.Decode(hiCnt - s->freq, s->freq);
          foundState_ = s;
          uint8_t symbol = s->symbol;
          Update1();
          return symbol;
        }
      } while (--i);
      // After the scan, a count below summFreq is the escape; a count at or above it is not a
      // valid code.
      if (count >= minContext_->summFreq) return -2;
      // foundState_ here is still the previous symbol's state; its high-bit flag selects the
      // escape estimator's column.
      hiBitsFlag_ = hb2Flag_[foundState_->symbol];
      rc.Decode(hiCnt, minContext_->summFreq - hiCnt);
      std::memset(charMask, -1, sizeof charMask);
      charMask[s->symbol] = 0;
      i = minContext_->numStats - 1u;
      do charMask[(--s)->symbol] = 0;
      while (--i);
    } else {
      // A one-symbol context codes a single bit, where 0 is its symbol and 1 an escape, with the
      // probability out of kBinScale (16384).
      uint16_t* prob = BinSumm();
      if (rc.DecodeBit(*prob, kBinScale) == 0) {
        *prob = uint16_t(*prob + (1u << kIntBits) - Mean(*prob));
        foundState_ = OneState(minContext_);
        uint8_t symbol = foundState_->symbol;
        UpdateBin();
        return symbol;
      }
      *prob = uint16_t(*prob - Mean(*prob));
      // prob stays below 2^14, so prob >> 10 indexes the 16 entries of kExpEscape; the result is
      // the escape count that a context inherits when it gets its state array.
      initEsc_ = kExpEscape[*prob >> 10];
      std::memset(charMask, -1, sizeof charMask);
      charMask[OneState(minContext_)->symbol] = 0;
      prevSuccess_ = 0;
    }
    // Each round escapes to the nearest suffix that still has symbols not yet masked. Escaping
    // from the root, which has no suffix, is the stream's end mark.
    for (;;) {
      State* ps[256];
      unsigned numMasked = minContext_->numStats;
      do {
        ++orderFall_;
        if (!minContext_->suffix) return -1;
        minContext_ = Ctx(minContext_->suffix);
      } while (minContext_->numStats == numMasked);
      uint32_t hiCnt = 0;
      State* s = Stats(minContext_);
      // Collects the unmasked states into ps and sums their frequencies. i grows only on unmasked
      // states, so the loop stops after num of them.
      unsigned i = 0, num = minContext_->numStats - numMasked;
      do {
        int k = charMask[s->symbol];
        hiCnt += s->freq & unsigned(k);
        ps[i] = s++;
        i -= unsigned(k);
      } while (i != num);
      uint32_t freqSum;
      // The escape gets the estimator's frequency, and the symbols share hiCnt of the total.
      See* see = MakeEscFreq(numMasked, &freqSum);
      freqSum += hiCnt;
      uint32_t count = rc.Threshold(freqSum);
      if (count < hiCnt) {
        State** pps = ps;
        for (hiCnt = 0; (hiCnt += (*pps)->freq) <= count; ++pps) {
        }
        s = *pps;
        rc.Decode(hiCnt - s->freq, s->freq);
        // Each correct guess uses up one count. At zero, summ doubles, shift grows and count
        // restarts at 3 << shift, until shift reaches kPeriodBits.
        if (see->shift < kPeriodBits && --see->count == 0) {
          see->summ = uint16_t(see->summ << 1);
          see->count = uint8_t(3 << see->shift++);
        }
        foundState_ = s;
        uint8_t symbol = s->symbol;
        Update2();
        return symbol;
      }
      if (count >= freqSum) return -2;
      rc.Decode(hiCnt, freqSum - hiCnt);
      // On another escape the estimator grows by the total, and every state seen here joins the
      // mask.
      see->summ = uint16_t(see->summ + freqSum);
      do charMask[ps[--i]->symbol] = 0;
      while (i != 0);
    }
  }

 private:
  // --- addresses
  uint32_t Ref(const void* p) const { return uint32_t(static_cast<const uint8_t*>(p) - base_); }
  Context* Ctx(uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
  State* Stats(const Context* c) const { return reinterpret_cast<State*>(base_ + c->stats); }
  Node* NodeAt(uint32_t ref) const { return reinterpret_cast<Node*>(base_ + ref); }
  // Mean rounds prob / 128: Mean(200) = (200 + 32) >> 7 = 1.
  static unsigned Mean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }
  unsigned I2U(unsigned indx) const { return indx2Units_[indx]; }
  unsigned U2I(unsigned nu) const { return units2Indx_[nu - 1]; }
  static uint32_t U2B(unsigned nu) { return uint32_t(nu) * kUnitSize; }

  // --- the sub-allocator
  void InsertNode(void* node, unsigned indx) {
    *static_cast<uint32_t*>(node) = freeList_[indx];
    freeList_[indx] = Ref(node);
  }
  // The caller checks that the list is not empty.
  void* RemoveNode(unsigned indx) {
    uint32_t* node = reinterpret_cast<uint32_t*>(base_ + freeList_[indx]);
    freeList_[indx] = *node;
    return node;
  }
  // Returns the part beyond newIndx's units to the lists. If that remainder is no class's size,
  // the biggest class that fits goes in, and the 1 to 4 units left go to the class of that size.
  // Splitting 128 units down to 6 leaves 122: 120 go to class 35 and 2 go to class 1.
  void SplitBlock(void* ptr, unsigned oldIndx, unsigned newIndx) {
    unsigned nu = I2U(oldIndx) - I2U(newIndx);
    uint8_t* p = static_cast<uint8_t*>(ptr) + U2B(I2U(newIndx));
    unsigned i = U2I(nu);
    if (I2U(i) != nu) {
      unsigned k = I2U(--i);
      InsertNode(p + U2B(k), nu - k - 1);
    }
    InsertNode(p, i);
  }
  // Merges adjacent free blocks. All the lists become one ring through the head unit past the
  // model's end, and each free block gets stamp 0. The head and the first unit of the gap at
  // loUnit_ get stamp 1, so merging stops there.
  void GlueFreeBlocks() {
    const uint32_t head = alignOffset_ + size_;
    uint32_t n = head;
    glueCount_ = 255;
    // a doubly-linked list of every free block
    for (unsigned i = 0; i < kNumIndexes; ++i) {
      uint16_t nu = uint16_t(I2U(i));
      uint32_t next = freeList_[i];
      freeList_[i] = 0;
      while (next != 0) {
        Node* node = NodeAt(next);
        node->next = n;
        NodeAt(n)->prev = next;
        n = next;
        next = *reinterpret_cast<const uint32_t*>(node);
        node->stamp = 0;
        node->nu = nu;
      }
    }
    NodeAt(head)->stamp = 1;
    NodeAt(head)->next = n;
    NodeAt(n)->prev = head;
    if (loUnit_ != hiUnit_) reinterpret_cast<Node*>(loUnit_)->stamp = 1;
    // neighbours become one block
    while (n != head) {
      Node* node = NodeAt(n);
      uint32_t nu = node->nu;
      for (;;) {
        Node* node2 = NodeAt(n) + nu;
        nu += node2->nu;
        // A merged block's size must fit the 16 bits of nu.
        if (node2->stamp != 0 || nu >= 0x10000) break;
        NodeAt(node2->prev)->next = node2->next;
        NodeAt(node2->next)->prev = node2->prev;
        node->nu = uint16_t(nu);
      }
      n = node->next;
    }
    // back into the lists by size
    for (n = NodeAt(head)->next; n != head;) {
      Node* node = NodeAt(n);
      uint32_t next = node->next;
      unsigned nu = node->nu;
      // Blocks over 128 units go back as 128-unit pieces, and the rest is split as in SplitBlock.
      for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
      unsigned i = U2I(nu);
      if (I2U(i) != nu) {
        unsigned k = I2U(--i);
        InsertNode(node + k, nu - k - 1);
      }
      InsertNode(node, i);
      n = next;
    }
  }
  // Called when neither the exact list nor the gap can serve. It glues once glueCount_ is zero
  // (the first time after a restart, then after 255 fruitless searches), then splits a larger free
  // block, and last takes units from just below unitsStart_, shrinking the text area. Returning
  // nullptr makes the caller restart the model.
  void* AllocUnitsRare(unsigned indx) {
    if (glueCount_ == 0) {
      GlueFreeBlocks();
      if (freeList_[indx] != 0) return RemoveNode(indx);
    }
    unsigned i = indx;
    do {
      if (++i == kNumIndexes) {
        uint32_t numBytes = U2B(I2U(indx));
        --glueCount_;
        if (uint32_t(unitsStart_ - text_) > numBytes) return unitsStart_ -= numBytes;
        return nullptr;
      }
    } while (freeList_[i] == 0);
    void* block = RemoveNode(i);
    SplitBlock(block, i, indx);
    return block;
  }
  // The order of sources is: an exact free block, then the low end of the gap between loUnit_ and
  // hiUnit_, then AllocUnitsRare.
  void* AllocUnits(unsigned indx) {
    if (freeList_[indx] != 0) return RemoveNode(indx);
    uint32_t numBytes = U2B(I2U(indx));
    if (numBytes <= uint32_t(hiUnit_ - loUnit_)) {
      void* block = loUnit_;
      loUnit_ += numBytes;
      return block;
    }
    return AllocUnitsRare(indx);
  }
  // Keeps the block when both sizes share a class. Otherwise it moves into a free block of the
  // smaller class if one exists, or else frees the tail in place.
  void* ShrinkUnits(void* oldPtr, unsigned oldNU, unsigned newNU) {
    unsigned i0 = U2I(oldNU), i1 = U2I(newNU);
    if (i0 == i1) return oldPtr;
    if (freeList_[i1] != 0) {
      void* ptr = RemoveNode(i1);
      std::memcpy(ptr, oldPtr, U2B(newNU));
      InsertNode(oldPtr, i0);
      return ptr;
    }
    SplitBlock(oldPtr, i0, i1);
    return oldPtr;
  }

  // --- the model
  void RestartModel() {
    std::memset(freeList_, 0, sizeof freeList_);
    text_ = base_ + alignOffset_;
    hiUnit_ = text_ + size_;
    loUnit_ = unitsStart_ = hiUnit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
    glueCount_ = 0;
    orderFall_ = maxOrder_;
    // The run length starts at -(min(maxOrder_, 12) + 1), for example -7 at order 6; BinSumm reads
    // its sign.
    runLength_ = initRl_ = -int32_t(maxOrder_ < 12 ? maxOrder_ : 12) - 1;
    prevSuccess_ = 0;
    hiUnit_ -= kUnitSize;
    minContext_ = maxContext_ = reinterpret_cast<Context*>(hiUnit_);
    minContext_->suffix = 0;
    minContext_->numStats = 256;
    minContext_->summFreq = 256 + 1;
    foundState_ = reinterpret_cast<State*>(loUnit_);
    loUnit_ += U2B(256 / 2);
    minContext_->stats = Ref(foundState_);
    for (unsigned i = 0; i < 256; ++i) {
      State* s = &foundState_[i];
      s->symbol = uint8_t(i);
      s->freq = 1;
      SetSuccessor(s, 0);
    }
    for (unsigned i = 0; i < 128; ++i)
      for (unsigned k = 0; k < 8; ++k) {
        // Row i holds kBinScale minus kInitBinEsc[k] / (i + 2) in column k, repeated every 8
        // columns.
        uint16_t val = uint16_t(kBinScale - kInitBinEsc[k] / (i + 2));
        for (unsigned m = 0; m < 64; m += 8) binSumm_[i][k + m] = val;
      }
    for (unsigned i = 0; i < 25; ++i)
      for (unsigned k = 0; k < 16; ++k) {
        See* s = &see_[i][k];
        s->shift = kPeriodBits - 4;
        // Row i starts with summ (5i + 10) << 3 and shift 3, so its first estimate is 5i + 10.
        s->summ = uint16_t((5 * i + 10) << s->shift);
        s->count = 4;
      }
  }

  // Turns text pointers into contexts. From minContext_ it walks the suffixes whose state for the
  // found symbol still has foundState_'s successor (the same text position), collecting those
  // states. It then builds one one-symbol context per collected state, shortest first, each the
  // suffix of the next, and points each state at its new context. skip leaves foundState_ out; the
  // result is nullptr when memory runs out.
  Context* CreateSuccessors(bool skip) {
    Context* c = minContext_;
    uint32_t upBranch = Successor(foundState_);
    State* ps[kMaxOrder];
    unsigned numPs = 0;
    if (!skip) ps[numPs++] = foundState_;
    while (c->suffix) {
      c = Ctx(c->suffix);
      State* s;
      if (c->numStats != 1) {
        for (s = Stats(c); s->symbol != foundState_->symbol; ++s) {
        }
      } else {
        s = OneState(c);
      }
      uint32_t successor = Successor(s);
      if (successor != upBranch) {
        c = Ctx(successor);
        // There is nothing to build when the first suffix already has a real context for this
        // symbol.
        if (numPs == 0) return c;
        break;
      }
      ps[numPs++] = s;
    }
    State upState;
    // The new contexts predict the text byte that followed last time, with a successor one byte
    // further on.
    upState.symbol = base_[upBranch];
    SetSuccessor(&upState, upBranch + 1);
    if (c->numStats == 1) {
      upState.freq = OneState(c)->freq;
    } else {
      State* s;
      for (s = Stats(c); s->symbol != upState.symbol; ++s) {
      }
      uint32_t cf = s->freq - 1u;
      uint32_t s0 = c->summFreq - c->numStats - cf;
      // The frequency is estimated from the symbol's share in c: with freq 5, summFreq 20 and 4
      // symbols, cf = 4 and s0 = 12; 8 <= 12 and 20 > 12 give 2.
      upState.freq = uint8_t(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
    }
    do {
      Context* c1;
      // A context takes a unit from the top of the gap first, then a free unit, then one from
      // AllocUnitsRare.
      if (hiUnit_ != loUnit_) {
        hiUnit_ -= kUnitSize;
        c1 = reinterpret_cast<Context*>(hiUnit_);
      } else if (freeList_[0] != 0) {
        c1 = static_cast<Context*>(RemoveNode(0));
      } else {
        c1 = static_cast<Context*>(AllocUnitsRare(0));
        if (!c1) return nullptr;
      }
      c1->numStats = 1;
      *OneState(c1) = upState;
      c1->suffix = Ref(c);
      SetSuccessor(ps[--numPs], Ref(c1));
      c = c1;
    } while (numPs != 0);
    return c;
  }

  // Teaches the model the symbol just decoded. It first raises the symbol's count in the suffix of
  // minContext_, then makes the successor a context, then adds the symbol to each context from
  // maxContext_ down to minContext_ (the ones escaped from), and finally moves to the successor.
  // An allocation failure, or text reaching the units, restarts the model.
  void UpdateModel() {
    uint32_t fSuccessor = Successor(foundState_);
    if (foundState_->freq < kMaxFreq / 4 && minContext_->suffix != 0) {
      Context* c = Ctx(minContext_->suffix);
      if (c->numStats == 1) {
        State* s = OneState(c);
        if (s->freq < 32) ++s->freq;
      } else {
        State* s = Stats(c);
        if (s->symbol != foundState_->symbol) {
          do ++s;
          while (s->symbol != foundState_->symbol);
          // One swap forward keeps the states in falling frequency order.
          if (s[0].freq >= s[-1].freq) {
            SwapStates(&s[0], &s[-1]);
            --s;
          }
        }
        if (s->freq < kMaxFreq - 9) {
          s->freq = uint8_t(s->freq + 2);
          c->summFreq = uint16_t(c->summFreq + 2);
        }
      }
    }
    // With orderFall_ at zero no text byte is recorded, and CreateSuccessors(true) builds the next
    // context directly.
    if (orderFall_ == 0) {
      minContext_ = maxContext_ = CreateSuccessors(true);
      if (!minContext_) return RestartModel();
      SetSuccessor(foundState_, Ref(minContext_));
      return;
    }
    *text_++ = foundState_->symbol;
    uint32_t successor = Ref(text_);
    if (text_ >= unitsStart_) return RestartModel();
    if (fSuccessor) {
      // Contexts lie at or above unitsStart_, beyond any text offset, so a successor no greater
      // than the text position still points into the text.
      if (fSuccessor <= successor) {  // still a position in the text: make the context
        Context* cs = CreateSuccessors(false);
        if (!cs) return RestartModel();
        fSuccessor = Ref(cs);
      }
      if (--orderFall_ == 0) {
        successor = fSuccessor;
        text_ -= (maxContext_ != minContext_);
      }
    } else {
      SetSuccessor(foundState_, successor);
      fSuccessor = Ref(minContext_);
    }
    const unsigned ns = minContext_->numStats;
    const uint32_t s0 = minContext_->summFreq - ns - (foundState_->freq - 1u);
    for (Context* c = maxContext_; c != minContext_; c = Ctx(c->suffix)) {
      unsigned ns1 = c->numStats;
      if (ns1 != 1) {
        // An odd count leaves half a unit free for the new state. An even count ns1 fills ns1 / 2
        // units, and a move is needed only when ns1 / 2 + 1 units fall in a larger class. With 4
        // states, 2 units become 3; with 10 states, 5 and 6 units share class 4, so the array
        // stays where it is.
        if ((ns1 & 1) == 0) {  // the states fill their units: one more
          unsigned oldNU = ns1 >> 1;
          unsigned i = U2I(oldNU);
          if (i != U2I(oldNU + 1)) {
            void* ptr = AllocUnits(i + 1);
            if (!ptr) return RestartModel();
            void* oldPtr = Stats(c);
            std::memcpy(ptr, oldPtr, U2B(oldNU));
            InsertNode(oldPtr, i);
            c->stats = Ref(ptr);
          }
        }
        c->summFreq = uint16_t(c->summFreq + (2 * ns1 < ns) + 2 * ((4 * ns1 <= ns) & (c->summFreq <= 8 * ns1)));
      } else {
        // A one-symbol context gets a state array: its inline state is copied into a fresh unit,
        // with its frequency doubled when below 30 and set to 120 otherwise.
        State* s = static_cast<State*>(AllocUnits(0));
        if (!s) return RestartModel();
        *s = *OneState(c);
        c->stats = Ref(s);
        if (s->freq < kMaxFreq / 4 - 1)
          s->freq = uint8_t(s->freq << 1);
        else
          s->freq = kMaxFreq - 4;
        c->summFreq = uint16_t(s->freq + initEsc_ + (ns > 3));
      }
      // The new symbol's frequency, from 1 to 7, weighs the found state's frequency against this
      // context's total and minContext_'s total.
      uint32_t cf = 2 * uint32_t(foundState_->freq) * (c->summFreq + 6u);
      uint32_t sf = s0 + c->summFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        c->summFreq = uint16_t(c->summFreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        c->summFreq = uint16_t(c->summFreq + cf);
      }
      State* s = Stats(c) + ns1;
      SetSuccessor(s, successor);
      s->symbol = foundState_->symbol;
      s->freq = uint8_t(cf);
      c->numStats = uint16_t(ns1 + 1);
    }
    maxContext_ = minContext_ = Ctx(fSuccessor);
  }

  // Halves every frequency in minContext_ once one of them passes kMaxFreq. The found state first
  // moves to the front and gains 4; the other states are re-sorted by insertion while being
  // halved, rounding up when orderFall_ is nonzero. States that fall to 0 end up last, are
  // removed, and their units are returned.
  void Rescale() {
    State* stats = Stats(minContext_);
    State* s = foundState_;
    {
      State tmp = *s;
      for (; s != stats; --s) s[0] = s[-1];
      *s = tmp;
    }
    unsigned escFreq = minContext_->summFreq - s->freq;
    s->freq = uint8_t(s->freq + 4);
    unsigned adder = orderFall_ != 0;
    s->freq = uint8_t((s->freq + adder) >> 1);
    unsigned sumFreq = s->freq;
    unsigned i = minContext_->numStats - 1u;
    do {
      escFreq -= (++s)->freq;
      s->freq = uint8_t((s->freq + adder) >> 1);
      sumFreq += s->freq;
      if (s[0].freq > s[-1].freq) {
        State* s1 = s;
        State tmp = *s1;
        do s1[0] = s1[-1];
        while (--s1 != stats && tmp.freq > s1[-1].freq);
        *s1 = tmp;
      }
    } while (--i);
    if (s->freq == 0) {
      unsigned numStats = minContext_->numStats;
      do ++i;
      while ((--s)->freq == 0);
      escFreq += i;
      minContext_->numStats = uint16_t(minContext_->numStats - i);
      // A context left with one symbol stores it inline, its frequency halved as many times as the
      // escape count needs to fall to 1.
      if (minContext_->numStats == 1) {
        State tmp = *stats;
        do {
          tmp.freq = uint8_t(tmp.freq - (tmp.freq >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        InsertNode(stats, U2I((numStats + 1) >> 1));
        *(foundState_ = OneState(minContext_)) = tmp;
        return;
      }
      unsigned n0 = (numStats + 1) >> 1, n1 = (minContext_->numStats + 1u) >> 1;
      if (n0 != n1) minContext_->stats = Ref(ShrinkUnits(stats, n0, n1));
    }
    minContext_->summFreq = uint16_t(sumFreq + escFreq - (escFreq >> 1));
    foundState_ = Stats(minContext_);
  }

  // Picks the escape estimator after masking. The row is set by the unmasked count, and the column
  // by four flags: 1 for fewer unmasked states than the suffix's surplus of symbols, 2 for a low
  // total per symbol, 4 for more masked than unmasked, and 8 for the high-bit flag. It returns
  // summ >> shift (at least 1) and subtracts that from summ.
  See* MakeEscFreq(unsigned numMasked, uint32_t* escFreq) {
    unsigned nonMasked = minContext_->numStats - numMasked;
    // A context of all 256 symbols uses a fixed escape frequency of 1.
    if (minContext_->numStats == 256) {
      *escFreq = 1;
      return &dummySee_;
    }
    See* see = see_[ns2Indx_[nonMasked - 1]] +
               (nonMasked < unsigned(Ctx(minContext_->suffix)->numStats) - minContext_->numStats) +
               2 * unsigned(minContext_->summFreq < 11 * minContext_->numStats) + 4 * unsigned(numMasked > nonMasked) +
               hiBitsFlag_;
    unsigned r = see->summ >> see->shift;
    see->summ = uint16_t(see->summ - r);
    *escFreq = r + (r == 0);
    return see;
  }

  // The row is set by the symbol's frequency (at most 128). The column adds 1 when the last symbol
  // was the first guess, 0 to 6 for the suffix size, 8 and 16 for the previous and this symbol
  // being 0x40 or above, and 32 when runLength_ is negative, for a most of 63.
  uint16_t* BinSumm() {
    State* one = OneState(minContext_);
    hiBitsFlag_ = hb2Flag_[foundState_->symbol];
    return &binSumm_[one->freq - 1u][prevSuccess_ + ns2BsIndx_[Ctx(minContext_->suffix)->numStats - 1u] + hiBitsFlag_ +
                                     2 * hb2Flag_[one->symbol] + ((runLength_ >> 26) & 0x20)];
  }

  // At orderFall_ zero, a successor above text_ is a real context and decoding moves on without an
  // update; otherwise UpdateModel builds what is missing.
  void NextContext() {
    Context* c = Ctx(Successor(foundState_));
    if (orderFall_ == 0 && reinterpret_cast<uint8_t*>(c) > text_)
      minContext_ = maxContext_ = c;
    else
      UpdateModel();
  }
  // A symbol found after the first state gains 4 and takes one swap forward when it overtakes its
  // predecessor.
  void Update1() {
    State* s = foundState_;
    s->freq = uint8_t(s->freq + 4);
    minContext_->summFreq = uint16_t(minContext_->summFreq + 4);
    if (s[0].freq > s[-1].freq) {
      SwapStates(&s[0], &s[-1]);
      foundState_ = --s;
      if (s->freq > kMaxFreq) Rescale();
    }
    NextContext();
  }
  void Update1_0() {
    // prevSuccess_ is 1 when the first state held over half the total, and each such hit lengthens
    // runLength_.
    prevSuccess_ = 2u * foundState_->freq > minContext_->summFreq;
    runLength_ += int32_t(prevSuccess_);
    minContext_->summFreq = uint16_t(minContext_->summFreq + 4);
    if ((foundState_->freq = uint8_t(foundState_->freq + 4)) > kMaxFreq) Rescale();
    NextContext();
  }
  void UpdateBin() {
    // A binary context's frequency grows by 1 up to 128, which keeps BinSumm's row below 128.
    foundState_->freq = uint8_t(foundState_->freq + (foundState_->freq < 128 ? 1 : 0));
    prevSuccess_ = 1;
    ++runLength_;
    NextContext();
  }
  // After escapes, the frequency gains 4, the run restarts, and the model always updates, because
  // the contexts escaped from must learn the symbol.
  void Update2() {
    State* s = foundState_;
    s->freq = uint8_t(s->freq + 4);
    minContext_->summFreq = uint16_t(minContext_->summFreq + 4);
    if (s->freq > kMaxFreq) Rescale();
    runLength_ = initRl_;
    UpdateModel();
  }

  uint32_t size_;
  unsigned maxOrder_;
  uint32_t alignOffset_;
  RawBuffer memory_;
  uint8_t* base_;
  Context *minContext_ = nullptr, *maxContext_ = nullptr;
  State* foundState_ = nullptr;
  unsigned orderFall_ = 0, initEsc_ = 0, prevSuccess_ = 0, hiBitsFlag_ = 0;
  int32_t runLength_ = 0, initRl_ = 0;
  uint8_t *text_ = nullptr, *unitsStart_ = nullptr, *loUnit_ = nullptr, *hiUnit_ = nullptr;
  unsigned glueCount_ = 0;
  uint8_t indx2Units_[kNumIndexes], units2Indx_[128], ns2Indx_[256], ns2BsIndx_[256], hb2Flag_[256];
  uint32_t freeList_[kNumIndexes];
  See dummySee_, see_[25][16];
  uint16_t binSumm_[128][64];
};

// The range decoder of 7z's PPMd: five leading bytes, the first of them zero.
class RangeDecoder {
 public:
  explicit RangeDecoder(SourcePtr input) : in_(std::move(input), kInputSize) {}
  void Init() {
    if (Byte() != 0) Damaged("stream start");
    for (int i = 0; i < 4; ++i) code_ = code_ << 8 | Byte();
    range_ = 0xFFFFFFFFu;
  }
  // Scales range_ by the total and returns the count in which Decode's start and size are then
  // measured, so Decode must follow. A total above range_ leaves 0, which counts as damage.
  uint32_t Threshold(uint32_t total) {
    range_ /= total;
    if (range_ == 0) Damaged("stream");
    return code_ / range_;
  }
  void Decode(uint32_t start, uint32_t size) {
    code_ -= start * range_;
    range_ *= size;
    Normalize();
  }
  // With total kBinScale, bound is size0 parts of range_ / 16384, and a code below it decodes 0.
  unsigned DecodeBit(uint32_t size0, uint32_t total) {
    uint32_t bound = (range_ / total) * size0;
    unsigned bit;
    if (code_ < bound) {
      bit = 0;
      range_ = bound;
    } else {
      bit = 1;
      code_ -= bound;
      range_ -= bound;
    }
    Normalize();
    return bit;
  }

 private:
  // Keeps range_ at 2^24 or more by shifting in one byte at a time.
  void Normalize() {
    while (range_ < kTop) {
      code_ = code_ << 8 | Byte();
      range_ <<= 8;
    }
  }
  uint32_t Byte() {
    if (in_.Available() || in_.Fill()) {
      uint8_t b = *in_.Data();
      in_.Skip(1);
      return b;
    }
    // past the end: zeros, of which a sound stream needs none beyond its last bytes
    if (++padding_ > 8) Damaged("stream ends early");
    return 0;
  }

  BufferedSource in_;
  uint32_t range_ = 0, code_ = 0;
  unsigned padding_ = 0;
};

class PpmdDecoder : public ByteSource {
 public:
  PpmdDecoder(uint32_t memory, unsigned order, SourcePtr input, uint64_t outSize)
      : rc_(std::move(input)), model_(memory, order), left_(outSize) {}

  // Never yields more than outSize bytes in total. The range decoder's first bytes are read on the
  // first nonempty call, and an end mark before that count, or damaged data, throws.
  size_t Read(uint8_t* buf, size_t size) override {
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0) return 0;
    if (!started_) {
      rc_.Init();
      started_ = true;
    }
    for (size_t i = 0; i < size; ++i) {
      int sym = model_.DecodeSymbol(rc_);
      if (sym < 0) Damaged(sym == -1 ? "stream ends early" : "stream");
      buf[i] = uint8_t(sym);
    }
    left_ -= size;
    return size;
  }

 private:
  RangeDecoder rc_;
  Model model_;
  uint64_t left_;
  bool started_ = false;
};

}  // namespace

// props are the order byte followed by the model size, little-endian in four bytes: {6, 0, 0, 0,
// 1} gives order 6 and 1 << 24 bytes.
SourcePtr MakePpmdDecoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                          const DecodeLimits& limits) {
  if (props.size() != 5) Fail(ErrorKind::kUnsupported, "Unsupported PPMd properties");
  unsigned order = props[0];
  uint32_t memory = uint32_t(props[1]) | uint32_t(props[2]) << 8 | uint32_t(props[3]) << 16 | uint32_t(props[4]) << 24;
  if (order < kMinOrder || order > kMaxOrder || memory < kMinMemory || memory > kMaxMemory)
    Fail(ErrorKind::kUnsupported, "Unsupported PPMd properties");
  // The buffer also needs up to 4 alignment bytes and the head unit.
  const uint64_t addressable = SIZE_MAX / 2;  // what a 32-bit process can hope to allocate
  if (memory > limits.maxDictionary || uint64_t(memory) + kUnitSize + 4 > addressable)
    Fail(ErrorKind::kLimit, "The PPMd model of " + std::to_string(memory) + " bytes exceeds the limit");
  return std::make_unique<PpmdDecoder>(memory, order, std::move(input), outSize);
}

}  // namespace vornik::sevenzip
