// LZMA and LZMA2 decoders over the LZMA codec of Debian's lzma-dev sources. The codec
// decodes into a window (its dictionary); the bytes are handed out from there. LZMA2's
// framing (chunks, resets, stored chunks) is ours.
#include <algorithm>
#include <cstring>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"

#include <lzma_sdk/LzmaDec.h>

extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

namespace vornik::sevenzip {

namespace {

void* CodecAlloc(void*, size_t size) { return std::malloc(size); }
void CodecFree(void*, void* address) { std::free(address); }
ISzAlloc g_codecAlloc = {CodecAlloc, CodecFree};

constexpr size_t kInputSize = size_t(1) << 16;
constexpr size_t kDecodeStep = size_t(1) << 20;  // output decoded per refill of the window

[[noreturn]] void Damaged(const char* what) { Fail(ErrorKind::kCorrupt, std::string("Damaged data: ") + what); }

// The window, the codec state and the input buffer shared by both decoders. The window
// never exceeds the output: a stream cannot reach further back than what it produced.
class WindowDecoder : public ByteSource {
 public:
  WindowDecoder(SourcePtr input, uint64_t outSize) : in_(std::move(input), kInputSize), left_(outSize) {
    LzmaDec_Construct(&dec_);
  }
  ~WindowDecoder() override { LzmaDec_FreeProbs(&dec_, &g_codecAlloc); }

  size_t Read(uint8_t* buf, size_t size) override {
    const uint8_t* data = nullptr;
    size_t n = ReadView(&data, size, nullptr);
    if (n) std::memcpy(buf, data, n);
    return n;
  }

  // Hands out the window itself: the output is decoded in place.
  size_t ReadView(const uint8_t** data, size_t size, uint8_t*) override {
    if (readPos_ == dec_.dicPos) {
      if (left_ == 0) return 0;
      if (dec_.dicPos == dec_.dicBufSize) dec_.dicPos = readPos_ = 0;
      size_t step = size_t(std::min<uint64_t>({uint64_t(dec_.dicBufSize - dec_.dicPos), left_, kDecodeStep}));
      DecodeTo(dec_.dicPos + step);
      left_ -= dec_.dicPos - readPos_;
    }
    size_t n = std::min(size, size_t(dec_.dicPos - readPos_));
    *data = dec_.dic + readPos_;
    readPos_ += n;
    return n;
  }

 protected:
  // Fills the window up to `limit` (never beyond the recorded output size).
  virtual void DecodeTo(size_t limit) = 0;

  void AllocateWindow(uint64_t dictionary, uint64_t outSize, const DecodeLimits& limits, const uint8_t* props5) {
    uint64_t window = std::max<uint64_t>(std::min(dictionary, outSize), 1);
    if (window > limits.maxDictionary || window > SIZE_MAX / 2)
      Fail(ErrorKind::kLimit, "The decoder window of " + std::to_string(window) + " bytes exceeds the limit");
    window_ = AllocateBuffer(size_t(window), "decoder window");
    if (LzmaDec_AllocateProbs(&dec_, props5, LZMA_PROPS_SIZE, &g_codecAlloc) != SZ_OK)
      Fail(ErrorKind::kLimit, "Not enough memory for the decoder");
    dec_.dic = window_.get();
    dec_.dicBufSize = size_t(window);
    // distances are checked against the window, which is all the output there can be
    dec_.prop.dicSize = uint32_t(std::min<uint64_t>(window, 0xFFFFFFFFu));
  }

  // One call of the codec over at most `maxIn` bytes of input; the number of bytes taken.
  size_t Decode(size_t limit, size_t maxIn, ELzmaFinishMode mode, ELzmaStatus* status) {
    SizeT avail = std::min(in_.Available(), maxIn);
    if (LzmaDec_DecodeToDic(&dec_, limit, in_.Data(), &avail, mode, status) != SZ_OK) Damaged("LZMA stream");
    in_.Skip(avail);
    return avail;
  }

  BufferedSource in_;
  CLzmaDec dec_;
  RawBuffer window_;
  size_t readPos_ = 0;
  uint64_t left_;  // output not yet decoded
};

class LzmaDecoder : public WindowDecoder {
 public:
  LzmaDecoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize, const DecodeLimits& limits)
      : WindowDecoder(std::move(input), outSize) {
    CLzmaProps p;
    if (props.size() < LZMA_PROPS_SIZE || LzmaProps_Decode(&p, props.data(), LZMA_PROPS_SIZE) != SZ_OK)
      Fail(ErrorKind::kUnsupported, "Unsupported LZMA properties");
    AllocateWindow(p.dicSize, outSize, limits, props.data());
    LzmaDec_Init(&dec_);
  }

 protected:
  void DecodeTo(size_t limit) override {
    while (dec_.dicPos < limit) {
      if (!in_.Fill()) Damaged("the LZMA stream ends early");
      ELzmaStatus status;
      size_t before = dec_.dicPos;
      size_t taken = Decode(limit, SIZE_MAX, LZMA_FINISH_ANY, &status);
      if (status == LZMA_STATUS_FINISHED_WITH_MARK && dec_.dicPos < limit) Damaged("the LZMA stream ends early");
      if (taken == 0 && dec_.dicPos == before && status != LZMA_STATUS_NEEDS_MORE_INPUT)
        Damaged("the LZMA stream stalls");
    }
  }
};

class Lzma2Decoder : public WindowDecoder {
 public:
  Lzma2Decoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize, const DecodeLimits& limits)
      : WindowDecoder(std::move(input), outSize) {
    if (props.size() != 1 || props[0] > 40) Fail(ErrorKind::kUnsupported, "Unsupported LZMA2 properties");
    uint64_t dictionary = props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (props[0] & 1)) << (props[0] / 2 + 11);
    // probabilities for the largest literal context LZMA2 allows (lc + lp = 4)
    const uint8_t props5[LZMA_PROPS_SIZE] = {4, 0, 0x10, 0, 0};
    AllocateWindow(dictionary, outSize, limits, props5);
    dec_.dicPos = 0;
  }

 protected:
  void DecodeTo(size_t limit) override {
    while (dec_.dicPos < limit) {
      if (chunkUnpack_ == 0) {
        if (chunkPack_ != 0) Damaged("LZMA2 chunk longer than its data");
        if (!NextChunk()) Damaged("the LZMA2 stream ends early");
        continue;
      }
      size_t want = size_t(std::min<uint64_t>(chunkUnpack_, limit - dec_.dicPos));
      size_t before = dec_.dicPos;
      if (stored_) {
        if (!in_.Fill()) Damaged("the LZMA2 stream ends early");
        size_t n = std::min(want, in_.Available());
        std::memcpy(dec_.dic + dec_.dicPos, in_.Data(), n);
        in_.Skip(n);
        dec_.dicPos += n;
        if (dec_.checkDicSize == 0 && dec_.prop.dicSize - dec_.processedPos <= n) dec_.checkDicSize = dec_.prop.dicSize;
        dec_.processedPos += uint32_t(n);
        chunkUnpack_ -= n;
        continue;
      }
      if (!in_.Fill()) Damaged("the LZMA2 stream ends early");
      ELzmaStatus status;
      // the chunk's end must coincide with the end of its packed bytes
      ELzmaFinishMode mode = want == chunkUnpack_ ? LZMA_FINISH_END : LZMA_FINISH_ANY;
      size_t taken = Decode(before + want, chunkPack_, mode, &status);
      chunkPack_ -= taken;
      chunkUnpack_ -= dec_.dicPos - before;
      if (status == LZMA_STATUS_FINISHED_WITH_MARK) Damaged("end mark inside an LZMA2 chunk");
      if (dec_.dicPos == before && taken == 0 && (chunkPack_ == 0 || status != LZMA_STATUS_NEEDS_MORE_INPUT))
        Damaged("LZMA2 chunk");
    }
  }

 private:
  // Reads a chunk header; false at the stream's end mark.
  bool NextChunk() {
    uint8_t control = in_.Next();
    if (control == 0) return false;
    if (control == 1 || control == 2) {
      bool resetDictionary = control == 1;
      if (!resetDictionary && needDictionaryReset_) Damaged("LZMA2 stream without dictionary reset");
      if (resetDictionary) needProps_ = needStateReset_ = true;
      needDictionaryReset_ = false;
      chunkUnpack_ = ReadBigEndian16() + 1u;
      chunkPack_ = 0;
      stored_ = true;
      LzmaDec_InitDicAndState(&dec_, resetDictionary, 0);
      return true;
    }
    if (control < 0x80) Damaged("LZMA2 control byte");
    unsigned mode = (control >> 5) & 3;
    bool resetDictionary = mode == 3, resetState = mode > 0;
    if ((!resetDictionary && needDictionaryReset_) || (!resetState && needStateReset_))
      Damaged("LZMA2 chunk without the reset it needs");
    chunkUnpack_ = (uint32_t(control & 0x1F) << 16) + ReadBigEndian16() + 1u;
    chunkPack_ = ReadBigEndian16() + 1u;
    if (mode >= 2) {
      unsigned b = in_.Next();
      if (b >= 9 * 5 * 5) Damaged("LZMA2 properties");
      unsigned lc = b % 9, lp = (b / 9) % 5, pb = b / 45;
      if (lc + lp > 4) Damaged("LZMA2 properties");
      dec_.prop.lc = lc;
      dec_.prop.lp = lp;
      dec_.prop.pb = pb;
      needProps_ = false;
    } else if (needProps_) {
      Damaged("LZMA2 chunk without properties");
    }
    needDictionaryReset_ = needStateReset_ = false;
    stored_ = false;
    LzmaDec_InitDicAndState(&dec_, resetDictionary, resetState);
    return true;
  }
  uint32_t ReadBigEndian16() {
    uint32_t hi = in_.Next();
    return hi << 8 | in_.Next();
  }

  uint64_t chunkUnpack_ = 0;
  size_t chunkPack_ = 0;
  bool stored_ = false;
  bool needDictionaryReset_ = true, needStateReset_ = true, needProps_ = true;
};

class CopyDecoder : public ByteSource {
 public:
  CopyDecoder(SourcePtr input, uint64_t outSize) : input_(std::move(input)), left_(outSize) {}
  size_t Read(uint8_t* buf, size_t size) override {
    if (left_ == 0) return 0;
    size_t n = input_->Read(buf, size_t(std::min<uint64_t>(size, left_)));
    if (n == 0) Damaged("the stored stream ends early");
    left_ -= n;
    return n;
  }

 private:
  SourcePtr input_;
  uint64_t left_;
};

}  // namespace

SourcePtr MakeCopyDecoder(SourcePtr input, uint64_t outSize) {
  return std::make_unique<CopyDecoder>(std::move(input), outSize);
}

SourcePtr MakeLzmaDecoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                          const DecodeLimits& limits) {
  return std::make_unique<LzmaDecoder>(props, std::move(input), outSize, limits);
}

SourcePtr MakeLzma2Decoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize,
                           const DecodeLimits& limits, unsigned) {
  return std::make_unique<Lzma2Decoder>(props, std::move(input), outSize, limits);
}

}  // namespace vornik::sevenzip
