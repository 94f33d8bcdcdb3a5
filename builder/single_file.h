// The single-file setup (zelbuild --single-file OUT.exe): the extractor zelextract followed by a
// 7z archive of the whole setup folder, LZMA2 in independently compressed blocks of a fixed
// size (each block is one unit of work for the compressing and the decoding threads; the
// bytes do not depend on how many threads there were).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "builder/progress.h"

namespace vornik {

// The program the extractor starts from its folder; the setup folder's program is packed
// under this name.
inline constexpr char kSingleFileSetupName[] = "setup";

struct SingleFileOptions {
  std::string extractorPath;                          // zelextract.exe
  uint32_t blockSize = 1u << 26;                      // input bytes per LZMA2 block (also the dictionary)
  unsigned threads = 2;                               // blocks compressed at once
  int level = 9;                                      // LZMA level
  int64_t buildTime = 0;                              // seconds since 1970: the archive's times, the time stamp
  std::string executionLevel;                         // written into the extractor's manifest; empty: as it is
  std::function<void(const std::string& path)> sign;  // signs the written program; null: unsigned
  BuildProgress* progress = nullptr;
};

// The setup folder's files as the archive holds them, in a fixed order: relative paths with
// '/', folders before what they hold, byte order of the paths. zelbuild's own record of the
// folder is left out.
std::vector<std::string> SingleFileEntries(const std::string& setupFolder);

// Writes `outFile` (replacing it only once it is complete). Throws std::runtime_error.
void WriteSingleFile(const std::string& setupFolder, const std::string& outFile, const SingleFileOptions& options);

}  // namespace vornik
