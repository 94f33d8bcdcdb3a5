#include "builder/packer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

#include "builder/append.h"
#include "builder/archive_check.h"
#include "formats/ansi.h"
#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/writer.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

std::string Relative(const fs::path& p, const fs::path& base) { return p.lexically_relative(base).generic_string(); }

[[noreturn]] void Fail(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " \"" + path.generic_string() + "\"");
}

// A file's size; 0 when it cannot be read (the copy names the failure).
uint64_t SizeOf(const fs::path& file) {
  std::error_code ec;
  const uint64_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// The files of "Install Files" at their places in the data folder; a name that the data
// folder given with --data already holds is an error rather than a silent replacement.
void CopyDataFiles(const std::vector<DataFile>& files, const fs::path& data, std::vector<std::string>& written,
                   BuildProgress* progress) {
  if (progress && !files.empty()) {
    uint64_t bytes = 0;
    for (const auto& f : files) bytes += SizeOf(fs::u8path(f.source));
    progress->Begin("packing data files", files.size(), bytes);
  }
  for (const auto& f : files) {
    std::string relative = Utf16ToUtf8(Cp1252ToUtf16(f.dataPath));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path target = data / fs::u8path(relative);
    std::error_code ec;
    if (fs::exists(target, ec)) Fail("the data folder already holds", target);
    fs::create_directories(target.parent_path(), ec);
    if (!fs::copy_file(fs::u8path(f.source), target, ec)) Fail("cannot copy \"" + f.source + "\" to", target);
    written.push_back(Relative(target, data.parent_path()));
    if (progress) progress->Advance(1, SizeOf(target));
  }
  if (progress) progress->End();
}

// Archive options that tell the progress of the files they compress, as one step.
sevenzip::WriteOptions Compressing(BuildProgress* progress, const char* step,
                                   const std::vector<sevenzip::WriteItem>& items) {
  sevenzip::WriteOptions options;
  if (!progress) return options;
  uint64_t files = 0, bytes = 0;
  for (const auto& item : items) {
    if (item.isFolder) continue;
    ++files;
    bytes += item.data ? item.data->size() : SizeOf(fs::u8path(item.sourceFile));
  }
  if (files) progress->Begin(step, files, bytes);
  options.progress = [progress](uint64_t f, uint64_t b) { progress->Advance(f, b); };
  return options;
}

// Reads a file in pieces, handing each to `fn`.
template <typename Fn>
void ReadPieces(const fs::path& path, Fn fn) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read", path);
  std::vector<char> piece(1 << 20);
  while (in) {
    in.read(piece.data(), std::streamsize(piece.size()));
    if (in.gcount() > 0) fn(piece.data(), size_t(in.gcount()));
  }
  if (in.bad()) Fail("cannot read", path);
}

std::string Crc32OfFile(const fs::path& path) {
  uint32_t crc = 0;
  ReadPieces(path, [&](const char* p, size_t n) { crc = sevenzip::Crc32Update(crc, p, n); });
  return Crc32Checksum(crc);
}

std::string Sha256OfFile(const fs::path& path) {
  sevenzip::Sha256 sha;
  ReadPieces(path, [&](const char* p, size_t n) { sha.Update(p, n); });
  return Sha256Checksum(sha.Final());
}

// A relative path as the engine names it: backslashes, in the setup's code page.
std::string EngineName(const std::string& utf8) {
  std::string name = Utf16ToCp1252(Utf8ToUtf16(utf8));
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace

std::string SealedPayloadFor(const Payload& payload, const std::string& folder, const std::string& baseName,
                             const std::vector<WebMediaBlock>& webBlocks, BuildProgress* progress) {
  const fs::path root = fs::u8path(folder);
  TextList record;
  auto add = [&](std::string_view name, std::string checksum) {
    record.emplace_back(name);
    record.push_back(std::move(checksum));
  };
  std::error_code ec;
  for (std::string_view extension : {kRecordSupportArchive, kRecordPackage, kRecordPatch}) {
    const fs::path file = root / fs::u8path(baseName + std::string(extension));
    if (fs::is_regular_file(file, ec)) add(extension, Crc32OfFile(file));
  }
  if (fs::is_regular_file(root / "zel.lib", ec)) add(kRecordArchiveLibrary, Crc32OfFile(root / "zel.lib"));
  // the folders in a fixed order, so that two builds of one setup write the same record
  auto filesBelow = [&](const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir, ec)) return files;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file(ec)) files.push_back(it->path());
    if (ec) Fail("cannot read the folder", dir);
    std::sort(files.begin(), files.end());
    return files;
  };
  // the long part: every data file read again, and the web media archives and block files
  const std::vector<fs::path> data = filesBelow(root / "data");
  std::vector<fs::path> web;
  for (const fs::path& file : filesBelow(root / kWebMediaFolder))
    if (file.extension() == ".7zip" && file.parent_path() == root / kWebMediaFolder) web.push_back(file);
  std::vector<const DataFile*> blockFiles;
  for (const WebMediaBlock& block : webBlocks)
    for (const DataFile& f : block.files) blockFiles.push_back(&f);
  if (progress && data.size() + web.size() + blockFiles.size() > 0) {
    uint64_t bytes = 0;
    for (const fs::path& file : data) bytes += SizeOf(file);
    for (const fs::path& file : web) bytes += SizeOf(file);
    for (const DataFile* f : blockFiles) bytes += SizeOf(fs::u8path(f->source));
    progress->Begin("checksums", data.size() + web.size() + blockFiles.size(), bytes);
  }
  auto done = [&](const fs::path& file) {
    if (progress) progress->Advance(1, SizeOf(file));
  };
  for (const fs::path& file : data) {
    add(std::string(kRecordDataFolder) + EngineName(file.lexically_relative(root / "data").generic_u8string()),
        Crc32OfFile(file));
    done(file);
  }
  for (const fs::path& file : web) {
    add(std::string(kRecordWebFolder) + EngineName(file.filename().u8string()), Sha256OfFile(file));
    done(file);
  }
  // the files of the blocks reach the data folder when their block is fetched
  for (const DataFile* f : blockFiles) {
    add(std::string(kRecordDataFolder) + f->dataPath, Crc32OfFile(fs::u8path(f->source)));
    done(fs::u8path(f->source));
  }
  if (progress) progress->End();
  Payload sealed = payload;
  sealed.checksums = HashedList(std::move(record));
  return SealPayload(SerializePayload(sealed));
}

namespace {

// What the author typed, in quotes, for messages.
std::string Quoted(const std::string& typed) { return "\"" + typed + "\""; }

// A path inside a folder the author named, as the author would write it.
std::string Inside(const std::string& typedFolder, const std::string& relative) {
  std::string folder = typedFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
#ifdef _WIN32
  std::string rel = relative;
  std::replace(rel.begin(), rel.end(), '/', '\\');
  return folder + "\\" + rel;
#else
  return folder + "/" + relative;
#endif
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

// The absolute, normal form of a typed path: ".", "..", repeated and trailing separators
// resolved, symbolic links of the existing part followed.
fs::path Absolute(const std::string& typed) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(fs::path(typed)), ec);
  if (ec) p = fs::absolute(fs::path(typed));
  p = p.lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

// True when `inner` is `outer` or lies inside it (letter case ignored where the file system
// ignores it).
bool IsWithin(const fs::path& inner, const fs::path& outer) {
  auto same = [](const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    return EqualsNoCase(a.string(), b.string());
#else
    return a == b;
#endif
  };
  auto i = inner.begin(), o = outer.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || !same(*i, *o)) return false;
  }
  return true;
}

std::set<std::string> ReadManifest(const fs::path& folder) {
  std::string text;
  std::set<std::string> entries;
  if (!ReadFileBytes((folder / kManifestName).string(), text)) return entries;
  for (const auto& line : SplitLines(text))
    if (!line.empty() && line[0] != '#') entries.insert(line);
  return entries;
}

// The first file of an existing output folder that zelbuild did not write there, or empty.
// Folders count by what they hold: an empty one loses nothing.
std::string ForeignEntry(const fs::path& folder, const std::set<std::string>& manifest) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = Relative(it->path(), folder);
    if (rel == kManifestName || (it->is_directory(ec) && !it->is_symlink(ec))) continue;
    if (manifest.count(rel) == 0) return rel;
  }
  return ec ? std::string(".") : std::string();
}

// A new folder beside `target`, named after it; never one that existed before. `typed` is
// the target as the author named it, for the message.
fs::path NewSibling(const fs::path& target, const char* purpose, const std::string& typed) {
  std::error_code ec;
  for (int n = 1; n < 10000; ++n) {
    fs::path candidate =
        target.parent_path() / ("." + target.filename().string() + ".zelbuild-" + purpose + "-" + std::to_string(n));
    if (fs::exists(candidate, ec)) continue;
    if (std::string(purpose) != "new") return candidate;  // a name to rename to
    if (fs::create_directory(candidate, ec)) return candidate;
    if (ec && !fs::exists(candidate)) break;
  }
  Fail("cannot create a folder beside " + Quoted(typed) + (ec ? ": " + ec.message() : std::string()));
}

}  // namespace

void CheckSetupTarget(const PackOptions& o) {
  if (o.outputFolder.empty()) Fail("no output folder given");
  const std::string& typed = o.outputFolder;
  const fs::path target = Absolute(typed);
  if (target == target.root_path() || !target.has_parent_path())
    Fail("the output folder " + Quoted(typed) + " is the root of a file system; name a folder inside it");
  struct Source {
    const char* what;
    const std::string& typed;
    bool folder;
  };
  std::vector<Source> sources = {{"the support folder", o.supportFolder, true},
                                 {"the data folder", o.dataFolder, true},
                                 {"the engine", o.enginePath, false},
                                 {"the archive library", o.archiveLibraryPath, false},
                                 {"the engine texts", o.engineTextsPath, false},
                                 {"the package", o.packageFile, false},
                                 {"the patch", o.patchFile, false}};
  for (const auto& s : o.sourceFiles) sources.push_back({"the script", s, false});
  for (const auto& s : sources) {
    if (s.typed.empty()) continue;
    fs::path p = Absolute(s.typed);
    if (IsWithin(p, target))
      Fail("the output folder " + Quoted(typed) + " holds " + s.what + " " + Quoted(s.typed) +
           "; write the setup to a folder of its own");
    if (s.folder && IsWithin(target, p))
      Fail("the output folder " + Quoted(typed) + " lies inside " + s.what + " " + Quoted(s.typed) +
           "; write the setup to a folder outside it");
  }
  std::error_code ec;
  fs::file_status status = fs::status(target, ec);
  if (status.type() == fs::file_type::not_found) return;
  if (ec) Fail("cannot read the output folder " + Quoted(typed) + ": " + ec.message());
  if (!fs::is_directory(status)) Fail("the output folder " + Quoted(typed) + " exists and is not a folder");
  if (fs::is_empty(target, ec) && !ec) return;
  if (!fs::exists(target / kManifestName))
    Fail("the output folder " + Quoted(typed) + " is not empty and holds no setup that zelbuild wrote (no " +
         kManifestName + "); nothing was changed: name a new or empty folder");
  std::string foreign = ForeignEntry(target, ReadManifest(target));
  if (!foreign.empty())
    Fail("the output folder " + Quoted(typed) + " holds " + Quoted(Inside(typed, foreign)) +
         ", which zelbuild did not write there; nothing was changed: move it away or name another folder");
}

namespace {

// Builds the setup in a new folder beside the target (named in `staging` as soon as it
// exists) and moves it into place.
std::vector<std::string> PackInto(const Payload& payload, const PackOptions& o, fs::path& staging) {
  CheckSetupTarget(o);
  if (o.archiveLibraryPath.empty() && !o.engineTextsPath.empty())
    Fail("engine texts need the archive library they are appended to");
  std::string engine;
  if (!ReadFileBytes(o.enginePath, engine))
    Fail("cannot read the engine " + Quoted(o.enginePath) + ": " + std::strerror(errno));
  // the engine and the payload are checked before anything is written; the program itself is
  // written last, with the record of what stands beside it
  AppendPayload(engine, SerializePayload(payload));
  std::string library, texts;
  if (!o.archiveLibraryPath.empty() && !ReadFileBytes(o.archiveLibraryPath, library))
    Fail("cannot read the archive library " + Quoted(o.archiveLibraryPath) + ": " + std::strerror(errno));
  if (!o.archiveLibraryPath.empty() && !IsWindowsImage(library))
    Fail("the archive library " + Quoted(o.archiveLibraryPath) +
         " is not a Windows library image: the setup could not unpack its support archive");
  if (!o.engineTextsPath.empty()) {
    if (!ReadFileBytes(o.engineTextsPath, texts))
      Fail("cannot read the engine texts " + Quoted(o.engineTextsPath) + ": " + std::strerror(errno));
    library = AppendPayload(library, texts);
  } else if (!o.engineTexts.empty() && !library.empty()) {
    library = AppendPayload(library, o.engineTexts);
  }
  if (!o.supportFolder.empty() && !fs::is_directory(o.supportFolder))
    Fail("the support folder " + Quoted(o.supportFolder) + " does not exist");
  if (!o.dataFolder.empty() && !fs::is_directory(o.dataFolder))
    Fail("the data folder " + Quoted(o.dataFolder) + " does not exist");
  for (const std::string* file : {&o.packageFile, &o.patchFile})
    if (!file->empty() && !fs::is_regular_file(*file))
      Fail((file == &o.packageFile ? "the package " : "the patch ") + Quoted(*file) + " does not exist");

  const fs::path target = Absolute(o.outputFolder);
  std::error_code made;
  fs::create_directories(target.parent_path(), made);  // the folders above the target, where missing
  staging = NewSibling(target, "new", o.outputFolder);
  std::error_code ec;
  std::vector<std::string> written;
  auto Write = [&](const std::string& name, const std::string& bytes) {
    if (!WriteFileBytes((staging / name).string(), bytes))
      Fail("cannot write " + Quoted(Inside(o.outputFolder, name)) + ": " + std::strerror(errno));
    written.push_back(name);
  };
  try {
    // the support archive: every file of the support folder, by its relative path
    std::vector<sevenzip::WriteItem> items;
    if (!o.supportFolder.empty()) {
      const fs::path support(o.supportFolder);
      for (auto it = fs::recursive_directory_iterator(support); it != fs::recursive_directory_iterator(); ++it) {
        sevenzip::WriteItem item;
        item.path = Relative(it->path(), support);
        if (o.supportLeftOut.count(item.path) || o.supportFiles.count(item.path)) continue;
        item.isFolder = it->is_directory();
        if (!item.isFolder) item.sourceFile = it->path().string();
        items.push_back(std::move(item));
      }
    }
    // compiled dialogs, and the default pages a setup without a support folder shows
    for (const auto& [path, bytes] : o.supportFiles) {
      sevenzip::WriteItem item;
      item.path = path;
      item.data = bytes;
      items.push_back(std::move(item));
    }
    std::sort(items.begin(), items.end(),
              [](const sevenzip::WriteItem& a, const sevenzip::WriteItem& b) { return a.path < b.path; });
    sevenzip::WriteArchive((staging / (o.baseName + ".res")).string(), items,
                           Compressing(o.progress, "compressing support files", items));
    if (o.progress) o.progress->End();
    CheckArchiveReadable((staging / (o.baseName + ".res")).string());
    if (!o.supportFolder.empty()) CheckArchivesIn(o.supportFolder);
    written.push_back(o.baseName + ".res");

    // the archive library beside the engine, carrying the engine's texts after its image
    // (zelbuild itself always gives one: a setup without it cannot unpack its support archive)
    if (!o.archiveLibraryPath.empty()) Write("zel.lib", library);

    // the data folder as it stands
    if (!o.dataFolder.empty()) {
      CheckArchivesIn(o.dataFolder);
      fs::copy(o.dataFolder, staging / "data", fs::copy_options::recursive, ec);
      if (ec) Fail("cannot copy the data folder " + Quoted(o.dataFolder) + ": " + ec.message());
      for (auto& e : fs::recursive_directory_iterator(staging / "data"))
        if (e.is_regular_file()) written.push_back(Relative(e.path(), staging));
    }
    CopyDataFiles(o.dataFiles, staging / "data", written, o.progress);
    for (const std::string& name :
         WriteWebMediaArchives(o.webBlocks, (staging / kWebMediaFolder).string(), o.webPassword, o.progress))
      written.push_back(std::string(kWebMediaFolder) + "/" + name);
    for (const auto& [file, extension] : {std::pair{&o.packageFile, ".msi"}, std::pair{&o.patchFile, ".msp"}}) {
      if (file->empty()) continue;
      const std::string name = o.baseName + extension;
      if (!fs::copy_file(*file, staging / name, ec)) Fail("cannot copy " + Quoted(*file) + " to " + Quoted(name));
      written.push_back(name);
      // the package in the data folder too: the installation source that a repair or a
      // maintenance run looks for there
      if (std::string(extension) == ".msi" && !fs::exists(staging / "data" / name, ec)) {
        fs::create_directories(staging / "data", ec);
        if (!fs::copy_file(*file, staging / "data" / name, ec))
          Fail("cannot copy " + Quoted(*file) + " to " + Quoted("data/" + name));
        written.push_back("data/" + name);
      }
    }

    const std::string program = o.baseName + ".exe";
    std::string image =
        AppendPayload(engine, SealedPayloadFor(payload, staging.u8string(), o.baseName, o.webBlocks, o.progress));
    if (o.prepareProgram) o.prepareProgram(image);
    Write(program, image);
    if (o.signProgram) o.signProgram((staging / program).string());
    std::rotate(written.begin(), written.end() - 1, written.end());  // the program first
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
  // what zelbuild wrote, so that the next build may replace exactly that
  std::string manifest = "# the files zelbuild wrote here; it replaces this folder only while it holds no others\n";
  for (const auto& w : written) manifest += w + "\n";
  if (!WriteFileBytes((staging / kManifestName).string(), manifest)) {
    std::string reason = std::strerror(errno);
    fs::remove_all(staging, ec);
    Fail("cannot write " + Quoted(Inside(o.outputFolder, kManifestName)) + ": " + reason);
  }
  written.push_back(kManifestName);

  // into place: the previous output (checked above to hold only what zelbuild wrote) is
  // moved aside first and deleted only once the new folder stands in its place
  const bool replacing = fs::exists(target, ec);
  fs::path previous;
  if (replacing) {
    previous = NewSibling(target, "old", o.outputFolder);
    fs::rename(target, previous, ec);
    if (ec) {
      std::string reason = ec.message();
      fs::remove_all(staging, ec);
      Fail("cannot replace the output folder " + Quoted(o.outputFolder) + ": " + reason);
    }
  }
  fs::rename(staging, target, ec);
  if (ec) {
    std::string reason = ec.message();
    if (replacing) fs::rename(previous, target, ec);
    fs::remove_all(staging, ec);
    Fail("cannot move the setup into " + Quoted(o.outputFolder) + ": " + reason);
  }
  if (replacing) {
    std::string foreign = ForeignEntry(previous, ReadManifest(previous));
    if (!foreign.empty())
      Fail("the setup was written to " + Quoted(o.outputFolder) + "; the previous one was kept in " +
           Quoted(previous.generic_string()) + " because it holds files zelbuild did not write");
    fs::remove_all(previous, ec);
  }
  return written;
}

}  // namespace

// Messages name the files as they will be called, never the folder they were built in.
std::vector<std::string> PackSetup(const Payload& payload, const PackOptions& o) {
  fs::path staging;
  try {
    return PackInto(payload, o, staging);
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (!staging.empty()) {
      std::string folder = Inside(o.outputFolder, "");
      folder.pop_back();
      for (const std::string& s : {staging.string(), staging.generic_string()})
        for (size_t at; (at = message.find(s)) != std::string::npos;) message.replace(at, s.size(), folder);
    }
    throw std::runtime_error(message);
  }
}

}  // namespace vornik
