// Writer of 7z archives for the builder: LZMA (or LZMA2 in independent blocks), with the x86
// branch filter (BCJ) for executables, solid by default. File contents are read while the
// archive is written, a chunk at a time: no file is held in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornik::sevenzip {

struct WriteItem {
  std::string path;                 // inside the archive, UTF-8; folders separated by '/' or '\'
  bool isFolder = false;
  std::string sourceFile;           // a file on disk whose content is stored ...
  std::optional<std::string> data;  // ... or the content itself (takes precedence)
  uint32_t attributes = 0;          // Windows attributes; the folder bit is added for folders
  std::optional<uint64_t> modified; // last-write time as a Windows FILETIME
};

struct WriteOptions {
  int level = 5;                  // LZMA level, 0 to 9
  uint32_t dictionarySize = 0;    // 0: by level; always reduced to the data's size
  bool filterExecutables = true;  // BCJ for .exe, .dll, .sys, .ocx, .cpl, .scr, .drv, .ax, .efi
  bool solid = true;              // one folder for all files (plus one for executables)
  bool compressHeader = true;     // the header packed with LZMA, as 7-Zip does
  std::string password;           // UTF-8; not empty: the file data AES-256 encrypted (7zAES,
                                  // 2^19 key rounds), the names and the header stay readable
  // Not 0: the data as LZMA2 in independently compressed blocks of this many bytes (each its
  // own dictionary), `threads` blocks compressed at once; the bytes written do not depend on
  // `threads`. Not with a password.
  uint32_t lzma2BlockSize = 0;
  unsigned threads = 1;
  // told of the work as it is read: files finished and bytes read since the last call
  std::function<void(uint64_t files, uint64_t bytes)> progress;
};

// Writes the archive (replacing the file). ArchiveError: kUnsafePath for a path that would
// leave the extraction folder (absolute, drive, "..", stream, device), kReadFailed for a
// source that cannot be read, kWriteFailed when the archive cannot be written.
void WriteArchive(const std::string& archivePath, const std::vector<WriteItem>& items,
                  const WriteOptions& options = {});

// Seconds since 1970 as a FILETIME.
uint64_t FileTimeFromUnixSeconds(int64_t seconds);

}  // namespace vornik::sevenzip
