// The copy step of the native installation: one chunked copy on every system, which reports
// the bytes it writes, stops when asked, checks what it read against the checksum the setup
// recorded, and keeps what the system's copy keeps (the times and attributes of the source).
// The file is never read into memory whole. A file goes into its place whole or not at all:
// it is written under a temporary name beside its target, and one rename puts it there.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "formats/text.h"

namespace vornik {

// Called after every chunk with the bytes written since the previous call; false cancels.
using CopyProgress = std::function<bool(uint64_t bytes)>;

// The chunk size in bytes.
constexpr DWORD kCopyChunk = 1u << 20;

// What a copied file is checked against: nothing (a file of the target system), or, for a
// file of the setup's data folder, the CRC-32 of its record entry. A data file the record
// does not name counts as damaged.
struct CopyCheck {
  bool payload = false, recorded = false;
  uint32_t crc = 0;
};

// Copies source to dest (replacing it). 0 or a system error code (ERROR_REQUEST_ABORTED
// when the progress callback cancelled); a failed copy leaves no partial dest behind. With
// `expectedCrc`, the CRC-32 of the bytes read (no second read) must be that value: a source
// that differs is ERROR_CRC, and nothing is left at dest.
DWORD CopyFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress,
                      const uint32_t* expectedCrc = nullptr);

// The temporary name a file on its way to `target` is written under: in the target's
// folder, "~zel" and eight hexadecimal digits made from the target's path (letter case
// ignored); `attempt` > 0 gives further names for targets whose digits meet.
std::string TemporaryCopyName(const std::string& target, unsigned attempt = 0);

// Puts a complete file in the place of `target` with one rename, replacing what is there (a
// read-only, hidden or system target too). 0 or a system error code; `from` stays on failure.
DWORD RenameOverTarget(const std::string& from, const std::string& target);

// Makes the data of files just written durable with one flush of their volume, where the
// system allows it (an elevated process on a local volume). Elsewhere there is no flush of a
// whole volume, and files are not flushed one by one: a rename after a kill still leaves
// whole files; only a power loss may lose data the system had not yet written.
void FlushVolumesOf(const TextList& files);

}  // namespace vornik
