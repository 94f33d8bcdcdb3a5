/*
 * Extracts the selected 7z entries into a target folder through the Win32 file functions.
 * ExtractEntries checks the selected paths, counts bytes and entries for progress, and hands a
 * WinSink to the reader. The reader calls Begin, Write and End, or Abort, for each entry in turn,
 * and WinSink keeps the current entry's state in its fields between those calls. FinishFolders
 * sets folder times and attributes after all data is written. When extraction throws, the folders
 * this call created that stayed empty are removed.
 */
#include "archive/win_extract.h"

#include <algorithm>

#include "archive/win_files.h"
#include "engine/common/handles.h"
#include "formats/sevenzip/folder_extract.h"

namespace vornik {

using sevenzip::ErrorKind;
using sevenzip::Fail;

namespace {

// The attributes an extracted file or folder may take over from the archive.
constexpr DWORD kRestoredAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Splits a 64-bit FILETIME value into its low and high halves.
FILETIME ToFileTime(uint64_t v) {
  FILETIME t;
  t.dwLowDateTime = DWORD(v);
  t.dwHighDateTime = DWORD(v >> 32);
  return t;
}

// Times the archive lacks are passed as null, which leaves them unchanged.
void SetTimes(HANDLE h, const sevenzip::Entry& e) {
  FILETIME c = ToFileTime(e.created.value), a = ToFileTime(e.accessed.value), m = ToFileTime(e.modified.value);
  SetFileTime(h, e.created.defined ? &c : nullptr, e.accessed.defined ? &a : nullptr,
              e.modified.defined ? &m : nullptr);
}

class WinSink : public sevenzip::ExtractSink {
 public:
  WinSink(const ExtractRequest& request, const std::vector<std::vector<std::u16string>>& parts, uint64_t totalBytes,
          int32_t totalFiles, std::vector<std::wstring>& createdFolders)
      : request_(request), parts_(parts), totalBytes_(totalBytes), totalFiles_(totalFiles),
        createdFolders_(createdFolders) {}

  void Begin(size_t index, const sevenzip::Entry& entry) override {
    const auto& parts = parts_[index];
    std::wstring relative;
    // With paths every part joins the target path; without paths only the last part is used, so
    // parts {"a", "b.txt"} give "a\b.txt" or "b.txt".
    for (size_t k = request_.withPaths ? 0 : parts.size() - 1; k < parts.size(); ++k)
      relative += (relative.empty() ? L"" : L"\\") + WideFromUtf16(parts[k]);
    path_ = request_.targetFolder + L"\\" + relative;
    name_ = AnsiEntryPath(entry);
    skipping_ = created_ = false;
    if (entry.isDirectory) {
      // Without paths a folder entry creates nothing; with paths it is remembered for
      // FinishFolders.
      if (!request_.withPaths) return;
      if (!CreateFolders(path_, &createdFolders_)) Fail(ErrorKind::kWriteFailed, "Cannot create the folder \"" + name_ + "\"");
      folders_.emplace_back(path_, entry);
      return;
    }
    // Creates the parent of the file, which is the path up to its last backslash.
    if (request_.withPaths && !CreateFolders(path_.substr(0, path_.find_last_of(L'\\')), &createdFolders_))
      Fail(ErrorKind::kWriteFailed, "Cannot create the folder of \"" + name_ + "\"");
    // Reports progress before each file, with the bytes done so far.
    Progress();
    WIN32_FILE_ATTRIBUTE_DATA existing;
    if (GetFileAttributesExW(LongPath(path_).c_str(), GetFileExInfoStandard, &existing)) {
      if (existing.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        Fail(ErrorKind::kWriteFailed, "A folder stands where \"" + name_ + "\" goes");
      // A kept file leaves file_ closed and skipping_ set, so Write discards its data and End
      // touches nothing.
      if (!MayOverwrite(existing, entry)) {
        skipping_ = true;
        return;
      }
      // Clears these attributes first, because CREATE_ALWAYS with normal attributes would fail on
      // them.
      if (existing.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
        SetFileAttributesW(LongPath(path_).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // The file is not shared while it is written; CREATE_ALWAYS truncates an existing file.
    file_.reset(CreateFileW(LongPath(path_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!file_) Fail(ErrorKind::kWriteFailed, "Cannot create \"" + name_ + "\"");
    // Set only for a file this call opened, so Abort never deletes a kept one.
    created_ = true;
  }

  void Write(const uint8_t* data, size_t size) override {
    if (!skipping_) {
      while (size > 0) {
        // WriteFile takes a DWORD count, so each call writes at most 1 GiB; a short write counts
        // as a failure.
        DWORD chunk = DWORD(std::min<size_t>(size, 1u << 30)), put = 0;
        if (!WriteFile(file_.get(), data, chunk, &put, nullptr) || put != chunk)
          Fail(ErrorKind::kWriteFailed, "Cannot write \"" + name_ + "\"");
        data += chunk;
        size -= chunk;
        done_ += chunk;
      }
    } else {
      // Skipped data still counts, so done_ reaches totalBytes_.
      done_ += size;
    }
    Progress();
  }

  void End(size_t, const sevenzip::Entry& entry) override {
    if (file_) {
      // Times are set through the open handle before it closes. Attributes are set by path
      // afterwards, so a read-only bit comes last.
      if (request_.restoreAttributes) SetTimes(file_.get(), entry);
      file_.reset();
      // Only the bits in kRestoredAttributes are taken; zero leaves the file with normal
      // attributes.
      DWORD attributes = entry.hasAttributes ? entry.attributes & kRestoredAttributes : 0;
      if (request_.restoreAttributes && attributes) SetFileAttributesW(LongPath(path_).c_str(), attributes);
    }
    // Counts every entry that ends, folders and kept files included.
    ++filesDone_;
    if (request_.fileDone && !request_.fileDone(filesDone_, totalFiles_))
      Fail(ErrorKind::kCancelled, "Extraction cancelled");
  }

  void Abort(size_t, const sevenzip::Entry&) override {
    file_.reset();
    // Removes the partial file of a failed entry, but only one this sink created.
    if (created_) DeleteFileW(LongPath(path_).c_str());
    created_ = false;
  }

  // Folder times and attributes last, deepest first: extracting into a folder changes its time.
  void FinishFolders() {
    if (!request_.restoreAttributes) return;
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
      const auto& [path, entry] = *it;
      // FILE_FLAG_BACKUP_SEMANTICS is needed to open a handle to a folder.
      UniqueFile h(CreateFileW(LongPath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      if (h) SetTimes(h.get(), entry);
      DWORD attributes = entry.hasAttributes ? entry.attributes & kRestoredAttributes : 0;
      if (attributes) SetFileAttributesW(LongPath(path).c_str(), attributes | FILE_ATTRIBUTE_DIRECTORY);
    }
  }

 private:
  void Progress() {
    if (request_.progress && !request_.progress(name_.c_str(), done_, totalBytes_))
      Fail(ErrorKind::kCancelled, "Extraction cancelled");
  }

  bool MayOverwrite(const WIN32_FILE_ATTRIBUTE_DATA& existing, const sevenzip::Entry& entry) {
    // After an answer for all (3 or 2), the callback is not asked again.
    if (answerForAll_ != 0) return answerForAll_ == kZelOverwriteAll;
    if (!request_.overwrite) return true;
    std::string existingPath = AnsiFromWide(path_);
    // Zero when the archive has no modification time.
    uint64_t newTime = entry.modified.defined ? entry.modified.value : 0;
    int answer = request_.overwrite(existingPath.c_str(), existing.nFileSizeLow, existing.nFileSizeHigh,
                                    existing.ftLastWriteTime.dwLowDateTime, existing.ftLastWriteTime.dwHighDateTime,
                                    name_.c_str(), uint32_t(entry.size), uint32_t(entry.size >> 32), uint32_t(newTime),
                                    uint32_t(newTime >> 32));
    switch (answer) {
      // Fail ends the extraction, so this case does not fall through.
      case kZelOverwriteStop: Fail(ErrorKind::kCancelled, "Extraction cancelled");
      case kZelOverwriteAll:
      case kZelOverwriteKeepAll: answerForAll_ = answer; return answer == kZelOverwriteAll;
      case kZelOverwrite: return true;
      // Keep (1) and any unknown answer keep the existing file.
      default: return false;
    }
  }

  const ExtractRequest& request_;
  const std::vector<std::vector<std::u16string>>& parts_;
  uint64_t totalBytes_;
  int32_t totalFiles_;
  // Bytes over all selected entries, skipped data included.
  uint64_t done_ = 0;
  int32_t filesDone_ = 0;
  // Zero until an answer for all is given, then kZelOverwriteAll or kZelOverwriteKeepAll.
  int answerForAll_ = 0;
  std::wstring path_;
  std::string name_;
  UniqueFile file_;
  bool skipping_ = false, created_ = false;
  // Folder entries in the order Begin saw them; FinishFolders walks this list backwards.
  std::vector<std::pair<std::wstring, sevenzip::Entry>> folders_;
  // Shared with ExtractEntries, which removes these folders when extraction fails.
  std::vector<std::wstring>& createdFolders_;
};

}  // namespace

// Converts through the wide form, turning '/' into '\' before the ANSI code page is applied.
std::string AnsiEntryPath(const sevenzip::Entry& entry) {
  std::wstring w = WideFromUtf16(entry.name);
  std::replace(w.begin(), w.end(), L'/', L'\\');
  return AnsiFromWide(w);
}

void ExtractEntries(sevenzip::Reader& reader, const std::vector<bool>& selected, const ExtractRequest& request) {
  // Checks every selected path before anything is written.
  auto parts = sevenzip::CheckedEntryPaths(reader, selected);
  uint64_t totalBytes = 0;
  int32_t totalFiles = 0;
  const auto& entries = reader.Entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (sevenzip::IsSelected(selected, i) && !entries[i].isAnti) {
      totalBytes += entries[i].size;
      ++totalFiles;
    }
  // a failed extraction takes back the folders it made that stayed empty (files it
  // completed stay, with their folders; a partial file is removed by the sink)
  std::vector<std::wstring> created;
  try {
    // The target folder itself is recorded too, so a failed call removes it when it was created
    // here and stayed empty.
    if (!CreateFolders(request.targetFolder, &created)) Fail(ErrorKind::kWriteFailed, "Cannot create the target folder");
    WinSink sink(request, parts, totalBytes, totalFiles, created);
    reader.Extract(selected, sink);
    sink.FinishFolders();
  } catch (...) {
    std::sort(created.begin(), created.end());  // a parent sorts before what it holds
    // Reverse order removes children before their parents. RemoveDirectoryW fails on a folder that
    // still holds files, so such folders stay.
    for (auto it = created.rbegin(); it != created.rend(); ++it) RemoveDirectoryW(LongPath(*it).c_str());
    // Rethrows the original error for the caller to map.
    throw;
  }
}

}  // namespace vornik
