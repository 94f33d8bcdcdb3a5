/*
 * Reads the 7z start header, loads the header it points to, and turns it into a Database of
 * packed-stream positions, folders and entries. An encoded header is decoded through the caller's
 * FolderOpener and parsed again, up to kMaxHeaderNesting times. HeaderReader is the bounds-checked
 * cursor every parser uses, and every structural fault goes through Bad as kNotArchive. ReadHeader
 * runs the blocks in a fixed order: archive properties, additional and main streams info, then
 * files info. ReadFilesInfo then assigns each file with data to a folder and an offset within that
 * folder's output.
 */
#include "formats/sevenzip/archive_database.h"

#include <algorithm>
#include <cstring>

#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// Property ids as the header stores them. Blocks that allow optional properties skip unknown ids
// with SkipData.
enum PropertyId : uint64_t {
  kEnd = 0x00, kHeader = 0x01, kArchiveProperties = 0x02, kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04, kFilesInfo = 0x05, kPackInfo = 0x06, kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08, kSize = 0x09, kCrc = 0x0A, kFolder = 0x0B, kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D, kEmptyStream = 0x0E, kEmptyFile = 0x0F, kAnti = 0x10, kName = 0x11,
  kCTime = 0x12, kATime = 0x13, kMTime = 0x14, kWinAttributes = 0x15, kEncodedHeader = 0x17,
};

// Compared with the first six bytes of the 32-byte start header.
constexpr uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr uint32_t kMaxCoders = 64;         // coders, and streams, of one folder
// 2^28 = 268435456 elements; Count rejects anything larger, whatever max the caller passes.
constexpr uint64_t kMaxCount = 1u << 28;    // any list of the header
// Levels 0 to 3 may each be an encoded header; at level 4 only a plain header is accepted.
constexpr int kMaxHeaderNesting = 4;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckHeaderCrcs = false;  // lets a fuzzer reach the parser behind the checksums
#else
constexpr bool kCheckHeaderCrcs = true;
#endif

// Every malformed-header case reports kNotArchive with this prefix; being noreturn, it ends the
// caller's path.
[[noreturn]] void Bad(const std::string& what) { Fail(ErrorKind::kNotArchive, "Damaged archive header: " + what); }

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t Le64(const uint8_t* p) { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }

// Rejects a sum above UINT64_MAX instead of letting it wrap: a = UINT64_MAX-5 and b = 10 fail.
uint64_t CheckedAdd(uint64_t a, uint64_t b) {
  if (a > UINT64_MAX - b) Bad("sizes overflow");
  return a + b;
}

// Reads from borrowed memory it does not own; pointers from Bytes stay valid only while that
// buffer lives. Every read checks the bounds first and calls Bad on overrun.
class HeaderReader {
 public:
  HeaderReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  size_t Remaining() const { return n_ - pos_; }
  uint8_t Byte() {
    if (pos_ >= n_) Bad("it ends early");
    return p_[pos_++];
  }
  const uint8_t* Bytes(size_t n) {
    // Comparing against Remaining() means pos_ + n cannot overflow.
    if (n > Remaining()) Bad("it ends early");
    const uint8_t* p = p_ + pos_;
    pos_ += n;
    return p;
  }
  uint32_t UInt32() { return Le32(Bytes(4)); }
  uint64_t UInt64() { return Le64(Bytes(8)); }
  // The 7z variable-length number: leading one bits of the first byte count extra bytes.
  uint64_t Number() {
    // Example: 0x3F has its top bit clear and is the value itself. 0x81 then 0x34 gives 0x34 from
    // the extra byte plus (0x81 & 0x3F) << 8, which is 0x134. 0xFF is followed by eight full
    // bytes.
    uint8_t first = Byte();
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      uint8_t mask = uint8_t(0x80 >> i);
      if ((first & mask) == 0) return value | uint64_t(first & (mask - 1)) << (8 * i);
      value |= uint64_t(Byte()) << (8 * i);
    }
    return value;
  }
  // Callers often pass Remaining() as max, so a count can't exceed the bytes left; this bounds
  // allocations sized by it before any element is read.
  uint64_t Count(uint64_t max) {
    uint64_t n = Number();
    if (n > max || n > kMaxCount) Bad("a count is out of range");
    return n;
  }
  // The parent skips all n bytes at once, so a property parsed short or ignored leaves the parent
  // at the next property.
  HeaderReader Sub(size_t n) { return HeaderReader(Bytes(n), n); }
  std::vector<bool> Bits(size_t n) {
    const uint8_t* b = Bytes((n + 7) / 8);
    std::vector<bool> v(n);
    // Bits are taken most significant first. With n = 10, two bytes are read, and bit 9 is bit 6
    // of the second byte.
    for (size_t i = 0; i < n; ++i) v[i] = (b[i / 8] >> (7 - i % 8)) & 1;
    return v;
  }
  // An "all defined" byte, then the bits when not all are.
  std::vector<bool> DefinedBits(size_t n) { return Byte() ? std::vector<bool>(n, true) : Bits(n); }
  // Skips a property body: a size number, then that many bytes.
  void SkipData() { Bytes(size_t(Count(Remaining()))); }
  void NoExternal() {
    // A nonzero byte here is refused as kUnsupported, not as a damaged header.
    if (Byte() != 0) Fail(ErrorKind::kUnsupported, "Unsupported archive header: external data");
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// values[i] is meaningful only where defined[i] is set; the others stay 0.
struct Digests {
  std::vector<bool> defined;
  std::vector<uint32_t> values;
};

Digests ReadDigests(HeaderReader& r, size_t n) {
  Digests d;
  d.defined = r.DefinedBits(n);
  d.values.resize(n);
  for (size_t i = 0; i < n; ++i)
    if (d.defined[i]) d.values[i] = r.UInt32();
  return d;
}

// subSizes, subHasCrc and subCrcs are parallel, one element per file stream, in folder order.
struct StreamsInfo {
  uint64_t packPos = 0;
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
  std::vector<uint64_t> subSizes;  // every file stream, folder after folder
  std::vector<bool> subHasCrc;
  std::vector<uint32_t> subCrcs;
};

void ReadPackInfo(HeaderReader& r, StreamsInfo& s) {
  // packPos counts from the end of the 32-byte start header; ReadHeader and ReadDatabase add 32 to
  // it.
  s.packPos = r.Number();
  size_t n = size_t(r.Count(r.Remaining()));
  s.packSizes.assign(n, 0);
  bool haveSizes = false;
  for (uint64_t type = r.Number(); type != kEnd; type = r.Number()) {
    if (type == kSize) {
      for (auto& size : s.packSizes) size = r.Number();
      haveSizes = true;
    } else if (type == kCrc) {
      // The digests are read only to move past them.
      ReadDigests(r, n);  // 7-Zip writes none; nothing needs them
    } else {
      r.SkipData();
    }
  }
  // A list of packed streams without their sizes is refused; with no streams none are needed.
  if (n > 0 && !haveSizes) Bad("packed sizes missing");
}

// Flags byte: the low 4 bits give the id length, 0x10 says the stream counts follow, 0x20 says
// properties follow, and 0x80 is refused.
Folder ReadFolder(HeaderReader& r) {
  Folder f;
  size_t numCoders = size_t(r.Count(kMaxCoders));
  if (numCoders == 0) Bad("a folder without coders");
  uint32_t totalIn = 0, totalOut = 0;
  for (size_t i = 0; i < numCoders; ++i) {
    Coder c;
    uint8_t flags = r.Byte();
    size_t idSize = flags & 0x0F;
    if (idSize > 8 || (flags & 0x80)) Fail(ErrorKind::kUnsupported, "Unsupported coder description");
    const uint8_t* id = r.Bytes(idSize);
    // Id bytes are big-endian: 03 01 01 gives 0x030101.
    for (size_t k = 0; k < idSize; ++k) c.methodId = c.methodId << 8 | id[k];
    if (flags & 0x10) {
      c.numInStreams = uint32_t(r.Count(kMaxCoders));
      c.numOutStreams = uint32_t(r.Count(kMaxCoders));
    }
    if (flags & 0x20) {
      size_t n = size_t(r.Count(r.Remaining()));
      const uint8_t* p = r.Bytes(n);
      c.props.assign(p, p + n);
    }
    totalIn += c.numInStreams;
    totalOut += c.numOutStreams;
    // Checking after each coder keeps the 32-bit sums small and the vectors in ValidateFolder
    // bounded.
    if (totalIn > kMaxCoders || totalOut > kMaxCoders) Bad("too many coder streams");
    f.coders.push_back(std::move(c));
  }
  if (totalOut == 0) Bad("a folder without output");
  // Every output but one is bound, so totalOut-1 pairs are read; the unbound one is the folder's
  // output.
  for (uint32_t i = 0; i + 1 < totalOut; ++i) {
    BindPair bp;
    bp.inIndex = uint32_t(r.Number());
    bp.outIndex = uint32_t(r.Number());
    f.bindPairs.push_back(bp);
  }
  if (totalIn < f.bindPairs.size()) Bad("coder bindings");
  size_t numPacked = totalIn - f.bindPairs.size();
  // A single packed input is implied: it is the first input no bind pair names. Two or more are
  // listed explicitly.
  if (numPacked == 1) {
    for (uint32_t i = 0; i < totalIn; ++i) {
      bool bound = std::any_of(f.bindPairs.begin(), f.bindPairs.end(), [&](const BindPair& b) { return b.inIndex == i; });
      if (!bound) {
        f.packedStreams.push_back(i);
        break;
      }
    }
  } else {
    for (size_t i = 0; i < numPacked; ++i) f.packedStreams.push_back(uint32_t(r.Count(totalIn)));
  }
  // ValidateFolder also sets mainOutStream, which UnpackSize depends on.
  ValidateFolder(f);
  return f;
}

void ReadUnpackInfo(HeaderReader& r, StreamsInfo& s) {
  // Fixed order: kFolder, the folder count, the external byte, the folders, then kCodersUnpackSize
  // and an optional CRC block.
  if (r.Number() != kFolder) Bad("folders expected");
  size_t numFolders = size_t(r.Count(r.Remaining()));
  r.NoExternal();
  for (size_t i = 0; i < numFolders; ++i) s.folders.push_back(ReadFolder(r));
  if (r.Number() != kCodersUnpackSize) Bad("unpacked sizes expected");
  for (Folder& f : s.folders) {
    size_t outs = 0;
    // One size is stored per coder output, in coder order; UnpackSize picks the main output's
    // size.
    for (const Coder& c : f.coders) outs += c.numOutStreams;
    f.unpackSizes.resize(outs);
    for (auto& size : f.unpackSizes) size = r.Number();
  }
  for (uint64_t type = r.Number(); type != kEnd; type = r.Number()) {
    if (type == kCrc) {
      Digests d = ReadDigests(r, numFolders);
      for (size_t i = 0; i < numFolders; ++i) {
        // A folder CRC covers the folder's main output.
        s.folders[i].hasCrc = d.defined[i];
        s.folders[i].crc = d.values[i];
      }
    } else {
      r.SkipData();
    }
  }
}

// Without substream information every folder holds one file.
void DefaultSubStreams(StreamsInfo& s) {
  // Each folder keeps the default numUnpackStreams of 1, which ReadFilesInfo relies on when it
  // maps files to folders.
  for (const Folder& f : s.folders) {
    s.subSizes.push_back(f.UnpackSize());
    s.subHasCrc.push_back(f.hasCrc);
    s.subCrcs.push_back(f.crc);
  }
}

void ReadSubStreamsInfo(HeaderReader& r, StreamsInfo& s) {
  uint64_t type = r.Number();
  if (type == kNumUnpackStream) {
    for (Folder& f : s.folders) f.numUnpackStreams = r.Count(r.Remaining() + 1);
    type = r.Number();
  }
  uint64_t total = 0;
  // Checked addition keeps the total from wrapping before it is compared with kMaxCount.
  for (const Folder& f : s.folders) total = CheckedAdd(total, f.numUnpackStreams);
  if (total > kMaxCount) Bad("too many streams");
  bool haveSizes = type == kSize;
  // A folder with k streams stores k-1 sizes, and the last is the remainder. Example: unpack size
  // 100 with three streams and sizes 30 and 50 gives 30, 50 and 20. A folder with no streams adds
  // nothing.
  for (const Folder& f : s.folders) {
    if (f.numUnpackStreams == 0) continue;
    if (f.numUnpackStreams > 1 && !haveSizes) Bad("stream sizes missing");
    uint64_t sum = 0;
    for (uint64_t k = 1; k < f.numUnpackStreams; ++k) {
      uint64_t size = r.Number();
      sum = CheckedAdd(sum, size);
      s.subSizes.push_back(size);
    }
    if (sum > f.UnpackSize()) Bad("stream sizes exceed their folder");
    s.subSizes.push_back(f.UnpackSize() - sum);
  }
  // The sizes block has no end marker of its own, so the next property id follows it directly.
  if (haveSizes) type = r.Number();

  size_t numDigests = 0;
  for (const Folder& f : s.folders)
    if (!(f.numUnpackStreams == 1 && f.hasCrc)) numDigests += size_t(f.numUnpackStreams);
  Digests digests;
  for (; type != kEnd; type = r.Number()) {
    if (type == kCrc)
      digests = ReadDigests(r, numDigests);
    else
      r.SkipData();
  }
  size_t next = 0;
  for (const Folder& f : s.folders) {
    if (f.numUnpackStreams == 1 && f.hasCrc) {
      s.subHasCrc.push_back(true);
      s.subCrcs.push_back(f.crc);
      continue;
    }
    for (uint64_t k = 0; k < f.numUnpackStreams; ++k, ++next) {
      // Without a CRC block, digests stays empty and every such stream is marked as having no CRC.
      bool has = next < digests.defined.size() && digests.defined[next];
      s.subHasCrc.push_back(has);
      s.subCrcs.push_back(has ? digests.values[next] : 0);
    }
  }
}

StreamsInfo ReadStreamsInfo(HeaderReader& r) {
  StreamsInfo s;
  // Pack, unpack and substream blocks each appear at most once, in this order, then kEnd.
  uint64_t type = r.Number();
  if (type == kPackInfo) {
    ReadPackInfo(r, s);
    type = r.Number();
  }
  if (type == kUnpackInfo) {
    ReadUnpackInfo(r, s);
    type = r.Number();
  }
  if (type == kSubStreamsInfo) {
    ReadSubStreamsInfo(r, s);
    type = r.Number();
  } else {
    DefaultSubStreams(s);
  }
  if (type != kEnd) Bad("streams information");
  size_t next = 0;
  for (Folder& f : s.folders) {
    // Folders take their packed streams one after another from packSizes.
    f.firstPackStream = next;
    next += f.packedStreams.size();
  }
  // This ensures firstPackStream + k stays inside packSizes, which ReadFilesInfo indexes.
  if (next > s.packSizes.size()) Bad("folders without packed streams");
  return s;
}

std::vector<FileTime> ReadTimes(HeaderReader& r, size_t n) {
  // Layout: defined bits, the external byte, then a little-endian 64-bit time for each defined
  // file.
  std::vector<bool> defined = r.DefinedBits(n);
  r.NoExternal();
  std::vector<FileTime> times(n);
  for (size_t i = 0; i < n; ++i)
    if (defined[i]) times[i] = FileTime{true, r.UInt64()};
  return times;
}

void ReadFilesInfo(HeaderReader& r, const StreamsInfo& s, Database& db) {
  size_t numFiles = size_t(r.Count(std::max<uint64_t>(r.Remaining(), s.subSizes.size())));
  // Without kEmptyStream every file has a stream; emptyFile and anti index only the empty-stream
  // files.
  std::vector<bool> emptyStream(numFiles), emptyFile, anti;
  size_t numEmpty = 0;
  std::vector<std::u16string> names;
  std::vector<bool> attrDefined;
  std::vector<uint32_t> attributes(numFiles);
  std::vector<FileTime> ctime(numFiles), atime(numFiles), mtime(numFiles);
  for (uint64_t type = r.Number(); type != kEnd; type = r.Number()) {
    // Each property carries its own size, so p holds exactly its body, and unknown ids fall to the
    // default case.
    HeaderReader p = r.Sub(size_t(r.Count(r.Remaining())));
    switch (type) {
      case kEmptyStream:
        emptyStream = p.Bits(numFiles);
        numEmpty = size_t(std::count(emptyStream.begin(), emptyStream.end(), true));
        // A later kEmptyStream resets both lists to the new numEmpty, so the check after the loop
        // catches lists of the wrong length.
        emptyFile.assign(numEmpty, false);
        anti.assign(numEmpty, false);
        break;
      case kEmptyFile:
        emptyFile = p.Bits(numEmpty);
        break;
      case kAnti:
        anti = p.Bits(numEmpty);
        break;
      case kName: {
        p.NoExternal();
        size_t bytes = p.Remaining();
        // Names are UTF-16LE, each ending in a zero unit. Example: bytes 61 00 00 00 give the
        // single name "a". There must be exactly numFiles names and no unterminated tail.
        if (bytes % 2) Bad("names");
        const uint8_t* b = p.Bytes(bytes);
        std::u16string current;
        for (size_t i = 0; i < bytes; i += 2) {
          char16_t c = char16_t(b[i] | b[i + 1] << 8);
          if (c == 0) {
            names.push_back(std::move(current));
            current.clear();
          } else {
            current.push_back(c);
          }
        }
        if (!current.empty() || names.size() != numFiles) Bad("names");
        break;
      }
      case kWinAttributes: {
        attrDefined = p.DefinedBits(numFiles);
        p.NoExternal();
        for (size_t i = 0; i < numFiles; ++i)
          if (attrDefined[i]) attributes[i] = p.UInt32();
        break;
      }
      case kCTime: ctime = ReadTimes(p, numFiles); break;
      case kATime: atime = ReadTimes(p, numFiles); break;
      case kMTime: mtime = ReadTimes(p, numFiles); break;
      default: break;  // start positions, padding, properties of newer versions
    }
  }
  if (emptyFile.size() != numEmpty || anti.size() != numEmpty) Bad("empty file flags");

  // Files with data take the streams in order. Example: folders holding 2 and 1 streams of sizes
  // 10, 5 and 7 put the first two files in folder 0 at offsets 0 and 10, and the third in folder 1
  // at offset 0.
  size_t folder = 0, inFolder = 0, sub = 0, emptyIndex = 0;
  uint64_t offset = 0;
  db.entries.resize(numFiles);
  for (size_t i = 0; i < numFiles; ++i) {
    Entry& e = db.entries[i];
    // Without a kName property the names stay empty.
    if (!names.empty()) e.name = std::move(names[i]);
    e.hasAttributes = !attrDefined.empty() && attrDefined[i];
    e.attributes = attributes[i];
    e.created = ctime[i];
    e.accessed = atime[i];
    e.modified = mtime[i];
    e.hasStream = !emptyStream[i];
    if (!e.hasStream) {
      // An empty-stream file is a directory unless its emptyFile bit says it is an empty file.
      e.isDirectory = !emptyFile[emptyIndex];
      e.isAnti = anti[emptyIndex];
      ++emptyIndex;
      continue;
    }
    // Moves past folders whose streams are used up; folders with zero streams are passed over
    // here.
    while (folder < s.folders.size() && inFolder >= s.folders[folder].numUnpackStreams) {
      ++folder;
      inFolder = 0;
      offset = 0;
    }
    if (folder >= s.folders.size()) Bad("more files than streams");
    e.folder = uint32_t(folder);
    e.folderOffset = offset;
    e.size = s.subSizes[sub];
    e.hasCrc = s.subHasCrc[sub];
    e.crc = s.subCrcs[sub];
    if (inFolder == 0) {
      const Folder& f = s.folders[folder];
      // Only a folder's first file gets the packed size: the sum of the folder's packed streams.
      for (size_t k = 0; k < f.packedStreams.size(); ++k) e.packedSize += s.packSizes[f.firstPackStream + k];
    }
    offset += e.size;
    ++inFolder;
    ++sub;
  }
  // Every file stream must belong to some file.
  if (sub != s.subSizes.size()) Bad("more streams than files");
}

void ReadHeader(HeaderReader& r, Database& db) {
  uint64_t type = r.Number();
  if (type == kArchiveProperties) {
    while (r.Number() != kEnd) r.SkipData();
    type = r.Number();
  }
  if (type == kAdditionalStreamsInfo) {
    ReadStreamsInfo(r);  // never written by 7-Zip; nothing refers to it here
    type = r.Number();
  }
  StreamsInfo s;
  if (type == kMainStreamsInfo) {
    s = ReadStreamsInfo(r);
    type = r.Number();
  }
  if (type == kFilesInfo) {
    ReadFilesInfo(r, s, db);
    type = r.Number();
  } else if (!s.subSizes.empty()) {
    Bad("streams without files");
  }
  if (type != kEnd) Bad("header end");
  db.packSizes = s.packSizes;
  // Example: packPos 0 and sizes 100 and 50 give absolute offsets 32 and 132.
  uint64_t at = CheckedAdd(32, s.packPos);
  for (uint64_t size : s.packSizes) {
    db.packOffsets.push_back(at);
    at = CheckedAdd(at, size);
  }
  db.folders = std::move(s.folders);
}

}  // namespace

bool Folder::IsEncrypted() const {
  return std::any_of(coders.begin(), coders.end(), [](const Coder& c) { return c.methodId == kMethodAes; });
}

// Each bind pair must use an in-range input and output that no other pair uses, and packed streams
// must take in-range unbound inputs. Every input must end up fed exactly once, and the first
// output no pair uses becomes mainOutStream.
void ValidateFolder(Folder& f) {
  uint32_t totalIn = 0, totalOut = 0;
  for (const Coder& c : f.coders) {
    totalIn += c.numInStreams;
    totalOut += c.numOutStreams;
  }
  std::vector<bool> inUsed(totalIn), outUsed(totalOut);
  for (const BindPair& b : f.bindPairs) {
    if (b.inIndex >= totalIn || b.outIndex >= totalOut || inUsed[b.inIndex] || outUsed[b.outIndex])
      Bad("coder bindings");
    inUsed[b.inIndex] = outUsed[b.outIndex] = true;
  }
  for (uint32_t in : f.packedStreams) {
    if (in >= totalIn || inUsed[in]) Bad("packed stream bindings");
    inUsed[in] = true;
  }
  if (std::count(inUsed.begin(), inUsed.end(), false) != 0) Bad("unbound coder input");
  auto mainOut = std::find(outUsed.begin(), outUsed.end(), false);
  if (mainOut == outUsed.end()) Bad("no folder output");
  f.mainOutStream = uint32_t(mainOut - outUsed.begin());

  // every coder is reached at most once from the main output: no cycles
  std::vector<uint32_t> coderOfOut, firstIn;
  // coderOfOut maps a folder-wide output index to its coder, and firstIn gives each coder's first
  // folder-wide input. Example: coders with (in, out) counts (4, 1) and (1, 1) give coderOfOut [0,
  // 1] and firstIn [0, 4].
  for (uint32_t c = 0, in = 0; c < f.coders.size(); ++c) {
    for (uint32_t k = 0; k < f.coders[c].numOutStreams; ++k) coderOfOut.push_back(c);
    firstIn.push_back(in);
    in += f.coders[c].numInStreams;
  }
  std::vector<bool> visited(f.coders.size());
  std::vector<uint32_t> pending = {f.mainOutStream};
  // Walks from the main output's coder through each input's bind pair to the coder feeding it.
  // Reaching a coder a second time is refused.
  while (!pending.empty()) {
    uint32_t c = coderOfOut[pending.back()];
    pending.pop_back();
    if (visited[c]) Bad("coder cycle");
    visited[c] = true;
    for (uint32_t k = 0; k < f.coders[c].numInStreams; ++k)
      for (const BindPair& b : f.bindPairs)
        if (b.inIndex == firstIn[c] + k) pending.push_back(b.outIndex);
  }
}

Database ReadDatabase(InStream& in, const DecodeLimits& limits, const FolderOpener& openFolder) {
  // Start header: 6 signature bytes, a major version that must be 0, a CRC of bytes 12 to 31 at
  // offset 8, then the next header's offset (relative to byte 32), its size and its CRC.
  uint8_t start[32];
  if (in.Size() < sizeof start || in.ReadAt(0, start, sizeof start) != sizeof start ||
      std::memcmp(start, kSignature, sizeof kSignature) != 0)
    Fail(ErrorKind::kNotArchive, "Not a 7z archive");
  if (start[6] != 0) Fail(ErrorKind::kUnsupported, "Unsupported 7z archive version");
  if (kCheckHeaderCrcs && Crc32(start + 12, 20) != Le32(start + 8)) Bad("start header CRC");
  uint64_t nextOffset = Le64(start + 12), nextSize = Le64(start + 20);
  uint32_t nextCrc = Le32(start + 28);
  Database db;
  // A zero size means no header and an empty Database.
  if (nextSize == 0) return db;  // an archive without entries
  uint64_t headerPos = CheckedAdd(32, nextOffset);
  // Comparing against Size() - headerPos keeps the check from overflowing.
  if (headerPos > in.Size() || nextSize > in.Size() - headerPos)
    Fail(ErrorKind::kNotArchive, "The archive is truncated");
  // The limit is checked before the header buffer is allocated.
  if (nextSize > limits.maxHeaderSize) Fail(ErrorKind::kLimit, "The archive header is too large");
  std::vector<uint8_t> header(static_cast<size_t>(nextSize));
  ReadExactAt(in, headerPos, header.data(), header.size());
  if (kCheckHeaderCrcs && Crc32(header.data(), header.size()) != nextCrc) Bad("header CRC");

  // Each pass either parses a plain header or decodes one encoded level into header and parses
  // that again.
  for (int level = 0;; ++level) {
    HeaderReader r(header.data(), header.size());
    uint64_t type = r.Number();
    if (type == kHeader) {
      ReadHeader(r, db);
      return db;
    }
    if (type != kEncodedHeader || level == kMaxHeaderNesting) Bad("header type");
    StreamsInfo s = ReadStreamsInfo(r);
    if (s.folders.size() != 1) Bad("packed header");
    const Folder& f = s.folders[0];
    // The limit is checked before anything is read, as with the outer header.
    if (f.UnpackSize() > limits.maxHeaderSize) Fail(ErrorKind::kLimit, "The archive header is too large");
    std::vector<uint64_t> offsets;
    uint64_t at = CheckedAdd(32, s.packPos);
    for (uint64_t size : s.packSizes) {
      offsets.push_back(at);
      at = CheckedAdd(at, size);
    }
    bool encrypted = f.IsEncrypted();
    // Once any level is encrypted, headerEncrypted stays set.
    db.headerEncrypted = db.headerEncrypted || encrypted;
    std::vector<uint8_t> unpacked;
    try {
      // The opener gets pointers to this folder's part of offsets and packSizes.
      SourcePtr source = openFolder(f, offsets.data() + f.firstPackStream, s.packSizes.data() + f.firstPackStream);
      // grown as the data arrives: the recorded size alone allocates nothing
      uint8_t chunk[1 << 14];
      while (unpacked.size() < f.UnpackSize()) {
        size_t n = source->Read(chunk, size_t(std::min<uint64_t>(sizeof chunk, f.UnpackSize() - unpacked.size())));
        // A source that ends before the recorded size is a damaged header.
        if (n == 0) Bad("packed header ends early");
        unpacked.insert(unpacked.end(), chunk, chunk + n);
      }
      if (kCheckHeaderCrcs && f.hasCrc && Crc32(unpacked.data(), unpacked.size()) != f.crc) Bad("packed header CRC");
      // a wrong key yields garbage; only a CRC-checked, well-formed header counts as read
      if (kCheckHeaderCrcs && encrypted && !f.hasCrc) Bad("packed header without CRC");
    } catch (const ArchiveError& e) {
      // With encryption, damaged or malformed data is reported as kWrongPassword, since a wrong
      // key looks the same; the Bad calls above are caught here too. Other kinds are rethrown
      // unchanged.
      if (encrypted && (e.kind() == ErrorKind::kCorrupt || e.kind() == ErrorKind::kNotArchive))
        Fail(ErrorKind::kWrongPassword, "Wrong password, or the archive header is damaged");
      if (e.kind() == ErrorKind::kCorrupt) Bad("packed header");
      throw;
    }
    header = std::move(unpacked);
  }
}

}  // namespace vornik::sevenzip
