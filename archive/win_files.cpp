/*
 * Win32 helpers for the archive library: conversions between ANSI, wide and UTF-16 text, absolute
 * and long-path forms, recursive folder creation, and an input stream over the archive file.
 * Win32FileInStream maps every read offset onto a window of the file that its constructor sets. As
 * a result, an archive appended to a Windows program is read as if it began at offset zero.
 */
#include "archive/win_files.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "formats/pe_image.h"
#include "formats/sevenzip/error.h"

namespace vornik {

std::wstring WideFromAnsi(std::string_view ansi) {
  if (ansi.empty()) return {};
  // The first call measures the result; the second converts into a buffer of that size.
  int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), w.data(), n);
  return w;
}

// Copies the code units one by one; on Windows wchar_t is 16 bits, so they stay unchanged.
std::wstring WideFromUtf16(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

std::string AnsiFromWide(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), int(wide.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  // The first call returned the size including the NUL; the second returns the length without it.
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  // keep "C:\" whole; other folders lose their trailing backslash
  while (full.size() > 3 && full.back() == L'\\') full.pop_back();
  return full;
}

std::wstring LongPath(const std::wstring& full) {
  // Shorter paths and paths already prefixed pass unchanged; MAX_PATH - 12 is the folder-creation
  // limit. A share path "\\srv\s\x" becomes "\\?\UNC\srv\s\x".
  if (full.size() < MAX_PATH - 12 || full.compare(0, 4, L"\\\\?\\") == 0) return full;
  if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool CreateFolders(const std::wstring& full, std::vector<std::wstring>* created) {
  DWORD attributes = GetFileAttributesW(LongPath(full).c_str());
  // An existing path succeeds only when it is a folder; a file at that path fails.
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  size_t cut = full.find_last_of(L'\\');
  // Parents come first, and cut > 2 stops at a drive root. For "C:\a\b" the recursion reaches
  // "C:\a" and creates it before "C:\a\b".
  if (cut != std::wstring::npos && cut > 2 && !CreateFolders(full.substr(0, cut), created)) return false;
  if (CreateDirectoryW(LongPath(full).c_str(), nullptr)) {
    if (created) created->push_back(full);
    return true;
  }
  // Creation failed, but another process may have made the folder in the meantime.
  attributes = GetFileAttributesW(LongPath(full).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Win32FileInStream::Win32FileInStream(const std::wstring& path)
    : file_(CreateFileW(LongPath(FullPath(path)).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)) {
  LARGE_INTEGER size;
  // The file is opened with full sharing, so other readers and writers are not blocked.
  if (!file_ || !GetFileSizeEx(file_.get(), &size))
    sevenzip::Fail(sevenzip::ErrorKind::kReadFailed, "Cannot open the archive");
  size_ = uint64_t(size.QuadPart);
  // At most 64 KiB of the file's start is read to look for a program header.
  std::string headers(size_t(std::min<uint64_t>(size_, 65536)), '\0');
  headers.resize(ReadAt(0, headers.data(), headers.size()));
  // Not a program: the stream stays the whole file.
  if (headers.rfind("MZ", 0) != 0) return;
  const std::optional<uint64_t> imageEnd = PeImageEnd(headers);
  static const char kSignature[6] = {'7', 'z', '\xBC', '\xAF', '\x27', '\x1C'};
  char signature[sizeof kSignature] = {};
  // The archive must begin right where the image ends; otherwise the whole file is read.
  if (!imageEnd || ReadAt(*imageEnd, signature, sizeof signature) != sizeof signature ||
      !std::equal(signature, signature + sizeof signature, kSignature))
    return;
  const uint64_t end = PeAppendedDataEnd(headers, size_);
  // An empty span leaves the whole file as the stream.
  if (end <= *imageEnd) return;
  start_ = *imageEnd;
  size_ = end - start_;
}

size_t Win32FileInStream::ReadAt(uint64_t offset, void* buf, size_t size) {
  // Offsets are relative to start_. A read past size_ returns zero bytes, and a longer read is
  // clamped to size_.
  if (offset >= size_) return 0;
  size = size_t(std::min<uint64_t>(size, size_ - offset));
  LARGE_INTEGER at;
  at.QuadPart = LONGLONG(start_ + offset);
  if (!SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN))
    sevenzip::Fail(sevenzip::ErrorKind::kReadFailed, "Cannot read the archive");
  size_t done = 0;
  while (done < size) {
    DWORD want = DWORD(std::min<size_t>(size - done, 1u << 30)), got = 0;
    if (!ReadFile(file_.get(), static_cast<char*>(buf) + done, want, &got, nullptr))
      sevenzip::Fail(sevenzip::ErrorKind::kReadFailed, "Cannot read the archive");
    // End of file gives a short count.
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace vornik
