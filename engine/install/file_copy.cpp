#include "engine/install/file_copy.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "engine/common/handles.h"
#include "formats/sevenzip/crc32.h"

namespace vornik {

namespace {

DWORD LastErrorOr(DWORD fallback) {
  DWORD e = GetLastError();
  return e ? e : fallback;
}

}  // namespace

DWORD CopyFileChunked(const std::string& source, const std::string& dest, const CopyProgress& progress,
                      const uint32_t* expectedCrc) {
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
  uint32_t crc = 0;
  // one buffer per thread, reused: a fresh megabyte for every file costs more than its copy
  thread_local std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kCopyChunk);
  while (error == 0) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.get(), kCopyChunk, &got, nullptr)) {
      error = LastErrorOr(ERROR_READ_FAULT);
      break;
    }
    if (got == 0) break;
    if (expectedCrc) crc = sevenzip::Crc32Update(crc, buffer.get(), got);
    for (DWORD done = 0; done < got && error == 0;) {
      DWORD written = 0;
      if (!WriteFile(out.get(), buffer.get() + done, got - done, &written, nullptr) || written == 0)
        error = LastErrorOr(ERROR_WRITE_FAULT);
      done += written;
    }
    if (error == 0 && progress && !progress(got)) error = ERROR_REQUEST_ABORTED;
  }
  if (error == 0 && expectedCrc && crc != *expectedCrc) error = ERROR_CRC;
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

std::string TemporaryCopyName(const std::string& target, unsigned attempt) {
  const std::string key = ToUpperAZ(target) + (attempt ? "*" + std::to_string(attempt) : std::string());
  const uint32_t crc = sevenzip::Crc32(key.data(), key.size());
  char name[16];
  snprintf(name, sizeof name, "~zel%08x", static_cast<unsigned>(crc));
  return ExtractFilePath(target) + name;
}

DWORD RenameOverTarget(const std::string& from, const std::string& target) {
  if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  DWORD e = LastErrorOr(ERROR_ACCESS_DENIED);
  const DWORD old = GetFileAttributesA(target.c_str());
  // a read-only (hidden, system) file refuses to be replaced: its attributes go first, and
  // come back when the rename fails all the same
  if (e != ERROR_ACCESS_DENIED || old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY) ||
      !(old & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
    return e;
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (MoveFileExA(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  e = LastErrorOr(ERROR_ACCESS_DENIED);
  SetFileAttributesA(target.c_str(), old);
  return e;
}

void FlushVolumesOf(const TextList& files) {
  // a volume that cannot be flushed (an unelevated process, a share, Wine) is not asked again;
  // the volume of a folder is looked up once (a walk up its path, 70 us under Wine)
  static std::mutex lock;
  static std::map<std::string, bool> flushable;
  static std::unordered_map<std::string, std::string, NoCaseHash, NoCaseEqual> volumeOf;
  std::lock_guard<std::mutex> guard(lock);
  std::set<std::string> flushed;
  for (const std::string& file : files) {
    const std::string folder = ExtractFilePath(file);
    auto at = volumeOf.find(folder);
    if (at == volumeOf.end()) {
      char root[MAX_PATH + 1] = {};
      std::string volume = GetVolumePathNameA(file.c_str(), root, MAX_PATH) ? ExcludeTrailingBackslash(root) : "";
      if (volume.size() != 2 || volume[1] != ':') volume.clear();  // a share, or nothing known
      at = volumeOf.emplace(folder, volume).first;
    }
    const std::string& volume = at->second;
    if (volume.empty() || !flushed.insert(volume).second) continue;
    auto known = flushable.find(volume);
    if (known != flushable.end() && !known->second) continue;
    UniqueFile handle(CreateFileA(("\\\\.\\" + volume).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    flushable[volume] = handle && FlushFileBuffers(handle.get());
  }
}

}  // namespace vornik
