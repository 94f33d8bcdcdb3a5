// Extraction of a 7z archive into a folder through the C++ library (the native tools and
// tests; the Windows archive library has its own, with attributes and overwrite answers).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/sevenzip/reader.h"

namespace vornik::sevenzip {

struct FolderExtractOptions {
  bool restoreTimes = true;  // last-write times from the archive
  // After each written chunk: the entry's name, bytes done and bytes in total over all
  // selected entries. Answering false stops with ArchiveError kCancelled.
  std::function<bool(const std::string& name, uint64_t done, uint64_t total)> progress;
};

// Extracts the selected entries (every entry when `selected` is empty) below `folder`
// (created when missing). Every selected path is checked before anything is written:
// ArchiveError kUnsafePath names the first one that would leave the folder.
void ExtractToFolder(Reader& reader, const std::string& folder, const std::vector<bool>& selected,
                     const FolderExtractOptions& options = {});

// Checks the selected entries' paths (kUnsafePath) and returns their parts, by entry.
std::vector<std::vector<std::u16string>> CheckedEntryPaths(const Reader& reader, const std::vector<bool>& selected);

}  // namespace vornik::sevenzip
