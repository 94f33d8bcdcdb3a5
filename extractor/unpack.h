// The archive the extractor carries after its own image (and before a certificate table,
// when the program is signed), unpacked into a folder. Every file's CRC is checked as it is
// written; a damaged or truncated archive and a failed write (a full disk) end the unpacking
// with a message, and the caller removes what was written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vornik::extractor {

class UnpackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Told of the bytes written so far and of all the bytes to write.
using UnpackProgress = std::function<void(uint64_t done, uint64_t total)>;

// Unpacks the archive appended to `program` into `folder` (trailing backslash). Throws
// UnpackError with a sentence for the user.
void UnpackAppendedArchive(const std::wstring& program, const std::wstring& folder, const UnpackProgress& progress);

}  // namespace vornik::extractor
