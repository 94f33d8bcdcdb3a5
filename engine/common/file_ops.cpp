#include "engine/common/file_ops.h"

#include <windows.h>

#include "engine/common/handles.h"
#include "formats/text.h"

namespace vornik {

bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool ForceDirectories(const std::string& path) {
  std::string dir = ExcludeTrailingBackslash(path);
  if (dir.empty()) return false;
  if (FolderExists(dir)) return true;
  std::string parent = ExtractFileDir(dir);
  // stop at a drive root or a name without a parent
  if (!parent.empty() && parent != dir && !(parent.size() <= 3 && parent.find(':') != std::string::npos)) {
    if (!ForceDirectories(parent)) return false;
  }
  return CreateDirectoryA(dir.c_str(), nullptr) || FolderExists(dir);
}

void DeleteFolderContents(const std::string& folder) {
  std::string dir = ExcludeTrailingBackslash(folder);
  WIN32_FIND_DATAA fd;
  UniqueFind find(FindFirstFileA((dir + "\\*").c_str(), &fd));
  if (!find) return;
  do {
    std::string name = fd.cFileName;
    if (name == "." || name == "..") continue;
    std::string full = dir + "\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // a junction or folder link is removed, never followed into what it points at
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteFolderContents(full);
      RemoveDirectoryA(full.c_str());
    } else {
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(full.c_str());
    }
  } while (FindNextFileA(find.get(), &fd));
}

void DeleteFolderTree(const std::string& folder) {
  for (int pass = 0; pass < 3; ++pass) DeleteFolderContents(folder);
  RemoveDirectoryA(ExcludeTrailingBackslash(folder).c_str());
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
  return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

}  // namespace vornik
