/*
 * Turns one folder's coder graph into a single readable source. FolderBuilder numbers the coders'
 * output and input streams once. Output then starts at the folder's main output and pulls each
 * coder's inputs through Input, which either recurses into the coder bound to that input or opens
 * a packed stream at its offset, so the chain is built depth first from the data the caller reads
 * back towards the packed bytes. DecoderMemory, MethodName and IsSupportedMethod read only the
 * coder list and method ids, so a caller can check a folder before opening it.
 */
#include "formats/sevenzip/folder_decoder.h"

#include <algorithm>
#include <cstdio>

#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// The filters (one input, one output, the same size): the branch converters, Delta and the
// byte swaps, with their long ids and the short ids 0x04 to 0x09.
bool IsFilterMethod(uint64_t methodId) {
  switch (methodId) {
    case kMethodDelta:
    case kMethodPpc:
    case kMethodIa64:
    case kMethodArm:
    case kMethodArmt:
    case kMethodSparc:
    case kMethodArm64:
    case kMethodRiscv:
    case kMethodSwap2:
    case kMethodSwap4:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
      return true;
    default:
      return false;
  }
}

// Lives only for OpenFolder's one call; the references and pack-table pointers it holds must stay
// valid while Output builds the chain.
class FolderBuilder {
 public:
  FolderBuilder(InStream& in, const Folder& f, const uint64_t* packOffsets, const uint64_t* packSizes,
                const DecodeLimits& limits, const KeyProvider& key, unsigned threads)
      : in_(in),
        f_(f),
        packOffsets_(packOffsets),
        packSizes_(packSizes),
        limits_(limits),
        key_(key),
        threads_(threads) {
    // Streams are numbered folder-wide, coder by coder, and firstIn_ records where each coder's
    // inputs start: for coders with 4, 1 and 1 inputs and one output each, coderOfOut_ is {0, 1,
    // 2} and firstIn_ is {0, 4, 5}.
    for (uint32_t c = 0, in = 0; c < f.coders.size(); ++c) {
      for (uint32_t k = 0; k < f.coders[c].numOutStreams; ++k) coderOfOut_.push_back(c);
      firstIn_.push_back(in);
      in += f.coders[c].numInStreams;
    }
  }

  SourcePtr Output(uint32_t out) {
    const uint32_t c = coderOfOut_[out];
    const Coder& coder = f_.coders[c];
    // The decoders built below each produce one stream, so a coder with any other number of
    // outputs is refused.
    if (coder.numOutStreams != 1) Unsupported(coder);
    std::vector<SourcePtr> inputs;
    // Inputs are opened before the method is looked at, in input order, which is the order
    // MakeBcj2Decoder receives them in.
    for (uint32_t k = 0; k < coder.numInStreams; ++k) inputs.push_back(Input(firstIn_[c] + k));
    // The size comes from the folder-wide out index, the same numbering that bind pairs and
    // mainOutStream use.
    const uint64_t size = f_.unpackSizes[out];
    // Hands over the only input and refuses a coder with any other count.
    auto single = [&]() -> SourcePtr {
      if (inputs.size() != 1) Unsupported(coder);
      return std::move(inputs[0]);
    };
    switch (coder.methodId) {
      case kMethodCopy:
        return MakeCopyDecoder(single(), size);
      case kMethodLzma:
        return MakeLzmaDecoder(coder.props, single(), size, limits_);
      case kMethodLzma2: {
        SourcePtr input = single();
        // With more than one thread the LZMA2 decoder also gets a way to reopen its packed input
        // at any offset; with one thread, or when that input comes from another coder, the range
        // is empty.
        return MakeLzma2Decoder(coder.props, std::move(input), size, limits_, threads_,
                                threads_ > 1 ? Reopen(firstIn_[c]) : InputRange());
      }
      case kMethodBcj:
        return MakeBcjDecoder(single(), size);
      case kMethodDeflate:
        return MakeDeflateDecoder(single(), size, false);
      case kMethodDeflate64:
        return MakeDeflateDecoder(single(), size, true);
      case kMethodBzip2:
        return MakeBzip2Decoder(single(), size, threads_);
      case kMethodPpmd:
        return MakePpmdDecoder(coder.props, single(), size, limits_);
      case kMethodBcj2:
        if (inputs.size() != 4) Unsupported(coder);
        return MakeBcj2Decoder(std::move(inputs), size);
      case kMethodAes: {
        AesCoderProps props = ParseAesProps(coder.props);
        // A numCyclesPower of 0x3F passes whatever the limit is; any other value above
        // maxKeyRoundsPower is refused before the key provider is asked.
        if (props.numCyclesPower != 0x3F && props.numCyclesPower > limits_.maxKeyRoundsPower)
          Fail(ErrorKind::kUnsupported, "Unsupported AES key derivation");
        return MakeAesDecoder(key_(props), props.iv, single(), size);
      }
      default:
        // Every filter, long or short id, goes to one factory together with its props; anything
        // else ends in Unsupported.
        if (IsFilterMethod(coder.methodId)) return MakeFilterDecoder(coder.methodId, coder.props, single(), size);
        Unsupported(coder);
    }
  }

 private:
  // A coder input that is a packed stream itself can be read again from anywhere (the
  // archive's stream is one that several threads may read).
  InputRange Reopen(uint32_t in) const {
    // An input fed by another coder has no packed bytes to reopen, so it gets an empty range.
    for (const BindPair& b : f_.bindPairs)
      if (b.inIndex == in) return {};
    for (size_t p = 0; p < f_.packedStreams.size(); ++p)
      if (f_.packedStreams[p] == in) {
        InStream* stream = &in_;
        const uint64_t at = packOffsets_[p], size = packSizes_[p];
        // Offset and length are clamped to the packed stream: with size 100, offset 80 and length
        // 50 read 20 bytes from at + 80, and offset 150 reads nothing. The lambda keeps a pointer
        // to in_, so that stream must outlive the range.
        return {[stream, at, size](uint64_t offset, uint64_t length) -> SourcePtr {
                  return std::make_unique<PackedSource>(*stream, at + std::min(offset, size),
                                                        std::min(length, size - std::min(offset, size)));
                },
                size};
      }
    return {};
  }

  SourcePtr Input(uint32_t in) {
    // Bind pairs are checked before packed streams, so an input listed in both is read from the
    // other coder.
    for (const BindPair& b : f_.bindPairs)
      if (b.inIndex == in) return Output(b.outIndex);
    for (size_t p = 0; p < f_.packedStreams.size(); ++p)
      if (f_.packedStreams[p] == in) return std::make_unique<PackedSource>(in_, packOffsets_[p], packSizes_[p]);
    // An input that is neither bound nor packed leaves the coder graph incomplete.
    Fail(ErrorKind::kNotArchive, "Damaged archive header: unbound coder input");
  }

  [[noreturn]] static void Unsupported(const Coder& coder) {
    Fail(ErrorKind::kUnsupported, "Unsupported compression method " + MethodName(coder.methodId));
  }

  InStream& in_;
  const Folder& f_;
  const uint64_t* packOffsets_;
  const uint64_t* packSizes_;
  const DecodeLimits& limits_;
  const KeyProvider& key_;
  unsigned threads_;
  // coderOfOut_ is indexed by folder-wide out stream, firstIn_ by coder.
  std::vector<uint32_t> coderOfOut_, firstIn_;
};

}  // namespace

SourcePtr OpenFolder(InStream& in, const Folder& folder, const uint64_t* packOffsets, const uint64_t* packSizes,
                     const DecodeLimits& limits, const KeyProvider& key, unsigned threads) {
  return FolderBuilder(in, folder, packOffsets, packSizes, limits, key, threads).Output(folder.mainOutStream);
}

// Adds one estimate per coder; methods not tested below, Copy and the filters among them, add
// nothing.
uint64_t DecoderMemory(const Folder& folder) {
  uint64_t total = 0;
  uint32_t out = 0;
  for (const Coder& c : folder.coders) {
    // The coder's first out stream gives its output size; when unpackSizes is shorter the size is
    // 0, which zeroes the LZMA and LZMA2 estimates.
    const uint64_t size = out < folder.unpackSizes.size() ? folder.unpackSizes[out] : 0;
    out += c.numOutStreams;
    uint64_t need = 0;
    // Property byte b maps to 2 or 3 shifted left by b / 2 + 11, capped by the output: b = 24
    // gives 2 << 23, 16 MiB, so a 1 MB output needs 1 MB. Bytes above 40 or props of another
    // length add nothing.
    if (c.methodId == kMethodLzma2 && c.props.size() == 1 && c.props[0] <= 40)
      need = std::min<uint64_t>(
          size, c.props[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (c.props[0] & 1)) << (c.props[0] / 2 + 11));
    // Bytes 1 to 4 of the props are read as a little-endian 32-bit number, again capped by the
    // output size.
    if (c.methodId == kMethodLzma && c.props.size() >= 5)
      need = std::min<uint64_t>(size, c.props[1] | c.props[2] << 8 | c.props[3] << 16 | uint64_t(c.props[4]) << 24);
    // The same little-endian number for PPMd is taken as it is, without the output cap.
    if (c.methodId == kMethodPpmd && c.props.size() >= 5)
      need = c.props[1] | c.props[2] << 8 | c.props[3] << 16 | uint64_t(c.props[4]) << 24;
    if (c.methodId == kMethodBzip2) need = 900000 * 4;
    if (c.methodId == kMethodDeflate || c.methodId == kMethodDeflate64) need = 65536 + 262144;
    total += need;
  }
  return total;
}

std::string MethodName(uint64_t methodId) {
  static const struct {
    uint64_t id;
    const char* name;
  } kNames[] = {
      {kMethodCopy, "Copy"},
      {kMethodDelta, "Delta"},
      {0x04, "BCJ"},
      {0x05, "PPC"},
      {0x06, "IA64"},
      {0x07, "ARM"},
      {0x08, "ARMT"},
      {0x09, "SPARC"},
      {kMethodArm64, "ARM64"},
      {kMethodRiscv, "RISCV"},
      {kMethodLzma2, "LZMA2"},
      {0x020302, "Swap2"},
      {0x020304, "Swap4"},
      {kMethodLzma, "LZMA"},
      {kMethodBcj, "BCJ"},
      {kMethodBcj2, "BCJ2"},
      {kMethodPpc, "PPC"},
      {kMethodIa64, "IA64"},
      {kMethodArm, "ARM"},
      {kMethodArmt, "ARMT"},
      {kMethodSparc, "SPARC"},
      {kMethodPpmd, "PPMD"},
      {kMethodDeflate, "Deflate"},
      {kMethodDeflate64, "Deflate64"},
      {kMethodBzip2, "BZip2"},
      {kMethodAes, "7zAES"},
      {0x04F71101, "ZSTD"},
      {0x04F71102, "Brotli"},
      {0x04F71104, "LZ4"},
      {0x04F71105, "LZ5"},
      {0x04F71106, "Lizard"},
      {0x040105, "Shrink"},
      {0x040106, "Implode"},
      {0x04010C, "LZMA (zip)"},
      {0x040162, "PPMd (zip)"},
      {0x06F10101, "ZipCrypto"},
  };
  // Linear search over the table; several ids share a name, as the short and long filter ids do.
  for (const auto& n : kNames)
    if (n.id == methodId) return n.name;
  // Unknown ids are printed in upper-case hex after "with id", so 0xABC gives "with id ABC".
  char id[24];
  std::snprintf(id, sizeof id, "with id %llX", static_cast<unsigned long long>(methodId));
  return id;
}

// The coders that Output builds by name, plus each filter IsFilterMethod accepts.
bool IsSupportedMethod(uint64_t methodId) {
  switch (methodId) {
    case kMethodCopy:
    case kMethodLzma:
    case kMethodLzma2:
    case kMethodBcj:
    case kMethodBcj2:
    case kMethodAes:
    case kMethodDeflate:
    case kMethodDeflate64:
    case kMethodBzip2:
    case kMethodPpmd:
      return true;
    default:
      return IsFilterMethod(methodId);
  }
}

}  // namespace vornik::sevenzip
