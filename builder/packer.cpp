#include "builder/packer.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "builder/append.h"
#include "builder/archive_check.h"
#include "formats/sevenzip/writer.h"
#include "formats/text_lines.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

std::string Relative(const fs::path& p, const fs::path& base) { return p.lexically_relative(base).generic_string(); }

void Fail(const std::string& what, const fs::path& path) {
  throw std::runtime_error(what + " \"" + path.generic_string() + "\"");
}

}  // namespace

std::vector<std::string> PackSetup(const Payload& payload, const PackOptions& o) {
  if (o.outputFolder.empty()) throw std::runtime_error("no output folder given");
  std::string engine;
  if (!ReadFileBytes(o.enginePath, engine)) Fail("cannot read the engine", o.enginePath);
  std::string setup = AppendPayload(engine, SerializePayload(payload));

  const fs::path out = fs::path(o.outputFolder);
  fs::path staging = out;
  staging += ".zelbuild-tmp";
  std::error_code ec;
  fs::remove_all(staging, ec);
  if (!fs::create_directories(staging, ec) && ec) Fail("cannot create", staging);
  std::vector<std::string> written;
  try {
    // the engine with its payload
    if (!WriteFileBytes((staging / (o.baseName + ".exe")).string(), setup)) Fail("cannot write", staging);
    written.push_back(o.baseName + ".exe");

    // the support archive: every file of the support folder, by its relative path
    std::vector<sevenzip::WriteItem> items;
    if (!o.supportFolder.empty()) {
      const fs::path support(o.supportFolder);
      if (!fs::is_directory(support)) Fail("the support folder does not exist:", support);
      for (auto it = fs::recursive_directory_iterator(support); it != fs::recursive_directory_iterator(); ++it) {
        sevenzip::WriteItem item;
        item.path = Relative(it->path(), support);
        item.isFolder = it->is_directory();
        if (!item.isFolder) item.sourceFile = it->path().string();
        items.push_back(std::move(item));
      }
      std::sort(items.begin(), items.end(),
                [](const sevenzip::WriteItem& a, const sevenzip::WriteItem& b) { return a.path < b.path; });
    }
    sevenzip::WriteArchive((staging / (o.baseName + ".res")).string(), items);
    CheckArchiveReadable((staging / (o.baseName + ".res")).string());
    if (!o.supportFolder.empty()) CheckArchivesIn(o.supportFolder);
    written.push_back(o.baseName + ".res");

    // the archive library beside the engine
    // the archive library beside the engine, carrying the engine's texts after its image
    if (!o.archiveLibraryPath.empty()) {
      std::string library, texts;
      if (!ReadFileBytes(o.archiveLibraryPath, library)) Fail("cannot read the archive library", o.archiveLibraryPath);
      if (!o.engineTextsPath.empty()) {
        if (!ReadFileBytes(o.engineTextsPath, texts)) Fail("cannot read the engine texts", o.engineTextsPath);
        library = AppendPayload(library, texts);
      }
      if (!WriteFileBytes((staging / "zel.lib").string(), library)) Fail("cannot write", staging / "zel.lib");
      written.push_back("zel.lib");
    } else if (!o.engineTextsPath.empty()) {
      throw std::runtime_error("engine texts need the archive library they are appended to");
    }

    // the data folder as it stands
    if (!o.dataFolder.empty()) {
      CheckArchivesIn(o.dataFolder);
      fs::copy(o.dataFolder, staging / "data", fs::copy_options::recursive, ec);
      if (ec) Fail("cannot copy the data folder", o.dataFolder);
      for (auto& e : fs::recursive_directory_iterator(staging / "data"))
        if (e.is_regular_file()) written.push_back(Relative(e.path(), staging));
    }
  } catch (...) {
    fs::remove_all(staging, ec);
    throw;
  }
  fs::remove_all(out, ec);
  fs::rename(staging, out, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    Fail("cannot move the setup into place:", out);
  }
  return written;
}

}  // namespace vornik
