// The copy step of the native installation: one chunked copy on every system, which reports
// the bytes it writes, stops when asked, and keeps what the system's copy keeps (the times
// and attributes of the source). The file is never read into memory whole.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace vornik {

// Called after every chunk with the bytes written since the previous call; false cancels.
using CopyProgress = std::function<bool(uint64_t bytes)>;

// The chunk size in bytes.
constexpr DWORD kCopyChunk = 1u << 20;

// Copies source to dest (replacing it). 0 or a system error code (ERROR_REQUEST_ABORTED
// when the progress callback cancelled); a failed copy leaves no partial dest behind.
DWORD CopyFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress);
// Moves source to dest (replacing it): a rename on the same volume, otherwise a copy and
// the source deleted.
DWORD MoveFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress);

}  // namespace vornik
