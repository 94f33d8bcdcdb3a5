/*
 * Extracts a 7z archive into a folder in two phases. ExtractToFolder first checks every selected
 * path and the coders' methods and sums the selected sizes, and only then lets the reader stream
 * the entries into a FolderSink. The sink is driven per entry through Begin, Write and End, or
 * Abort, and keeps the current entry's path, name and open file between those calls. Folder times
 * are collected along the way and set after the reader finishes.
 */
#include "formats/sevenzip/folder_extract.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include "formats/ansi.h"
#include "formats/sevenzip/path_safety.h"
#include "formats/sevenzip/streams.h"

namespace vornik::sevenzip {

namespace fs = std::filesystem;

namespace {

// FILETIME (100 ns since 1601) to seconds and nanoseconds since 1970.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

// ticks counts 100 ns units since 1970 and is negative for earlier times; failures to set the time
// are ignored on both platforms.
void SetModifiedTime(const fs::path& path, uint64_t fileTime) {
  int64_t ticks = int64_t(fileTime) - int64_t(kEpochDifference);
#ifdef _WIN32
  auto target = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ticks * 100)));
  // The target moves from the system clock to the file clock by the difference between the two
  // clocks at this moment.
  auto when = fs::file_time_type::clock::now() + (target - std::chrono::system_clock::now());
  std::error_code ec;
  fs::last_write_time(path, std::chrono::time_point_cast<fs::file_time_type::duration>(when), ec);
#else
  // Floored division: ticks of -1 give seconds -1 and rest 9999999, so tv_nsec stays between 0 and
  // 999999900.
  int64_t seconds = ticks / 10000000, rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  struct timespec times[2];
  // UTIME_OMIT leaves the access time as it is; only the modification time changes.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = time_t(seconds);
  times[1].tv_nsec = long(rest * 100);
  utimensat(AT_FDCWD, path.c_str(), times, 0);
#endif
}

// Each UTF-16 part becomes one path component below base; CheckedEntryPaths has already checked
// the parts.
fs::path JoinParts(const fs::path& base, const std::vector<std::u16string>& parts) {
  fs::path p = base;
  for (const auto& part : parts) p /= fs::u8path(Utf16ToUtf8(part));
  return p;
}

// paths_ and options_ are references, so the vectors and options passed in must outlive the sink,
// as they do in ExtractToFolder.
class FolderSink : public ExtractSink {
 public:
  FolderSink(const fs::path& base, const std::vector<std::vector<std::u16string>>& paths,
             const FolderExtractOptions& options, uint64_t total)
      : base_(base), paths_(paths), options_(options), total_(total) {}

  void Begin(size_t index, const Entry& entry) override {
    path_ = JoinParts(base_, paths_[index]);
    name_ = EntryNameUtf8(entry);
    std::error_code ec;
    if (entry.isDirectory) {
      // An existing folder is accepted; only a path that is still not a folder afterwards fails.
      fs::create_directories(path_, ec);
      if (!fs::is_directory(path_)) Fail(ErrorKind::kWriteFailed, "Cannot create the folder \"" + name_ + "\"");
      return;
    }
    // Errors here are ignored; a missing parent shows up as the fopen failure below.
    fs::create_directories(path_.parent_path(), ec);
    // "wb" truncates any existing file at that path.
    file_.reset(std::fopen(path_.string().c_str(), "wb"));
    if (!file_) Fail(ErrorKind::kWriteFailed, "Cannot create \"" + name_ + "\"");
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // chunks are large: no second copy
  }

  void Write(const uint8_t* data, size_t size) override {
    if (std::fwrite(data, 1, size, file_.get()) != size) Fail(ErrorKind::kWriteFailed, "Cannot write \"" + name_ + "\"");
    // done_ runs across all entries, so progress reports the whole extraction against total.
    done_ += size;
    if (options_.progress && !options_.progress(name_, done_, total_))
      Fail(ErrorKind::kCancelled, "Extraction cancelled");
  }

  void End(size_t, const Entry& entry) override {
    // file_ is empty for folders; release comes before fclose so that the handle is not closed a
    // second time when fclose fails.
    if (file_ && std::fclose(file_.release()) != 0) Fail(ErrorKind::kWriteFailed, "Cannot write \"" + name_ + "\"");
    if (!entry.isDirectory && options_.restoreTimes && entry.modified.defined)
      SetModifiedTime(path_, entry.modified.value);
    // Folder times are kept whatever restoreTimes says; FinishFolders checks that flag.
    if (entry.isDirectory && entry.modified.defined) folders_.emplace_back(path_, entry.modified.value);
  }

  void Abort(size_t, const Entry& entry) override {
    file_.reset();
    std::error_code ec;
    // The partly written file is closed and removed; a created folder stays.
    if (!entry.isDirectory) fs::remove(path_, ec);
  }

  // Folder times last: files written into a folder change its time.
  void FinishFolders() {
    if (!options_.restoreTimes) return;
    for (const auto& [path, time] : folders_) SetModifiedTime(path, time);
  }

 private:
  fs::path base_;
  const std::vector<std::vector<std::u16string>>& paths_;
  const FolderExtractOptions& options_;
  uint64_t total_;
  uint64_t done_ = 0;
  fs::path path_;
  std::string name_;
  UniqueStdFile file_;
  std::vector<std::pair<fs::path, uint64_t>> folders_;
};

}  // namespace

std::vector<std::vector<std::u16string>> CheckedEntryPaths(const Reader& reader, const std::vector<bool>& selected) {
  const auto& entries = reader.Entries();
  std::vector<std::vector<std::u16string>> paths(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // Unselected and anti entries keep an empty part list and are never checked.
    if (!IsSelected(selected, i) || entries[i].isAnti) continue;
    std::string reason;
    // The first refused entry throws before anything has been created.
    if (!SplitEntryPath(entries[i].name, &paths[i], &reason))
      Fail(ErrorKind::kUnsafePath, "Refused entry \"" + EntryNameUtf8(entries[i]) + "\": " + reason);
  }
  return paths;
}

void ExtractToFolder(Reader& reader, const std::string& folder, const std::vector<bool>& selected,
                     const FolderExtractOptions& options) {
  // Paths and methods are checked first, so a refused path, or whatever CheckMethods rejects,
  // stops extraction before the target folder is created.
  auto paths = CheckedEntryPaths(reader, selected);
  reader.CheckMethods(selected);
  uint64_t total = 0;
  const auto& entries = reader.Entries();
  for (size_t i = 0; i < entries.size(); ++i)
    if (IsSelected(selected, i)) total += entries[i].size;
  fs::path base = fs::u8path(folder);
  std::error_code ec;
  // Errors are ignored here; a folder that cannot be used fails at the first Begin.
  fs::create_directories(base, ec);
  FolderSink sink(base, paths, options, total);
  reader.Extract(selected, sink);
  // Reached only when Extract returns normally; a thrown error leaves folder times unset.
  sink.FinishFolders();
}

}  // namespace vornik::sevenzip
