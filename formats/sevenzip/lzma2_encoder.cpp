/*
 * Compresses one block into LZMA2 chunks with the LZMA codec's chunk-level calls. The codec is
 * prepared once over the whole input in memory. Each loop pass saves the codec's state and codes
 * at most kUnpackMax input bytes into at most kPackMax packed bytes. It then writes either an LZMA
 * chunk with its header or, when LZMA does not pay, the same input as stored chunks with the codec
 * state rolled back. Encoder owns the codec handle for the block.
 */
#include "formats/sevenzip/lzma2_encoder.h"

#include <lzma_sdk/LzmaEnc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "formats/sevenzip/error.h"

// The codec's chunk interface: public in its source, not declared in its header.
extern "C" {
SRes LzmaEnc_MemPrepare(CLzmaEncHandle p, const Byte* src, SizeT srcLen, UInt32 keepWindowSize, ISzAlloc* alloc,
                        ISzAlloc* allocBig);
SRes LzmaEnc_CodeOneMemBlock(CLzmaEncHandle p, Bool reInit, Byte* dest, size_t* destLen, UInt32 desiredPackSize,
                             UInt32* unpackSize);
const Byte* LzmaEnc_GetCurBuf(CLzmaEncHandle p);
void LzmaEnc_SaveState(CLzmaEncHandle p);
void LzmaEnc_RestoreState(CLzmaEncHandle p);
void LzmaEnc_Finish(CLzmaEncHandle p);
}

namespace vornik::sevenzip {

namespace {

// A malloc-backed allocator that the codec uses for both its small and its big allocations.
void* CodecAlloc(void*, size_t size) { return std::malloc(size); }
void CodecFree(void*, void* address) { std::free(address); }
ISzAlloc g_alloc = {CodecAlloc, CodecFree};

constexpr uint32_t kPackMax = 1u << 16;    // packed bytes of one LZMA chunk
constexpr uint32_t kUnpackMax = 1u << 21;  // unpacked bytes of one LZMA chunk
constexpr uint32_t kCopyMax = 1u << 16;    // bytes of one stored chunk
constexpr uint8_t kCopyResetDictionary = 1, kCopy = 2, kLzma = 0x80;

// The handle is created on construction and may be null; it is destroyed on each exit, including
// Fail's throws.
struct Encoder {
  CLzmaEncHandle h = LzmaEnc_Create(&g_alloc);
  ~Encoder() {
    if (h) LzmaEnc_Destroy(h, &g_alloc, &g_alloc);
  }
};

}  // namespace

uint8_t Lzma2PropertyByte(uint32_t dictionarySize) {
  uint8_t b = 0;
  while (b < 40 && (uint64_t(2 | (b & 1)) << (b / 2 + 11)) < dictionarySize) ++b;
  return b;
}

std::string EncodeLzma2Block(const uint8_t* data, size_t size, const Lzma2Settings& settings) {
  std::string out;
  // An empty block produces no chunks at all.
  if (size == 0) return out;
  Encoder enc;
  if (!enc.h) Fail(ErrorKind::kLimit, "Not enough memory for the encoder");
  CLzmaEncProps p;
  LzmaEncProps_Init(&p);
  p.level = std::clamp(settings.level, 0, 9);
  // The dictionary is at least 4096 bytes, even for small block sizes.
  p.dictSize = std::max<uint32_t>(settings.blockSize, 1u << 12);
  // The input size, capped at 32 bits, lets the codec size its structures for this block.
  p.reduceSize = uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu));
  p.numThreads = 1;
  if (LzmaEnc_SetProps(enc.h, &p) != SZ_OK) Fail(ErrorKind::kUnsupported, "Unsupported LZMA settings");
  // the property byte names the dictionary the decoder must allocate: the block size
  const uint8_t propsByte = [&] {
    Byte props[5];
    SizeT n = 5;
    // Byte 0 of the codec's five property bytes is the one written into the first LZMA chunk's
    // header.
    LzmaEnc_WriteProperties(enc.h, props, &n);
    return props[0];
  }();
  // No extra window is kept, so the input must stay in the caller's memory for the whole call.
  if (LzmaEnc_MemPrepare(enc.h, data, size, 0, &g_alloc, &g_alloc) != SZ_OK)
    Fail(ErrorKind::kLimit, "Not enough memory for the encoder");

  // Room for kPackMax packed bytes plus header and slack; the codec can go past kPackMax, and the
  // check below stores such a pass instead.
  std::string chunk(kPackMax + 16, '\0');
  size_t done = 0;
  bool needState = true, needProps = true;
  while (done < size) {
    // The first LZMA chunk carries the property byte, so its header is six bytes and later ones
    // are five.
    const size_t header = needProps ? 6 : 5;
    size_t packed = chunk.size() - header;
    UInt32 unpacked = kUnpackMax;
    // Saved before every pass so that a pass written as stored chunks can be undone.
    LzmaEnc_SaveState(enc.h);
    SRes res = LzmaEnc_CodeOneMemBlock(enc.h, needState ? 1 : 0, reinterpret_cast<Byte*>(&chunk[header]), &packed,
                                       kPackMax, &unpacked);
    // No input consumed means the codec has nothing left, or failed on its first bytes.
    if (unpacked == 0) {
      if (res != SZ_OK) Fail(ErrorKind::kWriteFailed, "LZMA2 encoding failed");
      break;
    }
    bool store;
    // A pass is stored when LZMA saves fewer than three bytes or overflows a chunk: 1000 input
    // bytes packed to 998 are stored, while 997 would be kept.
    if (res == SZ_OK)
      store = packed + 2 >= unpacked || packed > kPackMax;
    else if (res == SZ_ERROR_OUTPUT_EOF)
      store = true;
    else
      Fail(res == SZ_ERROR_MEM ? ErrorKind::kLimit : ErrorKind::kWriteFailed, "LZMA2 encoding failed");
    if (store) {
      // the bytes as they are; the coder's state goes back to where it was before them
      const uint8_t* from = LzmaEnc_GetCurBuf(enc.h) - unpacked;
      for (UInt32 left = unpacked; left > 0;) {
        const UInt32 u = std::min(left, kCopyMax);
        // Stored chunks hold at most 64 KiB each, and only the block's very first chunk resets the
        // dictionary: 100000 bytes become a 65536-byte chunk with size bytes FF FF and a
        // 34464-byte one.
        out += char(done == 0 ? kCopyResetDictionary : kCopy);
        out += char((u - 1) >> 8);
        out += char(u - 1);
        out.append(reinterpret_cast<const char*>(from), u);
        from += u;
        left -= u;
        done += u;
      }
      LzmaEnc_RestoreState(enc.h);
      continue;
    }
    // A chunk at the block start is mode 3; when stored chunks came first, the first LZMA chunk is
    // mode 2; chunks after it are 0.
    const unsigned mode = done == 0 ? 3 : needState ? (needProps ? 2 : 1) : 0;
    const uint32_t u = unpacked - 1, pm = uint32_t(packed - 1);
    // The unpacked size minus one spans 21 bits, five in the control byte and 16 in the next two:
    // 2097152 bytes give u 0x1FFFFF and a control byte 0x80 | mode << 5 | 0x1F. The packed size
    // minus one fills the last two bytes.
    chunk[0] = char(kLzma | (mode << 5) | ((u >> 16) & 0x1F));
    chunk[1] = char(u >> 8);
    chunk[2] = char(u);
    chunk[3] = char(pm >> 8);
    chunk[4] = char(pm);
    if (needProps) chunk[5] = char(propsByte);
    out.append(chunk.data(), header + packed);
    // From here on chunks continue the codec's state, so reInit is 0.
    needState = needProps = false;
    done += unpacked;
  }
  LzmaEnc_Finish(enc.h);
  return out;
}

}  // namespace vornik::sevenzip
