/*
 * Refuses, at build time, 7z archives the reader cannot open or whose methods it does not support.
 * It also refuses archives whose decoders would need more memory than the reader's decode limit.
 * CheckArchivesIn finds archives by their first six bytes and hands each to CheckArchiveReadable.
 * That function opens the archive without a password, checks its methods, then walks each folder's
 * coders, comparing DecoderMemory with the limit.
 */
#include "builder/archive_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

bool StartsWithSignature(const fs::path& path) {
  static const unsigned char kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
  // A file shorter than six bytes fails the fread check and counts as no archive.
  unsigned char head[6] = {};
  sevenzip::UniqueStdFile f(std::fopen(path.string().c_str(), "rb"));
  return f && std::fread(head, 1, sizeof head, f.get()) == sizeof head && std::memcmp(head, kSignature, 6) == 0;
}

// The memory a coder's decoder takes: LZMA's window (no larger than what it decodes) or
// PPMd's model.
uint64_t DecoderMemory(const sevenzip::Coder& c, uint64_t outSize) {
  const auto& p = c.props;
  if (c.methodId == sevenzip::kMethodLzma2 && p.size() == 1 && p[0] <= 40) {
    // The dictionary comes from one property byte: 18 gives 2 << 20 (2 MiB) and 19 gives 3 << 20
    // (3 MiB), while 40 takes 0xFFFFFFFF.
    uint64_t dictionary = p[0] == 40 ? 0xFFFFFFFFull : uint64_t(2 | (p[0] & 1)) << (p[0] / 2 + 11);
    return std::min(dictionary, outSize);
  }
  if ((c.methodId == sevenzip::kMethodLzma || c.methodId == sevenzip::kMethodPpmd) && p.size() >= 5) {
    // Bytes 1 to 4 hold a little-endian 32-bit size. LZMA's window is capped by the output size;
    // PPMd's model is not.
    uint64_t size = p[1] | uint32_t(p[2]) << 8 | uint32_t(p[3]) << 16 | uint64_t(p[4]) << 24;
    return c.methodId == sevenzip::kMethodLzma ? std::min(size, outSize) : size;
  }
  // Other methods are not counted against the limit.
  return 0;
}

}  // namespace

void CheckArchiveReadable(const std::string& path) {
  using sevenzip::ErrorKind;
  try {
    sevenzip::FileInStream in(path);
    sevenzip::Reader reader(in);  // no password: encrypted data is checked by its methods alone
    reader.CheckMethods();
    const uint64_t limit = sevenzip::DecodeLimits().maxDictionary;
    // `out` is the index in unpackSizes of coder k's first output; it advances by each coder's
    // output count.
    for (const sevenzip::Folder& f : reader.GetDatabase().folders)
      for (size_t k = 0, out = 0; k < f.coders.size(); out += f.coders[k++].numOutStreams)
        if (out < f.unpackSizes.size() && DecoderMemory(f.coders[k], f.unpackSizes[out]) > limit)
          throw std::runtime_error("the archive \"" + fs::path(path).generic_string() +
                                   "\" needs more memory to decode than the setup's archive library allows (" +
                                   std::to_string(limit >> 20) + " MB)");
  } catch (const sevenzip::ArchiveError& e) {
    // Any other reader error is rethrown as a message naming the archive.
    if (e.kind() == ErrorKind::kWrongPassword) return;  // encrypted headers: nothing to look into
    throw std::runtime_error("the archive \"" + fs::path(path).generic_string() +
                             "\" cannot be read by the setup's archive library: " + e.what());
  }
}

void CheckArchivesIn(const std::string& folder) {
  std::error_code ec;
  // An error opening or advancing the walk ends it quietly, so a missing folder checks nothing.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_regular_file() && StartsWithSignature(it->path())) CheckArchiveReadable(it->path().string());
}

}  // namespace vornik
