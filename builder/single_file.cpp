/*
 * Packs a setup folder into one Windows program: the extractor's image followed by a 7z archive of
 * the folder. It first checks that the extractor is a Windows image and that the folder holds the
 * setup program, and stops before writing anything if either check fails. It lists the folder in a
 * fixed sorted order and compresses the entries into a temporary archive beside the output. It
 * then reads the archive back, stamps an in-memory copy of the extractor and writes the joined
 * program under a second temporary name. That program is signed there if asked and only then
 * renamed onto outFile, so a failure leaves any earlier outFile as it was and removes both
 * temporary files.
 */
#include "builder/single_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "builder/append.h"
#include "builder/packer.h"
#include "builder/program_image.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/writer.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

namespace fs = std::filesystem;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// A new name beside `path` that nothing holds yet.
std::string FreeSibling(const std::string& path, const char* what) {
  // Counts up from 1 until a name is free: for out.exe the first try is
  // out.exe.zelbuild-archive-1, then -2, and so on.
  for (int n = 1;; ++n) {
    const std::string candidate = path + ".zelbuild-" + what + "-" + std::to_string(n);
    std::error_code ec;
    if (!fs::exists(fs::u8path(candidate), ec)) return candidate;
  }
}

}  // namespace

std::vector<std::string> SingleFileEntries(const std::string& setupFolder) {
  std::vector<std::string> entries;
  const fs::path root = fs::u8path(setupFolder);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    std::string relative = it->path().lexically_relative(root).generic_u8string();
    // Only the record at the folder's top level is skipped, because the relative path must equal
    // the name exactly; a file of that name in a sub-folder is kept.
    if (relative == kManifestName) continue;
    // The trailing '/' marks a folder and makes the byte-order sort put "data/" before
    // "data/a.txt", because a prefix sorts first.
    if (it->is_directory()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void WriteSingleFile(const std::string& setupFolder, const std::string& outFile, const SingleFileOptions& o) {
  std::string extractor;
  if (!ReadFileBytes(o.extractorPath, extractor))
    throw std::runtime_error("cannot read the extractor " + Quoted(o.extractorPath) +
                             " (zelextract.exe; give it with --extractor FILE)");
  if (!IsWindowsImage(extractor)) throw std::runtime_error(Quoted(o.extractorPath) + " is not a Windows program");
  {
    std::error_code ec;
    if (!fs::is_regular_file(fs::u8path(setupFolder) / (std::string(kSingleFileSetupName) + ".exe"), ec))
      throw std::runtime_error("the setup folder " + Quoted(setupFolder) + " has no " + kSingleFileSetupName + ".exe");
  }

  std::vector<sevenzip::WriteItem> items;
  uint64_t bytes = 0;
  for (const std::string& entry : SingleFileEntries(setupFolder)) {
    sevenzip::WriteItem item;
    item.isFolder = entry.back() == '/';
    // Folders lose the '/' marker before they go into the archive; isFolder carries that fact
    // instead.
    item.path = item.isFolder ? entry.substr(0, entry.size() - 1) : entry;
    if (!item.isFolder) {
      item.sourceFile = (fs::u8path(setupFolder) / fs::u8path(item.path)).string();
      std::error_code ec;
      // The byte total only feeds the progress report, so a failed size query is not treated as an
      // error.
      bytes += fs::file_size(item.sourceFile, ec);
    }
    // Every entry gets the build time rather than its file's own time, so the archive's bytes do
    // not depend on when the files were written.
    item.modified = sevenzip::FileTimeFromUnixSeconds(o.buildTime);
    items.push_back(std::move(item));
  }
  sevenzip::WriteOptions w;
  w.level = o.level;
  w.lzma2BlockSize = o.blockSize;
  w.threads = o.threads;
  if (o.progress) {
    o.progress->Begin("compressing the single file", uint64_t(items.size()), bytes);
    w.progress = [p = o.progress](uint64_t files, uint64_t read) { p->Advance(files, read); };
  }

  // Both names are chosen before any writing starts, and the cleanup below removes both on every
  // failure path. Removing a file that was never created does no harm.
  const std::string archivePath = FreeSibling(outFile, "archive");
  const std::string programPath = FreeSibling(outFile, "program");
  try {
    sevenzip::WriteArchive(archivePath, items, w);
    if (o.progress) o.progress->End();
    std::string archive;
    if (!ReadFileBytes(archivePath, archive)) throw std::runtime_error("cannot read back " + Quoted(archivePath));
    // The archive is already held in memory, so its temporary file can go at once.
    std::remove(archivePath.c_str());
    // Only the in-memory copy of the extractor is changed; the file at extractorPath stays
    // untouched.
    SetImageTimeStamp(extractor, o.buildTime);
    if (!o.executionLevel.empty()) SetExecutionLevel(extractor, o.executionLevel);
    if (!WriteFileBytes(programPath, AppendPayload(extractor, archive)))
      throw std::runtime_error("cannot write " + Quoted(outFile));
    // Signing works on the temporary program, so a failed signing leaves outFile as it was.
    if (o.sign) o.sign(programPath);
    std::error_code ec;
    fs::rename(fs::u8path(programPath), fs::u8path(outFile), ec);
    if (ec) throw std::runtime_error("cannot write " + Quoted(outFile) + ": " + ec.message());
  } catch (const sevenzip::ArchiveError& e) {
    std::remove(archivePath.c_str());
    std::remove(programPath.c_str());
    throw std::runtime_error("cannot write the single file " + Quoted(outFile) + ": " + e.what());
  } catch (...) {
    std::remove(archivePath.c_str());
    std::remove(programPath.c_str());
    throw;
  }
}

}  // namespace vornik
