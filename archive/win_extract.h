// Extraction into a folder with the Win32 file functions: wide paths (long ones too),
// overwrite answers, attributes and times, and the engine's callbacks.
#pragma once

#include <string>
#include <vector>

#include "archive/zel_archive.h"
#include "formats/sevenzip/reader.h"

namespace vornik {

struct ExtractRequest {
  std::wstring targetFolder;  // absolute, no trailing backslash
  bool withPaths = true;
  bool restoreAttributes = true;  // attributes and times from the archive
  ZelProgressCallback progress = nullptr;
  ZelFileDoneCallback fileDone = nullptr;
  ZelOverwriteCallback overwrite = nullptr;
};

// Checks every selected path (ArchiveError kUnsafePath before anything is written), then
// extracts. ArchiveError kWriteFailed, kCancelled, or the reader's errors.
void ExtractEntries(sevenzip::Reader& reader, const std::vector<bool>& selected, const ExtractRequest& request);

// The ANSI path of an entry, folders separated by '\'.
std::string AnsiEntryPath(const sevenzip::Entry& entry);

}  // namespace vornik
