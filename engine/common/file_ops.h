// File-system helpers of the engine (ANSI paths).
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

bool FileExists(const std::string& path);    // a file, not a folder
bool FolderExists(const std::string& path);
// Creates a folder with all missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
// Deletes a folder's contents recursively (a trailing backslash is dropped; sub-folders are
// emptied and removed, files get normal attributes and are deleted). Failures are ignored.
void DeleteFolderContents(const std::string& folder);
// Three passes of DeleteFolderContents, then the folder itself.
void DeleteFolderTree(const std::string& folder);
// Size of a file, or -1.
int64_t FileSize(const std::string& path);

}  // namespace vornik
