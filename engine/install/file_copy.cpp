#include "engine/install/file_copy.h"

#include <memory>

#include "engine/common/handles.h"

namespace vornik {

namespace {

DWORD LastErrorOr(DWORD fallback) {
  DWORD e = GetLastError();
  return e ? e : fallback;
}

}  // namespace

DWORD CopyFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress) {
  UniqueFile in(CreateFileA(source.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
  if (!in) return LastErrorOr(ERROR_FILE_NOT_FOUND);
  // the times from the handle and the attributes by name: GetFileInformationByHandle also
  // asks for the volume's serial number, which under Wine is a round trip to the mount
  // manager per file and cost more than the copy of a small file
  FILETIME created{}, accessed{}, modified{};
  if (!GetFileTime(in.get(), &created, &accessed, &modified)) return LastErrorOr(ERROR_READ_FAULT);
  const DWORD sourceAttributes = GetFileAttributesA(source.c_str());
  if (sourceAttributes == INVALID_FILE_ATTRIBUTES) return LastErrorOr(ERROR_READ_FAULT);
  auto create = [&] {
    return UniqueFile(
        CreateFileA(dest.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  UniqueFile out = create();
  if (!out && GetLastError() == ERROR_ACCESS_DENIED) {
    // a read-only, hidden or system target refuses to be replaced
    DWORD old = GetFileAttributesA(dest.c_str());
    if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY) &&
        (old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))) {
      SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
      out = create();
    }
  }
  if (!out) return LastErrorOr(ERROR_ACCESS_DENIED);
  DWORD error = 0;
  // one buffer per thread, reused: a fresh megabyte for every file costs more than its copy
  thread_local std::unique_ptr<char[]> buffer(new char[kCopyChunk]);
  while (error == 0) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.get(), kCopyChunk, &got, nullptr)) {
      error = LastErrorOr(ERROR_READ_FAULT);
      break;
    }
    if (got == 0) break;
    for (DWORD done = 0; done < got && error == 0;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.get() + done, got - done, &written, nullptr) || written == 0)
        error = LastErrorOr(ERROR_WRITE_FAULT);
      done += written;
    }
    if (error == 0 && progress && !progress(got)) error = ERROR_REQUEST_ABORTED;
  }
  if (error == 0) SetFileTime(out.get(), &created, &accessed, &modified);
  out.reset();
  if (error != 0) {
    DeleteFileA(dest.c_str());
    return error;
  }
  const DWORD kept = sourceAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  if (kept) SetFileAttributesA(dest.c_str(), kept | (sourceAttributes & FILE_ATTRIBUTE_ARCHIVE));
  return 0;
}

DWORD MoveFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress) {
  if (MoveFileExA(source.c_str(), dest.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    if (progress) {
      WIN32_FILE_ATTRIBUTE_DATA a{};
      if (GetFileAttributesExA(dest.c_str(), GetFileExInfoStandard, &a))
        progress((uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow);
    }
    return 0;
  }
  DWORD e = GetLastError();
  if (e != ERROR_NOT_SAME_DEVICE) return e ? e : ERROR_ACCESS_DENIED;
  DWORD copied = CopyFileChunked(source, dest, progress);
  if (copied != 0) return copied;
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!DeleteFileA(source.c_str())) return LastErrorOr(ERROR_ACCESS_DENIED);
  return 0;
}

}  // namespace vornik
