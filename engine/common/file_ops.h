// File-system helpers of the engine (ANSI paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vornik {

bool FileExists(const std::string& path);  // a file, not a folder
bool FolderExists(const std::string& path);
// Creates a folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// A folder that ForceDirectories creates with the given security descriptor, in the create
// call itself (an elevated run's per-machine engine cache, whatever step makes it first).
// An empty folder name or a null descriptor: none. The descriptor must outlive the setting.
void SetProtectedFolder(const std::string& folder, const void* descriptor);
// Deletes a folder's contents recursively (a trailing backslash is dropped; sub-folders are
// emptied and removed, files get normal attributes and are deleted). Failures are ignored.
void DeleteFolderContents(const std::string& folder);
// Three passes of DeleteFolderContents, then the folder itself.
void DeleteFolderTree(const std::string& folder);
// Size of a file, or -1.
int64_t FileSize(const std::string& path);
// Reads a file in pieces, handing each to `piece`; false when it cannot be opened or read.
bool ReadFilePieces(const std::string& path, const std::function<void(const char*, size_t)>& piece);
// The CRC-32 of a file's bytes; false when it cannot be read.
bool FileCrc32(const std::string& path, uint32_t& crc);

}  // namespace vornik
