/*
 * Writes a 7z archive from a list of items, each given as in-memory data or a source file.
 * WriteArchive validates the paths and sorts the items into empty entries, plain files and
 * executables, then plans folders: one per group when solid, one per file otherwise. WriteBody
 * reserves the 32-byte start header, compresses each folder through FolderInput, optionally with
 * BCJ and AES, and then writes the header from the sizes and CRCs gathered while reading. It may
 * pack that header as one more LZMA folder and finally patches the start header.
 * EncodeLzma2Folders compresses LZMA2 blocks on several threads but writes them strictly in order.
 */
#include "formats/sevenzip/writer.h"

#include <lzma_sdk/LzmaEnc.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <random>

#include "formats/ansi.h"
#include "formats/sevenzip/aes_coder.h"
#include "formats/sevenzip/archive_database.h"
#include "formats/sevenzip/branch_x86.h"
#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/lzma2_encoder.h"
#include "formats/sevenzip/path_safety.h"
#include "formats/sevenzip/streams.h"
#include "formats/text.h"

namespace vornik::sevenzip {

namespace {

namespace fs = std::filesystem;

void* CodecAlloc(void*, size_t size) { return std::malloc(size); }
void CodecFree(void*, void* address) { std::free(address); }
ISzAlloc g_codecAlloc = {CodecAlloc, CodecFree};

// The 7z signature that opens the start header.
constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
// 256 KB: the size of the BCJ filter buffer.
constexpr size_t kChunk = size_t(1) << 18;

// Header bytes in the archive's own encoding.
class HeaderWriter {
 public:
  void Byte(uint8_t b) { bytes_.push_back(b); }
  // Encodes a 7z variable-length number: each extra byte needed sets one more high bit of the
  // first byte, whose free low bits hold the highest part of the value. For example, 300 needs one
  // extra byte, so the first byte is 0x80 | (300 >> 8) = 0x81, followed by 0x2C; values below 128
  // take a single byte. When the loop runs to 8, the first byte is 0xFF and all eight value bytes
  // follow.
  void Number(uint64_t value) {
    uint8_t first = 0, mask = 0x80;
    int extra = 0;
    for (; extra < 8; ++extra) {
      if (value < (uint64_t(1) << (7 * (extra + 1)))) {
        first |= uint8_t(value >> (8 * extra));
        break;
      }
      first |= mask;
      mask >>= 1;
    }
    Byte(first);
    for (int i = 0; i < extra; ++i) Byte(uint8_t(value >> (8 * i)));
  }
  void UInt32(uint32_t v) {
    for (int i = 0; i < 4; ++i) Byte(uint8_t(v >> (8 * i)));
  }
  void UInt64(uint64_t v) {
    for (int i = 0; i < 8; ++i) Byte(uint8_t(v >> (8 * i)));
  }
  // Packs the flags most significant bit first; a final partial byte is padded with zero bits.
  void Bits(const std::vector<bool>& bits) {
    for (size_t i = 0; i < bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t k = 0; k < 8 && i + k < bits.size(); ++k)
        if (bits[i + k]) b |= uint8_t(0x80 >> k);
      Byte(b);
    }
  }
  void Append(const HeaderWriter& other) { bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

enum : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kName = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

struct FileRecord {
  const WriteItem* item;
  std::u16string name;
  // WriteArchive sets size from the disk or the data for planning; FolderInput resets it and
  // counts the bytes it actually reads, so the header matches the data that was packed.
  uint64_t size = 0;  // as found on disk before writing; the bytes read replace it
  uint32_t crc = 0;
};

struct FolderRecord {
  std::vector<size_t> files;  // indices into the records
  bool bcj = false;
  bool lzma2 = false;  // LZMA2 (its one property byte in lzmaProps[0]) instead of LZMA
  uint8_t lzmaProps[5] = {};
  uint64_t packSize = 0;
  uint64_t unpackSize = 0;
  // encrypted folders: the AES coder's properties and LZMA's output size before padding
  std::vector<uint8_t> aesProps;
  // For LZMA2 folders, lzmaSize equals packSize; with AES it is the encoder's output size before
  // padding to whole cipher blocks, and it becomes the AES coder's unpack size.
  uint64_t lzmaSize = 0;
};

bool IsExecutableName(const std::u16string& fileName) {
  static const char* const kExtensions[] = {".exe", ".dll", ".sys", ".ocx", ".cpl", ".scr", ".drv", ".ax", ".efi"};
  // The match is on the lower-cased extension only, so "Setup.EXE" counts and a name without an
  // extension never does.
  std::string ext = ToLowerAZ(ExtractFileExt(Utf16ToUtf8(fileName)));
  return std::any_of(std::begin(kExtensions), std::end(kExtensions), [&](const char* e) { return ext == e; });
}

// The bytes of a folder's files one after the other, with their sizes and CRCs taken on
// the way; executables pass the branch converter after that.
class FolderInput {
 public:
  FolderInput(std::vector<FileRecord>& records, const std::vector<size_t>& files, bool bcj)
      : records_(records), files_(files), bcj_(bcj) {
    if (bcj_) buf_ = AllocateBuffer(kChunk, "filter buffer");
  }

  size_t Read(uint8_t* out, size_t size) {
    if (!bcj_) return ReadRaw(out, size);
    // Refills once every converted byte has been handed out: unconverted tail bytes move to the
    // front and the buffer is topped up to kChunk, since Convert can leave the last few bytes
    // until more data follows.
    if (pos_ == ready_) {
      std::memmove(buf_.get(), buf_.get() + ready_, have_ - ready_);
      have_ -= ready_;
      pos_ = ready_ = 0;
      while (have_ < kChunk && !ended_) {
        size_t n = ReadRaw(buf_.get() + have_, kChunk - have_);
        if (n == 0) ended_ = true;
        have_ += n;
      }
      ready_ = converter_.Convert(buf_.get(), have_);
      // At the end of the input no more data will follow, so the unconverted tail is passed on as
      // it is.
      if (ended_) ready_ = have_;
    }
    size_t n = std::min(size, ready_ - pos_);
    std::memcpy(out, buf_.get() + pos_, n);
    pos_ += n;
    return n;
  }

  uint64_t total() const { return total_; }
  void ReportTo(const std::function<void(uint64_t, uint64_t)>* progress) { progress_ = progress; }

 private:
  size_t ReadRaw(uint8_t* out, size_t size) {
    // Each file is opened lazily, and its record's size and CRC are reset at that moment; a file
    // that yields 0 bytes is closed and the loop moves on to the next, so a read returns 0 only
    // after the last file.
    for (; current_ < files_.size(); ++current_, opened_ = false) {
      FileRecord& r = records_[files_[current_]];
      if (!opened_) {
        opened_ = true;
        r.size = 0;
        r.crc = 0;
        dataPos_ = 0;
        file_.reset();
        if (!r.item->data) {
          file_.reset(std::fopen(r.item->sourceFile.c_str(), "rb"));
          if (!file_) Fail(ErrorKind::kReadFailed, "Cannot open \"" + r.item->sourceFile + "\"");
        }
      }
      size_t n;
      if (r.item->data) {
        n = size_t(std::min<uint64_t>(size, r.item->data->size() - dataPos_));
        std::memcpy(out, r.item->data->data() + dataPos_, n);
        dataPos_ += n;
      } else {
        n = std::fread(out, 1, size, file_.get());
        if (n < size && std::ferror(file_.get()))
          Fail(ErrorKind::kReadFailed, "Cannot read \"" + r.item->sourceFile + "\"");
      }
      if (n > 0) {
        r.crc = Crc32Update(r.crc, out, n);
        r.size += n;
        total_ += n;
        // Progress is reported as (0, bytes) for data and (1, 0) for each finished file.
        if (progress_ && *progress_) (*progress_)(0, n);
        return n;
      }
      file_.reset();
      if (progress_ && *progress_) (*progress_)(1, 0);
    }
    return 0;
  }

  std::vector<FileRecord>& records_;
  const std::vector<size_t>& files_;
  size_t current_ = 0;
  const std::function<void(uint64_t, uint64_t)>* progress_ = nullptr;
  bool opened_ = false;
  UniqueStdFile file_;
  size_t dataPos_ = 0;
  uint64_t total_ = 0;
  bool bcj_;
  X86BranchConverter converter_{true};
  RawBuffer buf_;
  size_t pos_ = 0, ready_ = 0, have_ = 0;
  bool ended_ = false;
};

// The codec's stream interfaces over ours. Exceptions cannot pass through the C codec:
// they are kept and raised again once it returns.
struct InAdapter {
  ISeqInStream vt;
  FolderInput* input;
  std::exception_ptr error;
  // A C++ exception must not unwind through the C encoder, so it is stored, the codec sees
  // SZ_ERROR_READ, and EncodeLzma rethrows it afterwards.
  static SRes Read(void* p, void* buf, size_t* size) {
    auto* self = static_cast<InAdapter*>(p);
    try {
      *size = self->input->Read(static_cast<uint8_t*>(buf), *size);
      return SZ_OK;
    } catch (...) {
      self->error = std::current_exception();
      *size = 0;
      return SZ_ERROR_READ;
    }
  }
};

struct OutAdapter {
  ISeqOutStream vt;
  FileOutStream* out;
  uint64_t written = 0;
  std::exception_ptr error;
  AesCbc* cipher = nullptr;  // encrypts whole blocks on the way; the tail waits
  std::vector<uint8_t> pending;
  static size_t Write(void* p, const void* buf, size_t size) {
    auto* self = static_cast<OutAdapter*>(p);
    try {
      if (self->cipher) {
        const uint8_t* b = static_cast<const uint8_t*>(buf);
        self->pending.insert(self->pending.end(), b, b + size);
        // Only whole 16-byte blocks are encrypted and written; for example, 37 pending bytes write
        // 32 and keep 5 for the next call or for Finish.
        size_t whole = self->pending.size() & ~size_t(15);
        self->cipher->Apply(self->pending.data(), whole);
        self->out->Write(self->pending.data(), whole);
        self->pending.erase(self->pending.begin(), self->pending.begin() + long(whole));
      } else {
        self->out->Write(buf, size);
      }
      // written counts the encoder's bytes before padding, which is the size EncodeLzma returns.
      self->written += size;
      return size;
    } catch (...) {
      self->error = std::current_exception();
      return 0;
    }
  }
  // the last block, padded with zeros
  void Finish() {
    if (!cipher || pending.empty()) return;
    // The tail is zero-padded to the next multiple of 16; for example, 5 bytes become 16.
    pending.resize((pending.size() + 15) & ~size_t(15), 0);
    cipher->Apply(pending.data(), pending.size());
    out->Write(pending.data(), pending.size());
    pending.clear();
  }
};

// The AES coder of an encrypted folder: a random initial vector, no salt, 2^19 rounds.
std::unique_ptr<AesCbc> MakeEncryptor(const std::string& password, std::vector<uint8_t>& props) {
  constexpr unsigned kRounds = 19;
  AesCoderProps p;
  p.numCyclesPower = kRounds;
  std::random_device random;
  for (auto& b : p.iv) b = uint8_t(random());
  // The property bytes are two fixed bytes followed by the initial vector.
  props = {uint8_t(kRounds | 0x40), 0x0F};
  props.insert(props.end(), p.iv.begin(), p.iv.end());
  return std::make_unique<AesCbc>(DeriveAesKey(p, Utf8ToUtf16(password)), p.iv, AesCbc::Direction::kEncrypt);
}

// Compresses everything `input` yields into `out` with LZMA; returns the packed size.
uint64_t EncodeLzma(FolderInput& input, uint64_t sizeHint, const WriteOptions& options, FileOutStream& out,
                    uint8_t props[5], AesCbc* cipher = nullptr) {
  struct Encoder {
    CLzmaEncHandle h = LzmaEnc_Create(&g_codecAlloc);
    ~Encoder() {
      if (h) LzmaEnc_Destroy(h, &g_codecAlloc, &g_codecAlloc);
    }
  } enc;
  // Encoder's destructor frees the handle on every exit path, including the throws below.
  if (!enc.h) Fail(ErrorKind::kLimit, "Not enough memory for the encoder");
  CLzmaEncProps p;
  LzmaEncProps_Init(&p);
  p.level = std::clamp(options.level, 0, 9);
  p.dictSize = options.dictionarySize;
  // A size hint capped at 32 bits; the encoder uses it as reduceSize for small inputs.
  p.reduceSize = uint32_t(std::min<uint64_t>(sizeHint, 0xFFFFFFFFu));
  p.numThreads = 1;
  SizeT propsSize = 5;
  if (LzmaEnc_SetProps(enc.h, &p) != SZ_OK || LzmaEnc_WriteProperties(enc.h, props, &propsSize) != SZ_OK)
    Fail(ErrorKind::kUnsupported, "Unsupported LZMA settings");
  InAdapter in{{&InAdapter::Read}, &input, nullptr};
  OutAdapter o{{&OutAdapter::Write}, &out, 0, nullptr, cipher, {}};
  SRes res = LzmaEnc_Encode(enc.h, &o.vt, &in.vt, nullptr, &g_codecAlloc, &g_codecAlloc);
  // The adapters' stored exceptions are checked before res, so the original error (for example, a
  // file that cannot be read) wins over the codec's generic failure code.
  if (in.error) std::rethrow_exception(in.error);
  if (o.error) std::rethrow_exception(o.error);
  // The padded last block is written only after a successful encode; the packed size returned
  // excludes that padding.
  o.Finish();
  if (res != SZ_OK) Fail(res == SZ_ERROR_MEM ? ErrorKind::kLimit : ErrorKind::kWriteFailed, "LZMA encoding failed");
  return o.written;
}

// Compresses the folders as LZMA2 blocks of a fixed size, several at once, the folders one
// stream of work: while the last blocks of one folder are compressed, the first blocks of the
// next one are too, so no block runs alone between two folders. The blocks are read here and
// written in their order, each folder's followed by the end marker; each folder gets its
// packed size, unpacked size and coder property.
void EncodeLzma2Folders(std::vector<FileRecord>& records, std::vector<FolderRecord>& folders,
                        const WriteOptions& options, FileOutStream& out) {
  Lzma2Settings settings;
  settings.level = options.level;
  settings.blockSize = options.lzma2BlockSize;
  struct Pending {
    std::future<std::string> packed;  // not valid for a folder's end without data
    FolderRecord* folder;
    bool first, last;
  };
  std::deque<Pending> running;
  uint64_t folderStart = 0;
  // Blocks come out of the deque in submission order, so folderStart captured at a folder's first
  // block plus its end marker yields that folder's exact packed size. get() waits for the block;
  // with one thread the deferred task runs right here.
  auto writeFirst = [&] {
    Pending p = std::move(running.front());
    running.pop_front();
    if (p.first) folderStart = out.Position();
    if (p.packed.valid()) {
      const std::string packed = p.packed.get();
      out.Write(packed.data(), packed.size());
    }
    if (p.last) {
      out.Write(&kLzma2End, 1);
      p.folder->lzmaSize = p.folder->packSize = out.Position() - folderStart;
    }
  };
  const unsigned threads = std::max(1u, options.threads);
  for (FolderRecord& f : folders) {
    uint64_t hint = 0;
    for (size_t i : f.files) hint += records[i].size;
    f.lzma2 = true;
    // The dictionary property covers at most one block, and never less than 1 byte for an empty
    // hint.
    f.lzmaProps[0] = Lzma2PropertyByte(uint32_t(std::min<uint64_t>(std::max<uint64_t>(hint, 1), settings.blockSize)));
    FolderInput input(records, f.files, f.bcj);
    input.ReportTo(&options.progress);
    for (bool first = true;; first = false) {
      // The block is shared with the task, so its bytes stay alive after this loop iteration moves
      // on.
      auto block = std::make_shared<std::string>(settings.blockSize, '\0');
      size_t have = 0;
      while (have < block->size()) {
        const size_t n = input.Read(reinterpret_cast<uint8_t*>(&(*block)[have]), block->size() - have);
        if (n == 0) break;
        have += n;
      }
      block->resize(have);
      // A short block ends the folder; input that is an exact multiple of the block size ends with
      // an empty block, which creates no task and only triggers the end marker.
      const bool last = have < settings.blockSize;
      while (running.size() >= threads) writeFirst();
      Pending p{{}, &f, first, last};
      if (have > 0)
        p.packed = std::async(threads > 1 ? std::launch::async : std::launch::deferred, [block, settings] {
          return EncodeLzma2Block(reinterpret_cast<const uint8_t*>(block->data()), block->size(), settings);
        });
      running.push_back(std::move(p));
      if (last) break;
    }
    // The byte count read, not the planned sizes, becomes the folder's unpack size.
    f.unpackSize = input.total();
  }
  while (!running.empty()) writeFirst();
}

// The coder's one property byte holds the dictionary setting from Lzma2PropertyByte.
void WriteLzma2Coder(HeaderWriter& h, uint8_t prop) {
  h.Byte(0x21);  // one id byte, with properties
  h.Byte(0x21);
  h.Number(1);
  h.Byte(prop);
}

void WriteLzmaCoder(HeaderWriter& h, const uint8_t props[5]) {
  h.Byte(0x23);  // three id bytes, with properties
  h.Byte(0x03);
  h.Byte(0x01);
  h.Byte(0x01);
  h.Number(5);
  for (int i = 0; i < 5; ++i) h.Byte(props[i]);
}

void WriteFolder(HeaderWriter& h, const FolderRecord& f) {
  const bool aes = !f.aesProps.empty();
  auto coder = [&] {
    if (f.lzma2)
      WriteLzma2Coder(h, f.lzmaProps[0]);
    else
      WriteLzmaCoder(h, f.lzmaProps);
  };
  if (!f.bcj && !aes) {
    h.Number(1);
    coder();
    return;
  }
  // each coder takes the next one's output; the last reads the packed stream: BCJ (when
  // present), LZMA, AES (when encrypted)
  const int coders = 1 + (f.bcj ? 1 : 0) + (aes ? 1 : 0);
  h.Number(uint64_t(coders));
  if (f.bcj) {
    h.Byte(0x04);
    h.UInt32(0x03010303);  // the id 03 03 01 03
  }
  coder();
  if (aes) {
    h.Byte(0x24);  // four id bytes, with properties
    for (uint8_t b : {0x06, 0xF1, 0x07, 0x01}) h.Byte(b);
    h.Number(f.aesProps.size());
    for (uint8_t b : f.aesProps) h.Byte(b);
  }
  // The bind pairs chain the coders in the order they were written; for example, three coders give
  // the pairs (0,1) and (1,2).
  for (int n = 0; n + 1 < coders; ++n) {
    h.Number(uint64_t(n));      // coder n's input ...
    h.Number(uint64_t(n + 1));  // ... is coder n+1's output
  }
}

// With `records`, the files of each folder (sizes and CRCs); without, `folderCrc` is the
// CRC of the only folder (a packed header).
void WriteStreamsInfo(HeaderWriter& h, uint64_t packPos, const std::vector<FolderRecord>& folders,
                      const std::vector<FileRecord>* records, uint32_t folderCrc = 0) {
  // Pack position 0 is counted from the end of the 32-byte start header, where the packed data
  // starts.
  h.Byte(kPackInfo);
  h.Number(packPos);
  h.Number(folders.size());
  h.Byte(kSize);
  for (const auto& f : folders) h.Number(f.packSize);
  h.Byte(kEnd);
  h.Byte(kUnpackInfo);
  h.Byte(kFolder);
  h.Number(folders.size());
  // The byte 0 says the folder descriptions follow inline.
  h.Byte(0);
  for (const auto& f : folders) WriteFolder(h, f);
  h.Byte(kCodersUnpackSize);
  // Each coder's output size, in coder order: the first coder produces the final data; LZMA behind
  // BCJ produces the same size, because BCJ keeps the length; AES produces LZMA's unpadded output,
  // lzmaSize.
  for (const auto& f : folders) {
    h.Number(f.unpackSize);
    if (f.bcj) h.Number(f.unpackSize);
    if (!f.aesProps.empty()) h.Number(f.lzmaSize);
  }
  if (!records) {
    h.Byte(kCrc);
    // 1 means all CRCs are defined; for a packed header, that is the one folder CRC that follows.
    h.Byte(1);
    h.UInt32(folderCrc);
  }
  h.Byte(kEnd);
  if (records) {
    h.Byte(kSubStreamsInfo);
    h.Byte(kNumUnpackStream);
    for (const auto& f : folders) h.Number(f.files.size());
    h.Byte(kSize);
    for (const auto& f : folders)
      for (size_t k = 0; k + 1 < f.files.size(); ++k) h.Number((*records)[f.files[k]].size);
    h.Byte(kCrc);
    h.Byte(1);  // all defined
    for (const auto& f : folders)
      for (size_t k : f.files) h.UInt32((*records)[k].crc);
    h.Byte(kEnd);
  }
  h.Byte(kEnd);
}

void WriteFilesInfo(HeaderWriter& h, const std::vector<FileRecord>& records, const std::vector<size_t>& order,
                    const std::vector<bool>& hasStream) {
  h.Byte(kFilesInfo);
  h.Number(order.size());
  std::vector<bool> emptyStream, emptyFile;
  for (size_t i = 0; i < order.size(); ++i) {
    emptyStream.push_back(!hasStream[i]);
    // The empty-file flags exist only for entries without a stream: true for an empty file, false
    // for a folder.
    if (!hasStream[i]) emptyFile.push_back(!records[order[i]].item->isFolder);
  }
  auto property = [&](uint8_t id, const HeaderWriter& body) {
    h.Byte(id);
    h.Number(body.bytes().size());
    h.Append(body);
  };
  if (std::count(emptyStream.begin(), emptyStream.end(), true) > 0) {
    HeaderWriter b;
    b.Bits(emptyStream);
    property(kEmptyStream, b);
    if (std::count(emptyFile.begin(), emptyFile.end(), true) > 0) {
      HeaderWriter e;
      e.Bits(emptyFile);
      property(kEmptyFile, e);
    }
  }
  {
    HeaderWriter b;
    // The byte 0 says the names follow inline; each name is UTF-16 little-endian with a two-byte
    // zero terminator, in `order`.
    b.Byte(0);
    for (size_t i : order) {
      for (char16_t c : records[i].name) {
        b.Byte(uint8_t(c));
        b.Byte(uint8_t(c >> 8));
      }
      b.Byte(0);
      b.Byte(0);
    }
    property(kName, b);
  }
  std::vector<bool> timeDefined;
  for (size_t i : order) timeDefined.push_back(records[i].item->modified.has_value());
  if (std::count(timeDefined.begin(), timeDefined.end(), true) > 0) {
    HeaderWriter b;
    bool all = std::count(timeDefined.begin(), timeDefined.end(), false) == 0;
    // Either "all defined" or a bit vector, then 0 for inline data; times follow only for the
    // entries that have one.
    b.Byte(all ? 1 : 0);
    if (!all) b.Bits(timeDefined);
    b.Byte(0);
    for (size_t i : order)
      if (records[i].item->modified) b.UInt64(*records[i].item->modified);
    property(kMTime, b);
  }
  {
    HeaderWriter b;
    // All attributes are defined, stored inline; folders always get the directory attribute added.
    b.Byte(1);
    b.Byte(0);
    for (size_t i : order) {
      const WriteItem& item = *records[i].item;
      b.UInt32(item.attributes | (item.isFolder ? kAttributeDirectory : 0));
    }
    property(kWinAttributes, b);
  }
  h.Byte(kEnd);
}

// The folders' packed data, the header and the start header.
void WriteBody(FileOutStream& out, std::vector<FileRecord>& records, const std::vector<size_t>& empties,
               std::vector<FolderRecord>& folders, const WriteOptions& options) {
  uint8_t zeros[32] = {};
  // Placeholder for the start header, which can be filled in only once the header's offset, size
  // and CRC are known.
  out.Write(zeros, sizeof zeros);
  // LZMA2 blocks apply only without a password; encrypted or block-less archives use
  // single-threaded LZMA per folder.
  if (options.lzma2BlockSize != 0 && options.password.empty()) {
    EncodeLzma2Folders(records, folders, options, out);
  } else {
    for (FolderRecord& f : folders) {
      uint64_t hint = 0;
      for (size_t i : f.files) hint += records[i].size;
      FolderInput input(records, f.files, f.bcj);
      input.ReportTo(&options.progress);
      uint64_t start = out.Position();
      std::unique_ptr<AesCbc> cipher;
      // Each folder gets its own encryptor and its own random initial vector.
      if (!options.password.empty()) cipher = MakeEncryptor(options.password, f.aesProps);
      f.lzmaSize = EncodeLzma(input, hint, options, out, f.lzmaProps, cipher.get());
      f.packSize = out.Position() - start;
      f.unpackSize = input.total();
    }
  }

  if (options.progress) {
    uint64_t emptyFiles = 0;
    for (size_t i : empties) emptyFiles += records[i].item->isFolder ? 0 : 1;
    if (emptyFiles) options.progress(emptyFiles, 0);
  }

  // entries without data first (folders, empty files), then the files folder by folder
  std::vector<size_t> order = empties;
  std::vector<bool> hasStream(order.size(), false);
  for (const FolderRecord& f : folders)
    for (size_t i : f.files) {
      order.push_back(i);
      hasStream.push_back(true);
    }
  HeaderWriter header;
  header.Byte(kHeader);
  if (!folders.empty()) {
    header.Byte(kMainStreamsInfo);
    WriteStreamsInfo(header, 0, folders, &records);
  }
  if (!order.empty()) WriteFilesInfo(header, records, order, hasStream);
  header.Byte(kEnd);

  HeaderWriter next = header;
  if (options.compressHeader) {
    // the header itself becomes one more LZMA folder, described by a small plain header
    WriteItem headerItem;
    headerItem.data = std::string(header.bytes().begin(), header.bytes().end());
    std::vector<FileRecord> headerRecords(1);
    headerRecords[0].item = &headerItem;
    std::vector<FolderRecord> headerFolder(1);
    headerFolder[0].files = {0};
    FolderInput input(headerRecords, headerFolder[0].files, false);
    uint64_t start = out.Position();
    EncodeLzma(input, header.bytes().size(), options, out, headerFolder[0].lzmaProps);
    headerFolder[0].packSize = out.Position() - start;
    headerFolder[0].unpackSize = input.total();
    next = HeaderWriter();
    next.Byte(kEncodedHeader);
    // The packed header's position is counted, like all pack positions, from the end of the start
    // header.
    WriteStreamsInfo(next, start - 32, headerFolder, nullptr, Crc32(header.bytes().data(), header.bytes().size()));
  }

  uint64_t headerOffset = out.Position() - 32;
  out.Write(next.bytes().data(), next.bytes().size());
  uint8_t start[32] = {};
  std::memcpy(start, kSignature, sizeof kSignature);
  // Bytes 6 and 7 are the format version, 0 and 4.
  start[7] = 4;
  HeaderWriter tail;
  tail.UInt64(headerOffset);
  tail.UInt64(next.bytes().size());
  tail.UInt32(Crc32(next.bytes().data(), next.bytes().size()));
  // Bytes 12 to 31 hold the header's offset, size and CRC, each little-endian; bytes 8 to 11 hold
  // the CRC of those 20 bytes.
  std::memcpy(start + 12, tail.bytes().data(), 20);
  uint32_t startCrc = Crc32(start + 12, 20);
  for (int i = 0; i < 4; ++i) start[8 + i] = uint8_t(startCrc >> (8 * i));
  out.WriteAtStart(start, sizeof start);
  out.Close();
}

}  // namespace

uint64_t FileTimeFromUnixSeconds(int64_t seconds) { return uint64_t(seconds * 10000000 + 116444736000000000ll); }

void WriteArchive(const std::string& archivePath, const std::vector<WriteItem>& items, const WriteOptions& options) {
  std::vector<FileRecord> records(items.size());
  std::vector<size_t> empties, plain, executables;
  for (size_t i = 0; i < items.size(); ++i) {
    const WriteItem& item = items[i];
    FileRecord& r = records[i];
    r.item = &item;
    std::vector<std::u16string> parts;
    std::string reason;
    if (!SplitEntryPath(Utf8ToUtf16(item.path), &parts, &reason))
      Fail(ErrorKind::kUnsafePath, "Refused path \"" + item.path + "\": " + reason);
    // The validated parts are joined with '/', whatever separators the input used.
    for (size_t k = 0; k < parts.size(); ++k) r.name += (k ? u"/" : u"") + parts[k];
    if (!item.isFolder) {
      if (item.data) {
        r.size = item.data->size();
      } else {
        std::error_code ec;
        r.size = fs::file_size(fs::u8path(item.sourceFile), ec);
        if (ec) Fail(ErrorKind::kReadFailed, "Cannot open \"" + item.sourceFile + "\"");
      }
    }
    // Folders and zero-length files are stored without a stream; executables get their own folder
    // group only when filterExecutables is set.
    if (item.isFolder || r.size == 0)
      empties.push_back(i);
    else if (options.filterExecutables && IsExecutableName(parts.back()))
      executables.push_back(i);
    else
      plain.push_back(i);
  }

  std::vector<FolderRecord> folders;
  auto plan = [&](const std::vector<size_t>& files, bool bcj) {
    if (files.empty()) return;
    // Solid means one folder per group, with plain files first and executables second; otherwise
    // each file gets a folder of its own in the same order.
    if (options.solid) {
      folders.emplace_back();
      folders.back().files = files;
      folders.back().bcj = bcj;
    } else {
      for (size_t f : files) {
        folders.emplace_back();
        folders.back().files = {f};
        folders.back().bcj = bcj;
      }
    }
  };
  plan(plain, false);
  plan(executables, true);

  FileOutStream out(archivePath);
  try {
    WriteBody(out, records, empties, folders, options);
  } catch (...) {
    // A failure in Close is swallowed so that the original exception is the one rethrown.
    try {  // a half-written archive does not stay behind
      out.Close();
    } catch (const ArchiveError&) {
    }
    std::error_code ec;
    fs::remove(fs::u8path(archivePath), ec);
    throw;
  }
}

}  // namespace vornik::sevenzip
