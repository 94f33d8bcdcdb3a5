/*
 * Wraps Win32 ANSI file calls: existence tests, folder creation and removal, file size, and
 * chunked reading with a CRC-32 computed over it. ForceDirectories recurses to create missing
 * parents first. It applies the descriptor stored by SetProtectedFolder only when the folder it
 * creates matches the stored name, so SetProtectedFolder has to run before that folder is first
 * created. DeleteFolderTree repeats DeleteFolderContents before removing the root itself.
 * FileCrc32 chains the checksum across the pieces that ReadFilePieces hands out.
 */
#include "engine/common/file_ops.h"

#include <windows.h>

#include <vector>

#include "engine/common/handles.h"
#include "formats/sevenzip/crc32.h"
#include "formats/text.h"

namespace vornik {

// GetFileAttributesA returns INVALID_FILE_ATTRIBUTES for a missing or inaccessible path, so this
// test and FolderExists both report false then.
bool FileExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
struct ProtectedFolder {
  std::string folder;  // without a trailing backslash
  const void* descriptor = nullptr;
};
// Holds a single protected folder; each SetProtectedFolder call replaces the previous setting.
ProtectedFolder g_protected;
}  // namespace

void SetProtectedFolder(const std::string& folder, const void* descriptor) {
  // The name is stored without its trailing backslash because ForceDirectories strips it too, so
  // "C:\Cache\" and "C:\Cache" compare equal.
  g_protected = {ExcludeTrailingBackslash(folder), descriptor};
}

bool ForceDirectories(const std::string& path) {
  std::string dir = ExcludeTrailingBackslash(path);
  // An empty path, or one that becomes empty after stripping, cannot be created.
  if (dir.empty()) return false;
  if (FolderExists(dir)) return true;
  std::string parent = ExtractFileDir(dir);
  // stop at a drive root or a name without a parent
  if (!parent.empty() && parent != dir && !(parent.size() <= 3 && parent.find(':') != std::string::npos)) {
    // The recursion creates ancestors from the top down; a failure at any ancestor returns false
    // before this level is attempted.
    if (!ForceDirectories(parent)) return false;
  }
  // Built on every call but passed only for the protected folder (case-insensitive match); every
  // other folder gets default security from its parent.
  SECURITY_ATTRIBUTES attributes{sizeof attributes, const_cast<void*>(g_protected.descriptor), FALSE};
  const bool isProtected =
      g_protected.descriptor && !g_protected.folder.empty() && EqualsNoCase(dir, g_protected.folder);
  // CreateDirectoryA fails when the folder appeared in the meantime, for example created by
  // another process; the FolderExists recheck turns that case into success.
  return CreateDirectoryA(dir.c_str(), isProtected ? &attributes : nullptr) || FolderExists(dir);
}

void DeleteFolderContents(const std::string& folder) {
  std::string dir = ExcludeTrailingBackslash(folder);
  WIN32_FIND_DATAA fd;
  // UniqueFind closes the search handle on every exit path; an empty or missing folder returns at
  // once.
  UniqueFind find(FindFirstFileA((dir + "\\*").c_str(), &fd));
  if (!find) return;
  do {
    std::string name = fd.cFileName;
    // continue in a do-while still evaluates FindNextFileA, so the search advances past "." and
    // "..".
    if (name == "." || name == "..") continue;
    std::string full = dir + "\\" + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // a junction or folder link is removed, never followed into what it points at
      if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) DeleteFolderContents(full);
      // For a reparse point this removes the link itself, leaving its target's contents alone.
      RemoveDirectoryA(full.c_str());
    } else {
      // Attributes are reset first because DeleteFileA fails on read-only files.
      SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(full.c_str());
    }
  } while (FindNextFileA(find.get(), &fd));
}

void DeleteFolderTree(const std::string& folder) {
  // Later passes retry entries that failed earlier, such as a file that is briefly locked; any
  // failure stays silent.
  for (int pass = 0; pass < 3; ++pass) DeleteFolderContents(folder);
  RemoveDirectoryA(ExcludeTrailingBackslash(folder).c_str());
}

int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
  // Joins the two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301.
  return (int64_t(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool ReadFilePieces(const std::string& path, const std::function<void(const char*, size_t)>& piece) {
  UniqueFile in(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return false;
  // One 1 MiB buffer is reused for every piece, so a data pointer passed to the callback is only
  // valid during that call.
  constexpr DWORD kPiece = 1u << 20;
  std::vector<char> buffer(kPiece);
  for (;;) {
    DWORD got = 0;
    // A read error after some pieces have already been delivered still returns false, so the
    // callback may have seen only part of the file.
    if (!ReadFile(in.get(), buffer.data(), kPiece, &got, nullptr)) return false;
    if (got == 0) return true;
    piece(buffer.data(), got);
  }
}

bool FileCrc32(const std::string& path, uint32_t& crc) {
  // Starts at 0 and chains Crc32Update across pieces, so the result matches a single update over
  // all bytes; if reading fails, crc keeps the partial value.
  crc = 0;
  return ReadFilePieces(path, [&](const char* p, size_t n) { crc = sevenzip::Crc32Update(crc, p, n); });
}

}  // namespace vornik
