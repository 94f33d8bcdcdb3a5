// The headers of a 7z archive: packed streams, folders (chains of coders), and the entries
// with their names, sizes, CRCs, attributes and times.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/sevenzip/aes_coder.h"
#include "formats/sevenzip/coders.h"
#include "formats/sevenzip/streams.h"

namespace vornik::sevenzip {

// Method identifiers, as the archive stores them (big-endian bytes read as a number).
constexpr uint64_t kMethodCopy = 0x00;
constexpr uint64_t kMethodLzma = 0x030101;
constexpr uint64_t kMethodLzma2 = 0x21;
constexpr uint64_t kMethodBcj = 0x03030103;
constexpr uint64_t kMethodBcj2 = 0x0303011B;
constexpr uint64_t kMethodAes = 0x06F10701;
constexpr uint64_t kMethodDelta = 0x03;
constexpr uint64_t kMethodPpmd = 0x030401;
constexpr uint64_t kMethodDeflate = 0x040108;
constexpr uint64_t kMethodDeflate64 = 0x040109;
constexpr uint64_t kMethodBzip2 = 0x040202;
// the branch filters: 7-Zip writes the long ids, and the short ones for ARM64 and RISC-V
constexpr uint64_t kMethodPpc = 0x03030205;
constexpr uint64_t kMethodIa64 = 0x03030401;
constexpr uint64_t kMethodArm = 0x03030501;
constexpr uint64_t kMethodArmt = 0x03030701;
constexpr uint64_t kMethodSparc = 0x03030805;
constexpr uint64_t kMethodArm64 = 0x0A;
constexpr uint64_t kMethodRiscv = 0x0B;
constexpr uint64_t kMethodSwap2 = 0x020302;
constexpr uint64_t kMethodSwap4 = 0x020304;

constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
// set by Unix archivers: the high 16 bits hold the Unix mode
constexpr uint32_t kAttributeUnixExtension = 0x8000;

struct Coder {
  uint64_t methodId = 0;
  uint32_t numInStreams = 1;  // packed side
  uint32_t numOutStreams = 1;
  std::vector<uint8_t> props;
};

struct BindPair {
  uint32_t inIndex;   // an input of one coder ...
  uint32_t outIndex;  // ... fed by the output of another
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<BindPair> bindPairs;
  std::vector<uint32_t> packedStreams;  // inputs fed by the archive's packed streams, in order
  std::vector<uint64_t> unpackSizes;    // one per coder output
  bool hasCrc = false;
  uint32_t crc = 0;
  size_t firstPackStream = 0;
  uint32_t mainOutStream = 0;  // the output no coder takes: the folder's data
  uint64_t numUnpackStreams = 1;

  uint64_t UnpackSize() const { return unpackSizes[mainOutStream]; }
  bool IsEncrypted() const;
};

struct FileTime {
  bool defined = false;
  uint64_t value = 0;  // 100 ns units since 1601-01-01 UTC (a Windows FILETIME)
};

struct Entry {
  std::u16string name;  // as stored; folders separated by '/' or '\'
  bool hasStream = false;
  bool isDirectory = false;
  bool isAnti = false;  // a deletion marker of an update archive: nothing to extract
  uint64_t size = 0;
  bool hasCrc = false;
  uint32_t crc = 0;
  bool hasAttributes = false;
  uint32_t attributes = 0;
  FileTime created, accessed, modified;
  // where the data is: folder, offset inside the folder's output, and for the first entry
  // of a folder the folder's packed size (0 for the others, as 7-Zip lists them)
  uint32_t folder = 0;
  uint64_t folderOffset = 0;
  uint64_t packedSize = 0;
};

struct Database {
  std::vector<uint64_t> packOffsets;  // absolute, in the archive
  std::vector<uint64_t> packSizes;
  std::vector<Folder> folders;
  std::vector<Entry> entries;
  bool headerEncrypted = false;
};

// Opens the output of a folder (used for packed headers).
using FolderOpener = std::function<SourcePtr(const Folder&, const uint64_t* packOffsets, const uint64_t* packSizes)>;

// Reads and checks the signature header and the headers it points to. ArchiveError
// kNotArchive for anything that is not a well-formed 7z archive.
Database ReadDatabase(InStream& in, const DecodeLimits& limits, const FolderOpener& openFolder);

// Checks a folder's coder graph (stream counts, bindings); kNotArchive when malformed.
void ValidateFolder(Folder& folder);

}  // namespace vornik::sevenzip
