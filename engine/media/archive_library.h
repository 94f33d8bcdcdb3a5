// The engine's use of the archive library zel.lib (archive/zel_archive.h), loaded from the
// engine folder: listing and extraction with the engine's password, overwrite and progress
// callbacks, and the engine's error texts. Worker threads may call both functions; calls
// are taken one at a time (the library's callbacks carry no context, so the pending
// password, the overwrite answer and the progress function are process-wide).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "formats/text.h"

namespace vornik {

// The texts of listing failures by the library's error code.
extern const char* const kArchiveNotFoundText;        // 1001
extern const char* const kArchiveIllegalPathText;     // 1002
extern const char* const kArchiveCannotOpenText;      // 1003
extern const char* const kArchiveGeneralFailureText;  // any other code

// Extraction progress: the current file (its path inside the archive), bytes done and
// bytes in total over the whole extraction. Answering false stops the extraction.
using ExtractProgress = std::function<bool(const std::string& fileName, uint64_t done, uint64_t total)>;

// Lists the archive's paths in archive order. False with the error text on failure.
bool ListArchive(const std::string& archive, const std::string& password, TextList& names, std::string& errorText);

// Extracts `names` (every entry when null) below targetFolder. overwrite: the answer to
// "replace an existing file?"; modeFlag true restores the archive's attributes and times.
// A failure after a successful listing gives "#" and the library's error code.
bool ExtractArchiveFiles(const std::string& archive, const std::string& password, const std::string& targetFolder,
                         const ExtractProgress& progress, const TextList* names, bool overwrite, bool modeFlag,
                         std::string& errorText);

}  // namespace vornik
