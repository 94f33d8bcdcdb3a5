// zel.lib: the archive library of the setup engine, a Windows DLL that lists and extracts
// 7z archives. Four exports, all __stdcall with ANSI texts:
//
//   OpenListArchive(archive, 0, passwordCallback, 0, 0, 0, password, &entries, &count)
//     Reads the archive's headers and returns a listing handle (0 on failure). `entries`
//     receives the first of `count` 48-byte listing entries, in archive order; they stay
//     valid until CloseListArchive(handle). An archive with encrypted data is only listed
//     when the password decodes it: a missing or wrong password fails with 1003.
//   CloseListArchive(handle)
//     Frees the listing. Unknown or already closed handles are ignored.
//   ExtractArchive(archive, withPaths, targetFolder, fileList, mode, password,
//                  passwordCallback, progressCallback, fileDoneCallback, overwriteCallback)
//     Extracts the entries named by `fileList` into `targetFolder` (created when missing);
//     non-zero on success. Streams: no file and no archive is held in memory. Decodes on
//     one thread per core where the archive has independent parts (folders, BZip2 blocks,
//     LZMA2 dictionary resets); the callbacks are only ever called on the caller's thread.
//   GetLastArchiveError()
//     The error code of the last failed call (1001 to 1010 below); 0 before any failure.
//
// Passwords: a non-empty `password` text is used as it is; otherwise, when the archive
// needs one, `passwordCallback` (when given) is asked once per call with a buffer of
// kZelPasswordBufferSize bytes and answers 1 after writing a NUL-terminated password
// (at most kZelPasswordBufferSize - 1 bytes), or 0 for none.
//
// withPaths: 1 recreates the archive's folders below the target folder; 0 puts every file
// directly into it (folders are not created).
// mode: 0 gives extracted files and folders the archive's attributes (read-only, hidden,
// system, archive) and times; 1 leaves them with normal attributes and the time of
// extraction.
// fileList: NULL or an empty list extracts every entry. A name selects the entry of that
// path and everything below it (letter case of A to Z ignored, '/' and '\' alike); '*' and
// '?' are wildcards over the whole path. A name without wildcards that selects nothing
// fails with 1010.
// Before anything is written, every selected path is checked: an entry that is absolute,
// has a drive letter, climbs out with "..", names an alternate data stream or a device
// fails the call with 1007 and nothing is extracted.
//
// Callbacks (NULL for none):
//   progressCallback(fileName, done, total): before each file and after each chunk written;
//     done and total are bytes over all selected entries. 0 stops the extraction (1006).
//   fileDoneCallback(filesDone, filesTotal): after each extracted entry. 0 stops (1006).
//   overwriteCallback(existingPath, existingSizeLow, existingSizeHigh, existingTimeLow,
//     existingTimeHigh, archivedName, newSizeLow, newSizeHigh, newTimeLow, newTimeHigh):
//     asked when a file to be extracted exists already (times are FILETIME halves).
//     Answers: 4 overwrite, 3 overwrite this and all later ones, 1 keep the existing file,
//     2 keep this and all later ones, 0 stop (1006); other answers keep the file. Without
//     a callback existing files are overwritten.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

extern "C" {

// A listing entry: 48 bytes, pointer first.
struct ZelListEntry {
  const char* path;  //  0: path inside the archive, ANSI, folders separated by '\'
#ifndef _WIN64
  uint32_t pointerPad;
#endif
  uint64_t size;        //  8: unpacked size
  uint64_t packedSize;  // 16: packed size of the entry's block, given on its first entry
  uint32_t crc;         // 24: CRC-32 of the data, when kZelEntryHasCrc
  uint32_t flags;       // 28: kZelEntry... bits
  FILETIME modified;    // 32: last-write time, zero when the archive has none
  uint32_t attributes;  // 40: Windows attributes (FILE_ATTRIBUTE_DIRECTORY for folders)
  uint32_t index;       // 44: the entry's index in the archive
};

constexpr uint32_t kZelEntryFolder = 1;
constexpr uint32_t kZelEntryEncrypted = 2;
constexpr uint32_t kZelEntryHasCrc = 4;

// The names to extract: an array of `count` pointers to NUL-terminated ANSI paths.
struct ZelFileList {
  char** names;
  int32_t count;
};

enum : int32_t {
  kZelErrorNotFound = 1001,       // the archive file was not found
  kZelErrorIllegalPath = 1002,    // wildcards in the archive path; an empty, absolute, drive or ".." name in the list
  kZelErrorCannotOpen = 1003,     // not a 7z archive, damaged headers, unsupported method, missing or wrong password
  kZelErrorDamaged = 1004,        // damaged or truncated data, CRC mismatch, read failure
  kZelErrorWrite = 1005,          // a file or folder of the target folder cannot be created or written
  kZelErrorCancelled = 1006,      // a callback answered 0
  kZelErrorUnsafeEntry = 1007,    // an entry path would leave the target folder; nothing was written
  kZelErrorOutOfMemory = 1008,    // the archive needs more memory than there is (dictionary size)
  kZelErrorBadArguments = 1009,   // NULL where a text or list is needed, negative counts
  kZelErrorNameNotFound = 1010,   // a name of the list is not in the archive
};

constexpr size_t kZelPasswordBufferSize = 512;

typedef int(WINAPI* ZelPasswordCallback)(char* buffer);
typedef int(WINAPI* ZelProgressCallback)(const char* fileName, uint64_t done, uint64_t total);
typedef int(WINAPI* ZelFileDoneCallback)(int32_t filesDone, int32_t filesTotal);
typedef int(WINAPI* ZelOverwriteCallback)(const char* existingPath, uint32_t existingSizeLow,
                                          uint32_t existingSizeHigh, uint32_t existingTimeLow,
                                          uint32_t existingTimeHigh, const char* archivedName, uint32_t newSizeLow,
                                          uint32_t newSizeHigh, uint32_t newTimeLow, uint32_t newTimeHigh);

enum : int { kZelOverwriteStop = 0, kZelOverwriteKeep = 1, kZelOverwriteKeepAll = 2, kZelOverwriteAll = 3,
             kZelOverwrite = 4 };

typedef void*(WINAPI* ZelOpenListArchive)(const char* archive, int32_t reserved1, ZelPasswordCallback passwordCallback,
                                          int32_t reserved2, int32_t reserved3, int32_t reserved4,
                                          const char* password, ZelListEntry** entries, int32_t* count);
typedef void(WINAPI* ZelCloseListArchive)(void* handle);
typedef int32_t(WINAPI* ZelExtractArchive)(const char* archive, int32_t withPaths, const char* targetFolder,
                                           const ZelFileList* fileList, BYTE mode, const char* password,
                                           ZelPasswordCallback passwordCallback, ZelProgressCallback progress,
                                           ZelFileDoneCallback fileDone, ZelOverwriteCallback overwrite);
typedef int32_t(WINAPI* ZelGetLastArchiveError)();

}  // extern "C"

static_assert(sizeof(ZelListEntry) == 48, "the listing entry is 48 bytes");
static_assert(offsetof(ZelListEntry, size) == 8 && offsetof(ZelListEntry, packedSize) == 16 &&
                  offsetof(ZelListEntry, modified) == 32 && offsetof(ZelListEntry, attributes) == 40,
              "listing entry layout");
