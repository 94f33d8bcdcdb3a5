// LZMA and LZMA2 decoders over the LZMA codec of Debian's lzma-dev sources. The codec
// decodes into a window (its dictionary); the bytes are handed out from there. LZMA2's
// framing (chunks, resets, stored chunks) is ours.
#include <lzma_sdk/LzmaDec.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>

#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/parallel.h"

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
      // steps end on the window's whole megabytes, wherever the output began
      size_t step = size_t(std::min<uint64_t>(
          {uint64_t(dec_.dicBufSize - dec_.dicPos), left_, kDecodeStep - dec_.dicPos % kDecodeStep}));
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

uint64_t Lzma2Dictionary(const std::vector<uint8_t>& props) {
  if (props.size() != 1 || props[0] > 40) Fail(ErrorKind::kUnsupported, "Unsupported LZMA2 properties");
  return props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (props[0] & 1)) << (props[0] / 2 + 11);
}

class Lzma2Decoder : public WindowDecoder {
 public:
  // windowOutSize: the output of the whole stream, which sizes the window; the decoder's own
  // output (outSize bytes) begins at `start` of it, with a dictionary reset.
  Lzma2Decoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize, const DecodeLimits& limits,
               uint64_t windowOutSize, uint64_t start)
      : WindowDecoder(std::move(input), outSize) {
    uint64_t dictionary = Lzma2Dictionary(props);
    // probabilities for the largest literal context LZMA2 allows (lc + lp = 4)
    const uint8_t props5[LZMA_PROPS_SIZE] = {4, 0, 0x10, 0, 0};
    AllocateWindow(dictionary, windowOutSize, limits, props5);
    dec_.dicPos = readPos_ = size_t(start % dec_.dicBufSize);
  }
  Lzma2Decoder(const std::vector<uint8_t>& props, SourcePtr input, uint64_t outSize, const DecodeLimits& limits)
      : Lzma2Decoder(props, std::move(input), outSize, limits, outSize, 0) {}

  // Decodes another part of the same stream, one that begins with a dictionary reset, in the
  // same window.
  void Restart(SourcePtr input, uint64_t outSize, uint64_t start) {
    in_ = BufferedSource(std::move(input), kInputSize);
    left_ = outSize;
    dec_.dicPos = readPos_ = size_t(start % dec_.dicBufSize);
    chunkUnpack_ = 0;
    chunkPack_ = 0;
    stored_ = false;
    needDictionaryReset_ = needStateReset_ = needProps_ = true;
  }

 protected:
  void DecodeTo(size_t limit) override {
    const size_t start = dec_.dicPos;
    while (dec_.dicPos < limit) {
      if (chunkUnpack_ == 0) {
        if (chunkPack_ != 0) Damaged("LZMA2 chunk longer than its data");
        if (!NextChunk()) Damaged("the LZMA2 stream ends early");
        // a step ends where the dictionary restarts: what follows may be decoded apart
        if (dictionaryReset_ && dec_.dicPos > start) return;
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
      // a chunk whose packed bytes are used up may still hand out the rest of a match; it
      // reads nothing beyond them
      if (chunkPack_ > 0 && !in_.Fill()) Damaged("the LZMA2 stream ends early");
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
      dictionaryReset_ = resetDictionary;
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
    dictionaryReset_ = resetDictionary;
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
  bool dictionaryReset_ = false;  // the last chunk header read restarts the dictionary
};

// A part of an LZMA2 stream: from a dictionary reset up to the next one (`rest`: up to the
// stream's end, read as it comes).
struct Lzma2Part {
  std::string packed;   // the part's chunks, headers and all (not kept when the input reopens)
  uint64_t offset = 0;  // where the part begins in the stream's input
  uint64_t length = 0;  // its packed bytes
  uint64_t start = 0;   // in the stream's output
  uint64_t size = 0;    // output bytes
  bool rest = false;
};

// Packed bytes a part may hold in memory before the rest of the stream is left to one thread
// (an input that can be opened again at any place keeps no part in memory).
constexpr size_t kMaxPartPacked = size_t(8) << 20;

// Reads an LZMA2 stream's chunk headers ahead, skipping their data, to cut it where the
// dictionary restarts. It parses no more than it must: a header it cannot take for a clean
// reset (damaged, unusual, the end mark, the end of the data or a failure to read) makes the
// rest of the stream one last part, which the decoder meets as one thread would.
class Lzma2Scanner {
 public:
  Lzma2Scanner(SourcePtr input, uint64_t outSize, InputRange reopen)
      : in_(std::move(input), kInputSize), outSize_(outSize), reopen_(std::move(reopen)) {}

  // The next part; false when the output is complete.
  bool Next(Lzma2Part& part) {
    if (done_) return false;
    part = Lzma2Part();
    part.packed = std::move(next_.header);  // the part's first header, read already
    part.offset = next_.at;
    part.start = produced_;
    std::string scratch;  // the header being read, when the part's bytes are not kept
    try {
      for (bool first = next_.pending;; first = false) {
        uint64_t unpack = next_.unpack, pack = next_.pack;
        next_.pending = false;
        if (!first) {
          if (!reopen_ && part.packed.size() > kMaxPartPacked) break;
          const uint64_t headerAt = consumed_;
          std::string& h = reopen_ ? scratch : part.packed;
          const size_t at = reopen_ ? 0 : h.size();
          h.resize(at);
          if (!Take(h, 1)) break;
          const uint8_t control = uint8_t(h[at]);
          const size_t more = control == 1 || control == 2 ? 2 : control >= 0xC0 ? 5 : control >= 0x80 ? 4 : 0;
          if (more == 0 || !Take(h, more)) break;
          const uint8_t* b = reinterpret_cast<const uint8_t*>(h.data()) + at;
          if (control < 0x80) {
            unpack = pack = (uint32_t(b[1]) << 8 | b[2]) + 1u;
          } else {
            unpack = (uint64_t(control & 0x1F) << 16 | uint32_t(b[1]) << 8 | b[2]) + 1u;
            pack = (uint32_t(b[3]) << 8 | b[4]) + 1u;
          }
          if (control >= 0xC0 && (b[5] >= 9 * 5 * 5 || b[5] % 9 + (b[5] / 9) % 5 > 4)) break;
          const bool reset = control == 1 || control >= 0xE0;
          if (reset && part.size > 0) {  // the next part begins with this chunk
            next_ = {h.substr(at), headerAt, unpack, pack, true};
            h.resize(at);
            part.length = headerAt - part.offset;
            produced_ += part.size;
            return true;
          }
        }
        if (!(reopen_ ? Skip(size_t(pack)) : Take(part.packed, size_t(pack)))) break;
        part.size += unpack;
        if (part.start + part.size >= outSize_) {  // the output is complete
          part.size = outSize_ - part.start;
          part.length = consumed_ - part.offset;
          done_ = true;
          return true;
        }
      }
    } catch (...) {
      error_ = std::current_exception();
    }
    part.rest = true;
    part.size = outSize_ - part.start;
    done_ = true;
    return true;
  }

  // The part's bytes; for the rest, the stream's bytes after them.
  static SourcePtr Source(std::shared_ptr<Lzma2Scanner> scanner, Lzma2Part&& part);

 private:
  // Appends n bytes of the input; false when it ends first.
  bool Take(std::string& to, size_t n) {
    while (n > 0) {
      if (!in_.Fill()) return false;
      size_t k = std::min(n, in_.Available());
      to.append(reinterpret_cast<const char*>(in_.Data()), k);
      in_.Skip(k);
      consumed_ += k;
      n -= k;
    }
    return true;
  }
  // Passes over n bytes of the input; false when it ends first.
  bool Skip(size_t n) {
    while (n > 0) {
      if (!in_.Fill()) return false;
      size_t k = std::min(n, in_.Available());
      in_.Skip(k);
      consumed_ += k;
      n -= k;
    }
    return true;
  }

  friend class Lzma2PartSource;
  BufferedSource in_;
  uint64_t outSize_;
  InputRange reopen_;
  uint64_t consumed_ = 0;  // input bytes read
  uint64_t produced_ = 0;
  struct {
    std::string header;  // the next part's first header, read already
    uint64_t at = 0;     // where it begins in the input
    uint64_t unpack = 0, pack = 0;
    bool pending = false;  // its chunk's data is still to come
  } next_;
  bool done_ = false;
  std::exception_ptr error_;  // the input's failure, met again where it happened
};

class Lzma2PartSource : public ByteSource {
 public:
  Lzma2PartSource(std::shared_ptr<Lzma2Scanner> scanner, Lzma2Part&& part)
      : scanner_(part.rest ? std::move(scanner) : nullptr), packed_(std::move(part.packed)) {}
  size_t Read(uint8_t* buf, size_t size) override {
    if (pos_ < packed_.size()) {
      size_t n = std::min(size, packed_.size() - pos_);
      std::memcpy(buf, packed_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    if (!scanner_) return 0;
    if (scanner_->error_) std::rethrow_exception(scanner_->error_);
    BufferedSource& in = scanner_->in_;
    if (!in.Fill()) return 0;
    size_t n = std::min(size, in.Available());
    std::memcpy(buf, in.Data(), n);
    in.Skip(n);
    return n;
  }

 private:
  std::shared_ptr<Lzma2Scanner> scanner_;
  std::string packed_;
  size_t pos_ = 0;
};

SourcePtr Lzma2Scanner::Source(std::shared_ptr<Lzma2Scanner> scanner, Lzma2Part&& part) {
  // an input that reopens gives each part its own reader of the part's bytes (the rest: up to
  // the input's end), read by the thread that decodes it
  if (scanner->reopen_)
    return scanner->reopen_.open(part.offset, part.rest ? scanner->reopen_.size - part.offset : part.length);
  return std::make_unique<Lzma2PartSource>(std::move(scanner), std::move(part));
}

// The parts of an LZMA2 stream on worker threads, each in a window of its own as large as
// the one-thread decoder's and at the same place in it, so that its steps, and a failure, come
// where they would on one thread. The caller takes the parts' bytes in order.
class ParallelLzma2Decoder : public OrderedOutputSource {
 public:
  ParallelLzma2Decoder(const std::vector<uint8_t>& props, std::shared_ptr<Lzma2Scanner> scanner, Lzma2Part first,
                       uint64_t outSize, const DecodeLimits& limits, unsigned threads)
      : OrderedOutputSource(threads * (kOutputPerThread / kOutputChunk), outSize),
        props_(props),
        limits_(limits),
        scanner_(std::move(scanner)),
        first_(std::move(first)),
        outSize_(outSize) {
    workers_ = std::make_unique<WorkerThreads>(threads, [this] { Work(); });
  }
  ~ParallelLzma2Decoder() override {
    out_.Stop();
    workers_.reset();
  }
  bool Running() const { return workers_->Count() > 0; }

 private:
  void Work() {
    std::unique_ptr<Lzma2Decoder> decoder;
    for (;;) {
      Lzma2Part part;
      size_t seq;
      {
        std::lock_guard<std::mutex> lock(scanMutex_);
        if (out_.Stopped()) return;
        seq = next_++;
        if (seq == 0) {
          part = std::move(first_);
        } else if (!scanner_->Next(part)) {
          return;
        }
      }
      std::exception_ptr error;
      uint8_t* chunk = nullptr;
      size_t filled = 0;
      try {
        const uint64_t start = part.start, size = part.size;
        SourcePtr source = Lzma2Scanner::Source(scanner_, std::move(part));
        if (!decoder)
          decoder = std::make_unique<Lzma2Decoder>(props_, std::move(source), size, limits_, outSize_, start);
        else
          decoder->Restart(std::move(source), size, start);
        for (;;) {
          if (!chunk) {
            if (!(chunk = out_.Acquire(seq))) return;  // stopped
            filled = 0;
          }
          const uint8_t* data;
          size_t n = decoder->ReadView(&data, kOutputChunk - filled, nullptr);
          if (n == 0) break;
          std::memcpy(chunk + filled, data, n);
          filled += n;
          if (filled == kOutputChunk) {
            out_.Put(seq, chunk, filled);
            chunk = nullptr;
          }
        }
      } catch (...) {
        error = std::current_exception();
      }
      if (chunk) out_.Put(seq, chunk, filled);
      out_.Finish(seq, error);
      if (error) return;
    }
  }

  const std::vector<uint8_t> props_;
  const DecodeLimits limits_;
  std::mutex scanMutex_;
  std::shared_ptr<Lzma2Scanner> scanner_;  // under scanMutex_
  Lzma2Part first_;                        // scanned before the workers start
  size_t next_ = 0;                        // under scanMutex_
  const uint64_t outSize_;
  std::unique_ptr<WorkerThreads> workers_;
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
                           const DecodeLimits& limits, unsigned threads, InputRange reopen) {
  if (threads <= 1) return std::make_unique<Lzma2Decoder>(props, std::move(input), outSize, limits);
  // the decoder's checks, before anything is read
  uint64_t window = std::max<uint64_t>(std::min(Lzma2Dictionary(props), outSize), 1);
  if (window > limits.maxDictionary || window > SIZE_MAX / 2)
    Fail(ErrorKind::kLimit, "The decoder window of " + std::to_string(window) + " bytes exceeds the limit");
  auto scanner = std::make_shared<Lzma2Scanner>(std::move(input), outSize, std::move(reopen));
  Lzma2Part first;
  scanner->Next(first);
  // no dictionary reset soon after the start: one thread, as ever
  if (first.rest)
    return std::make_unique<Lzma2Decoder>(props, Lzma2Scanner::Source(scanner, std::move(first)), outSize, limits);
  auto parallel = std::make_unique<ParallelLzma2Decoder>(props, scanner, std::move(first), outSize, limits, threads);
  if (!parallel->Running()) Fail(ErrorKind::kLimit, "No thread could be started for the LZMA2 decoder");
  return parallel;
}

}  // namespace vornik::sevenzip
