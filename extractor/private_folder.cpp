/*
 * Makes and cleans up the extractor's temporary folder for one run. TempRoot gives the parent
 * folder. RemoveStaleFolders deletes folders left by earlier runs, recognising a live run by a
 * lock file it cannot delete. PrivateFolder::Create makes a randomly named folder that only the
 * current user may use, then opens its lock file without sharing so other runs leave it alone.
 * Remove lets the lock go and deletes the folder with DeleteTree, retrying while files are still
 * in use.
 */
#include "extractor/private_folder.h"

#include <windows.h>
// after windows.h, which they need
#include <ntsecapi.h>
#include <sddl.h>

#include <cstdint>
#include <vector>

namespace vornik::extractor {

namespace {

// FILETIME counts 100-nanosecond ticks: 60 s × 10,000,000 gives 600,000,000 ticks per minute.
constexpr uint64_t kMinuteIn100ns = 60ull * 10000000ull;

// Joins the two 32-bit halves into one number, so creation times can be compared with plain
// arithmetic.
uint64_t FileTimeValue(const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; }

std::wstring RandomName() {
  uint8_t bytes[12] = {};
  if (!RtlGenRandom(bytes, sizeof bytes)) {
    // no system random source: the time and the process make the name unique, if guessable
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const uint64_t mix = uint64_t(now.QuadPart) ^ (uint64_t(GetCurrentProcessId()) << 40);
    // The 8-byte mix repeats through the 12 bytes: with i % 8, bytes 8 to 11 copy bytes 0 to 3.
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(mix >> (8 * (i % 8)));
  }
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = kFolderPrefix;
  // Each byte becomes two lowercase hex digits, so the name is the prefix plus 24 characters; for
  // example, byte 0x3c adds "3c".
  for (uint8_t b : bytes) {
    name += kDigits[b >> 4];
    name += kDigits[b & 15];
  }
  return name;
}

// "D:P(A;OICI;FA;;;<the user's SID>)": full access for the current user, inherited by
// everything inside, nothing inherited from the temporary folder.
std::wstring UserOnlyDescriptor() {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::wstring();
  DWORD size = 0;
  // This first call only asks for the size, and the buffer below is never empty even when no size
  // comes back.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<uint8_t> buffer(size ? size : 1);
  if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return std::wstring();
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return std::wstring();
  std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  return sddl;
}

}  // namespace

std::wstring TempRoot() {
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // n counts characters without the terminator. A larger result is the room the path would need,
  // so it is treated as having no root.
  if (n == 0 || n > MAX_PATH + 1) return std::wstring();
  std::wstring root(buffer, n);
  if (root.back() != L'\\') root += L'\\';
  return root;
}

void DeleteTree(const std::wstring& folder) {
  std::wstring base = folder;
  // A trailing backslash is dropped so the paths built below never have a doubled separator.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  WIN32_FIND_DATAW found;
  UniqueFind find(FindFirstFileW((base + L"\\*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring path = base + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        DeleteTree(path);
      } else {
        // Clearing the read-only attribute lets DeleteFileW remove the file.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find.get(), &found));
  }
  // The search handle is closed before the folder itself is removed, so the search no longer holds
  // the folder open.
  find.reset();
  SetFileAttributesW(base.c_str(), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(base.c_str());
}

void RemoveStaleFolders(const std::wstring& root) {
  WIN32_FIND_DATAW found;
  UniqueFind find(FindFirstFileW((root + kFolderPrefix + L"*").c_str(), &found));
  if (!find) return;
  FILETIME nowTime;
  GetSystemTimeAsFileTime(&nowTime);
  const uint64_t now = FileTimeValue(nowTime);
  // Folders are collected first and deleted only after the search ends, so the listing does not
  // change while it is being read.
  std::vector<std::wstring> stale;
  do {
    // Reparse points are skipped, so a link whose name matches a run folder is never followed into
    // its target.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::wstring folder = root + found.cFileName;
    const std::wstring lock = folder + L"\\" + kLockName;
    if (GetFileAttributesW(lock.c_str()) != INVALID_FILE_ATTRIBUTES) {
      // a running extractor holds its lock open without sharing: deleting it fails
      if (DeleteFileW(lock.c_str())) stale.push_back(folder);
    } else if (now > FileTimeValue(found.ftCreationTime) + kMinuteIn100ns) {
      stale.push_back(folder);
    }
  } while (FindNextFileW(find.get(), &found));
  for (const std::wstring& folder : stale) DeleteTree(folder);
}

bool PrivateFolder::Create(const std::wstring& root) {
  if (root.empty()) return false;
  const std::wstring sddl = UserOnlyDescriptor();
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // If the descriptor cannot be built, the folder is created with default security taken from the
  // root.
  if (!sddl.empty() &&
      !ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    descriptor = nullptr;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  bool made = false;
  // Up to 16 names are tried. Only a name clash (ERROR_ALREADY_EXISTS) leads to another try; any
  // other failure ends the loop at once.
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    const std::wstring path = root + RandomName();
    if (CreateDirectoryW(path.c_str(), descriptor ? &attributes : nullptr)) {
      path_ = path + L"\\";
      made = true;
    } else if (GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  // The error is read before LocalFree, so the caller sees the error from CreateDirectoryW.
  const DWORD error = GetLastError();
  if (descriptor) LocalFree(descriptor);
  if (!made) {
    SetLastError(error);
    return false;
  }
  // held without sharing until the run ends: another run cannot delete it meanwhile
  lock_.reset(
      CreateFileW((path_ + kLockName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A folder without a lock would look stale to another run, so it is deleted and Create fails
  // with the lock file's error.
  if (!lock_) {
    const DWORD lockError = GetLastError();
    DeleteTree(path_);
    path_.clear();
    SetLastError(lockError);
    return false;
  }
  return true;
}

void PrivateFolder::Remove() {
  if (path_.empty()) return;
  lock_.reset();
  // Up to 40 tries, 50 ms apart (about two seconds in all); the loop stops as soon as the folder
  // no longer exists.
  for (int attempt = 0; attempt < 40; ++attempt) {
    DeleteTree(path_);
    if (GetFileAttributesW(path_.c_str()) == INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  path_.clear();
}

}  // namespace vornik::extractor
