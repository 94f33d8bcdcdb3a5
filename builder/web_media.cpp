/*
 * Turns a compiled payload into a web-media setup and writes its archives. AssignWebMediaBlocks
 * walks the statements in order. Each "Web Media Block" not flagged "C" sets the current block,
 * and each "Install Files" that carries files gets that block's name as its media location. The
 * command headers it records then decide which file-table paths and data files move below a
 * block's folder. Data files it cannot place are handed back for the data folder, and with a
 * password every block gets its name and scrambled password in the web media table.
 * WriteWebMediaArchives then packs each returned block's files into "<name>.7zip".
 */
#include "builder/web_media.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "engine/script/compiled_script.h"
#include "formats/ansi.h"
#include "formats/file_table.h"
#include "formats/media_password.h"
#include "formats/sevenzip/writer.h"
#include "formats/text.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

// "file:line" of a statement, from the payload's source locations ("file*line", 0-based).
std::string Where(const Payload& p, int32_t i) {
  // The stored line is 0-based and the result 1-based, so "main.zel*3" gives "main.zel:4". rfind
  // takes the last '*', an entry without one is returned whole, and a non-numeric line reads as 0.
  // An index past the list gives "statement N", with N 1-based.
  if (size_t(i) >= p.sourceLocations.size()) return "statement " + std::to_string(i + 1);
  const std::string& entry = p.sourceLocations[size_t(i)];
  const size_t star = entry.rfind('*');
  if (star == std::string::npos) return entry;
  return entry.substr(0, star) + ":" + std::to_string(ToInt32Def(entry.substr(star + 1), 0) + 1);
}

bool LegalBlockName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c < 32 || std::string("\\/:*?\"<>|").find(char(c)) != std::string::npos) return false;
  return true;
}

}  // namespace

std::vector<WebMediaBlock> AssignWebMediaBlocks(Payload& p, std::vector<DataFile>& dataFiles,
                                                const std::string& password) {
  CompiledScript script(p);
  std::vector<WebMediaBlock> blocks;
  std::map<std::string, std::string> blockOfHeader;  // command header -> block name
  TextList locations = p.mediaLocations.Lines();
  std::string current;
  // Statements flagged "C" are skipped, so they neither open a block nor receive a media location.
  for (int32_t i = 0; i < int32_t(p.names.size()); ++i) {
    const bool disabled = size_t(i) < p.flags.size() && p.flags[size_t(i)] == "C";
    if (disabled) continue;
    const std::string& name = p.names[size_t(i)];
    if (name == "Web Media Block") {
      current = script.GetParameter(i, 1);
      if (!LegalBlockName(current))
        throw std::runtime_error(Where(p, i) + ": the web media block name \"" + current +
                                 "\" must be a legal file name");
      // Block names match regardless of case. A later "Web Media Block: CORE" after "core" reopens
      // the first block under its first spelling, so blockOfHeader and the exact compare further
      // down see a single name.
      auto known = std::find_if(blocks.begin(), blocks.end(),
                                [&](const WebMediaBlock& b) { return EqualsNoCase(b.name, current); });
      if (known == blocks.end())
        blocks.push_back({current, {}});
      else
        current = known->name;
    } else if (name == "Install Files") {
      const std::string header = CommandHeaderOf(p.commandHeaders, i);
      if (header.empty()) continue;  // a statement that carries no files
      // Only a statement that carries files needs a block, which is why this check follows the
      // header test.
      if (current.empty())
        throw std::runtime_error(Where(p, i) +
                                 ": \"Install Files\" in a web-media setup needs a \"Web Media Block\" before it");
      // mediaLocations may have fewer lines than there are statements, so it grows until line i
      // exists; the lines it adds stay empty.
      if (locations.size() <= size_t(i)) locations.resize(size_t(i) + 1);
      locations[size_t(i)] = current + "\\";
      // Headers are keyed in upper case, as both lookups below are, so letter case never prevents
      // a match.
      blockOfHeader[ToUpperAZ(header)] = current;
    }
  }
  // the file table's paths and the data files move below their block's folder
  TextList table = p.payloadFiles.Lines();
  std::string header;
  // The table is read in pairs. A pair whose second line is kNewHeader opens a group under that
  // header; every other pair's first line is a path. Paths before any header, or under a header no
  // block claims, are left as they are, and an odd last line is never read.
  for (size_t n = 0; n + 1 < table.size(); n += 2) {
    if (table[n + 1] == kNewHeader) {
      header = ToUpperAZ(table[n]);
      continue;
    }
    auto it = blockOfHeader.find(header);
    if (it != blockOfHeader.end()) table[n] = it->second + "\\" + table[n];
  }
  std::vector<DataFile> rest;
  // A data path's first folder decides its block. Take HDR as the header of an "Install Files" in
  // block core: "HDR\a.txt" becomes "core\HDR\a.txt". A first folder that names a block but no
  // header keeps its path and joins that block. A path without a backslash, or with an unknown
  // first folder, goes to rest.
  for (DataFile& f : dataFiles) {
    const size_t slash = f.dataPath.find('\\');
    auto it = blockOfHeader.find(ToUpperAZ(f.dataPath.substr(0, slash)));
    // a plug-in's library "in" a folder that names a block travels in that block
    auto block = std::find_if(blocks.begin(), blocks.end(), [&](const WebMediaBlock& b) {
      return slash != std::string::npos && EqualsNoCase(b.name, f.dataPath.substr(0, slash));
    });
    if (it == blockOfHeader.end() && block != blocks.end()) {
      block->files.push_back(f);
      continue;
    }
    if (slash == std::string::npos || it == blockOfHeader.end()) {
      rest.push_back(f);
      continue;
    }
    f.dataPath = it->second + "\\" + f.dataPath;
    // Exactly one block carries that name, because names are stored under their first spelling.
    for (WebMediaBlock& b : blocks)
      if (b.name == it->second) b.files.push_back(f);
  }
  dataFiles = rest;
  if (!password.empty()) {
    // the engine hands the password on in its code page
    bool lossless = true;
    // The password goes from UTF-8 to UTF-16 to Windows-1252. A character outside Windows-1252
    // clears lossless and stops the build instead of being replaced.
    const std::string ansi = Utf16ToCp1252(Utf8ToUtf16(password), &lossless);
    if (!lossless) throw std::runtime_error("the web media password has characters that Windows-1252 cannot carry");
    // An empty result from ScrambleMediaPassword means the password cannot be stored.
    auto scrambled = ScrambleMediaPassword(ansi);
    if (!scrambled)
      throw std::runtime_error("the web media password cannot be carried in the setup: choose a shorter one");
    // The table takes two lines per block, its name and then the same scrambled password, so two
    // blocks give four lines. Without a password the table is left as it was.
    for (const WebMediaBlock& b : blocks) {
      p.webMedia.push_back(b.name);
      p.webMedia.push_back(*scrambled);
    }
  }
  // The payload's fields are written here, after every throw above, so a refused setup leaves p as
  // it was.
  p.payloadFiles = HashedList(table);
  p.mediaLocations = HashedList(locations);
  p.mediaMode = 2;
  return blocks;
}

std::vector<std::string> WriteWebMediaArchives(const std::vector<WebMediaBlock>& blocks, const std::string& folder,
                                               const std::string& password, BuildProgress* progress) {
  // The totals are counted before Begin. A file whose size cannot be read adds 0 bytes but still
  // counts as a file.
  if (progress) {
    uint64_t files = 0, bytes = 0;
    std::error_code size;
    for (const WebMediaBlock& b : blocks)
      for (const DataFile& f : b.files) {
        ++files;
        const uint64_t n = fs::file_size(fs::u8path(f.source), size);
        bytes += size ? 0 : n;
      }
    if (files) progress->Begin("compressing web media", files, bytes);
  }
  std::vector<std::string> written;
  if (blocks.empty()) return written;  // no empty folder for a setup without web media
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (const WebMediaBlock& b : blocks) {
    std::vector<sevenzip::WriteItem> items;
    for (const DataFile& f : b.files) {
      sevenzip::WriteItem item;
      // The data path is in Windows-1252, as the payload carries it, and the entry name is its
      // UTF-8 form, still starting with the block's folder.
      item.path = Utf16ToUtf8(Cp1252ToUtf16(f.dataPath));
      item.sourceFile = f.source;
      items.push_back(std::move(item));
    }
    sevenzip::WriteOptions options;
    options.password = password;
    // Every archive reports its progress into the one step begun above.
    if (progress) options.progress = [progress](uint64_t f, uint64_t n) { progress->Advance(f, n); };
    const std::string name = Utf16ToUtf8(Cp1252ToUtf16(b.name)) + ".7zip";
    sevenzip::WriteArchive((fs::u8path(folder) / fs::u8path(name)).string(), items, options);
    // File names are returned, not paths, in block order.
    written.push_back(name);
  }
  if (progress) progress->End();
  return written;
}

}  // namespace vornik
