/*
 * Turns @plugin directives into declarations, places the declared libraries in the setup, and
 * checks each library's bytes as a Windows DLL. ReadPluginDirective parses one directive.
 * PlacePluginLibraries then finds each library beside its declaring file and lists data-folder
 * ones as data files. It also points the media location of statements whose library lies in a data
 * folder at that folder, and warns about REMOVE branches. CarryPluginLibraries finally reads the
 * found files, checks them through InspectPluginLibrary against the engine's machine and stores
 * the support-folder ones; the PE helpers read little-endian fields and treat anything out of
 * bounds as zero.
 */
#include "builder/plugin_library.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/script/compiled_script.h"
#include "formats/ansi.h"
#include "formats/text.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
constexpr uint16_t kFileDll = 0x2000;  // COFF characteristics: a library
// InspectPluginLibrary tries these in this order and reports the first one the library exports.
const char* const kEntryPoints[] = {"RunTimeExecute", "RunTimeExecute@24", "_RunTimeExecute@24"};

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  return std::string(text.substr(b, e - b));
}

std::string Unquoted(std::string text) {
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  return text;
}

// Source paths are CP-1252; going through UTF-16 to UTF-8 and turning backslashes into slashes
// lets std::filesystem split the components on any host.
fs::path PathOf(const std::string& cp1252) {
  std::string s = Utf16ToUtf8(Cp1252ToUtf16(cp1252));
  std::replace(s.begin(), s.end(), '\\', '/');
  return fs::u8path(s);
}

// Little-endian fields of the image; 0 beyond its end.
uint32_t Read(std::string_view b, size_t at, size_t size) {
  // The bound is checked by subtraction so that at + size cannot overflow; fields past the end
  // read as 0, which callers take as absent.
  if (at > b.size() || size > b.size() - at) return 0;
  uint32_t v = 0;
  for (size_t k = 0; k < size; ++k) v |= uint32_t(uint8_t(b[at + k])) << (8 * k);
  return v;
}

// The COFF header's offset, or 0 when the bytes are no PE image.
size_t CoffHeader(std::string_view b) {
  if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return 0;
  const size_t pe = Read(b, 0x3C, 4);
  // The offset comes from the DOS header field at 0x3C; 24 bytes must fit there, the 4-byte
  // signature plus the 20-byte COFF header that follows it.
  if (pe + 24 > b.size() || b.substr(pe, 4) != std::string_view("PE\0\0", 4)) return 0;
  return pe + 4;
}

// The export names of a PE image.
std::vector<std::string> ExportNames(std::string_view b, size_t coff) {
  // The optional header follows the 20-byte COFF header; magic 0x20B (PE32+) puts the directory
  // count and the data directories 16 bytes later than 0x10B (PE32).
  const size_t optional = coff + 20;
  const uint32_t magic = Read(b, optional, 2);
  const size_t directories = optional + (magic == 0x20B ? 112 : 96);
  const uint32_t count = Read(b, optional + (magic == 0x20B ? 108 : 92), 4);
  if ((magic != 0x10B && magic != 0x20B) || count == 0) return {};
  const uint32_t exportRva = Read(b, directories, 4);
  const size_t sections = optional + Read(b, coff + 16, 2);
  const uint32_t sectionCount = Read(b, coff + 2, 2);
  // Maps an RVA to a file offset through the 40-byte section headers (virtual address +12, virtual
  // size +8, raw size +16, raw offset +20), using the larger size; an unmapped RVA gives b.size(),
  // so every Read there yields 0.
  auto offsetOf = [&](uint32_t rva) -> size_t {
    for (uint32_t s = 0; s < sectionCount; ++s) {
      const size_t h = sections + 40 * size_t(s);
      const uint32_t va = Read(b, h + 12, 4), size = std::max(Read(b, h + 8, 4), Read(b, h + 16, 4));
      if (rva >= va && rva - va < size) return size_t(Read(b, h + 20, 4)) + (rva - va);
    }
    return b.size();
  };
  std::vector<std::string> names;
  if (exportRva == 0) return names;
  const size_t directory = offsetOf(exportRva);
  // The export directory's name count (+24) is capped at 65,536; +32 holds the RVA of the name
  // pointer table, one 4-byte RVA per name.
  const uint32_t nameCount = std::min<uint32_t>(Read(b, directory + 24, 4), 65536);
  const size_t nameTable = offsetOf(Read(b, directory + 32, 4));
  for (uint32_t k = 0; k < nameCount; ++k) {
    const size_t at = offsetOf(Read(b, nameTable + 4 * size_t(k), 4));
    if (at >= b.size()) break;
    const size_t end = b.find('\0', at);
    names.emplace_back(b.substr(at, (end == std::string_view::npos ? b.size() : end) - at));
  }
  return names;
}

std::string Where(const SourcePos& pos) { return pos.file + ":" + std::to_string(pos.line); }

}  // namespace

std::string PluginDeclaration::FileName() const { return ExtractFileName(ReplaceAll(library, "/", "\\", false)); }

std::optional<PluginDeclaration> ReadPluginDirective(const SourceDirective& d, std::vector<BuildError>& errors) {
  PluginDeclaration p;
  p.pos = d.pos;
  // Without a colon the whole value is the name and library stays empty, a declaration that
  // PlacePluginLibraries skips.
  const size_t colon = d.value.find(':');
  p.name = Trim(std::string_view(d.value).substr(0, colon));
  if (colon != std::string::npos) {
    std::string rest = Trim(std::string_view(d.value).substr(colon + 1));
    // rfind takes the last " in ", so for Foo: "my in x.dll" in Sub/ the library is my in x.dll
    // and the folder Sub/, which becomes Sub below.
    const size_t in = rest.rfind(" in ");
    if (in != std::string::npos) {
      p.folder = Unquoted(Trim(std::string_view(rest).substr(in + 4)));
      rest = Trim(std::string_view(rest).substr(0, in));
    }
    p.library = Unquoted(rest);
    while (!p.folder.empty() && (p.folder.back() == '\\' || p.folder.back() == '/')) p.folder.pop_back();
    std::replace(p.folder.begin(), p.folder.end(), '/', '\\');
    if (p.library.empty() || p.FileName().empty()) {
      errors.push_back({d.pos, "@plugin Name: library.dll [in FOLDER] names the library after the colon"});
      return std::nullopt;
    }
    // The folder must stay below the data folder: not empty (as after "in /"), no "..", no drive
    // colon, no leading backslash, which a leading slash already became.
    if (in != std::string::npos && (p.folder.empty() || p.folder.find("..") != std::string::npos ||
                                    p.folder.find(':') != std::string::npos || p.folder.front() == '\\')) {
      errors.push_back({d.pos, "@plugin: \"in\" names a sub-folder of the setup's data folder"});
      return std::nullopt;
    }
  }
  if (p.name.empty()) {
    errors.push_back({d.pos, "@plugin takes the name of a plug-in statement"});
    return std::nullopt;
  }
  return p;
}

void PlacePluginLibraries(const std::vector<PluginDeclaration>& declarations, const std::string* mainFolder, Payload& p,
                          std::vector<DataFile>& dataFiles, std::vector<PluginLibrary>& libraries,
                          std::vector<BuildError>& errors, std::vector<BuildError>& warnings) {
  // Declarations without a library are ignored; with duplicate names the first one that names a
  // library is used.
  auto declared = [&](const std::string& name) -> const PluginDeclaration* {
    for (const auto& d : declarations)
      if (d.name == name && !d.library.empty()) return &d;
    return nullptr;
  };
  // the libraries, found beside the file that declares them
  for (const auto& d : declarations) {
    if (d.library.empty()) continue;
    PluginLibrary library;
    library.pos = d.pos;
    library.inSupport = d.folder.empty();
    library.setupPath = library.inSupport ? d.FileName() : d.folder + "\\" + d.FileName();
    if (mainFolder) {
      // Relative to the folder of the source file that declared the library, itself taken below
      // mainFolder.
      const fs::path path = fs::u8path(*mainFolder) / PathOf(d.pos.file).parent_path() / PathOf(d.library);
      std::error_code ec;
      if (!fs::is_regular_file(path, ec)) {
        errors.push_back({d.pos, "the plug-in library \"" + d.library + "\" was not found (" + path.u8string() + ")"});
        continue;
      }
      library.source = path.u8string();
      // Data-folder libraries travel as data files; support-folder ones are stored later by
      // CarryPluginLibraries. With mainFolder null, source stays empty and CarryPluginLibraries
      // skips the library.
      if (!library.inSupport) dataFiles.push_back(DataFile{library.source, library.setupPath});
    }
    libraries.push_back(library);
  }
  // the media locations; the REMOVE branches
  CompiledScript script(p);
  TextList locations = p.mediaLocations.Lines();
  std::vector<bool> removeBranch;  // per open "If" or "Wizard Loop"
  for (int32_t i = 0; i < int32_t(p.names.size()); ++i) {
    const std::string& name = p.names[size_t(i)];
    // Statements flagged "C" are skipped entirely: they open or close no branch and get no media
    // location.
    if (size_t(i) < p.flags.size() && p.flags[size_t(i)] == "C") continue;
    if (name == "If" || name == "Wizard Loop") {
      std::string tested = ExtractFileName(script.GetParameter(i, 1));
      // An If opens a REMOVE branch when its first parameter, reduced to its file name and cut at
      // the first '$', equals REMOVE in any case, as "remove$x" does; a Wizard Loop pushes false
      // so that its End pops the matching entry.
      removeBranch.push_back(name == "If" && EqualsNoCase(tested.substr(0, tested.find('$')), "REMOVE"));
    } else if ((name == "Else" || name == "Else If") && !removeBranch.empty()) {
      // After Else or Else If the statements no longer belong to the REMOVE branch.
      removeBranch.back() = false;
    } else if (name == "End" && !removeBranch.empty()) {
      removeBranch.pop_back();
    }
    const PluginDeclaration* d = declared(name);
    if (!d || d->folder.empty()) continue;
    if (locations.size() <= size_t(i)) locations.resize(size_t(i) + 1);
    locations[size_t(i)] = d->folder + "\\";
    if (std::find(removeBranch.begin(), removeBranch.end(), true) != removeBranch.end()) {
      SourcePos at;
      const std::string entry = size_t(i) < p.sourceLocations.size() ? p.sourceLocations[size_t(i)] : std::string();
      at.file = entry.substr(0, entry.rfind('*'));
      at.line = ToInt32Def(entry.substr(entry.rfind('*') + 1), 0) + 1;
      warnings.push_back(
          {at,
           "\"" + name + "\" runs when the product is removed, but its library lies in the data folder \"" + d->folder +
               "\", which the uninstall does not have: declare it without \"in\" so that it travels "
               "in the support folder",
           true});
    }
  }
  p.mediaLocations = HashedList(locations);
  (void)errors;
}

std::optional<uint16_t> PeMachine(std::string_view bytes) {
  const size_t coff = CoffHeader(bytes);
  if (!coff) return std::nullopt;
  return uint16_t(Read(bytes, coff, 2));
}

std::string MachineName(uint16_t machine) {
  if (machine == kMachineI386) return "i686";
  if (machine == kMachineAmd64) return "x86_64";
  return "machine " + std::to_string(machine);
}

PluginLibraryCheck InspectPluginLibrary(std::string_view bytes) {
  PluginLibraryCheck check;
  const size_t coff = CoffHeader(bytes);
  // Only images whose COFF characteristics (offset 18) carry the DLL flag get a machine; anything
  // else returns an empty check.
  if (!coff || !(Read(bytes, coff + 18, 2) & kFileDll)) return check;
  check.machine = uint16_t(Read(bytes, coff, 2));
  const std::vector<std::string> names = ExportNames(bytes, coff);
  // When several names are exported, the earliest one in kEntryPoints is reported.
  for (const char* entry : kEntryPoints)
    if (std::find(names.begin(), names.end(), entry) != names.end()) {
      check.entryPoint = entry;
      break;
    }
  return check;
}

void CarryPluginLibraries(const std::vector<PluginLibrary>& libraries, std::string_view engineBytes,
                          std::map<std::string, std::string>& supportFiles, std::vector<std::string>* notes) {
  const std::optional<uint16_t> engine = PeMachine(engineBytes);
  // Errors are gathered for every library and thrown together at the end, so one build reports all
  // of them.
  std::vector<BuildError> errors;
  for (const PluginLibrary& library : libraries) {
    if (library.source.empty()) continue;
    std::ifstream in(fs::u8path(library.source), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string what = "the plug-in library \"" + library.source + "\"";
    // Reaching end of file is the normal end of the copy; any other failure of the stream means
    // the file could not be read.
    if (!in.good() && !in.eof()) {
      errors.push_back({library.pos, "cannot read " + what});
      continue;
    }
    const PluginLibraryCheck check = InspectPluginLibrary(bytes);
    if (!check.machine) {
      errors.push_back({library.pos, what + " is not a Windows library (a PE file marked as a DLL)"});
      continue;
    }
    if (engine && *check.machine != *engine) {
      errors.push_back({library.pos, what + " is built for " + MachineName(*check.machine) +
                                         ", but the engine is built for " + MachineName(*engine) +
                                         ": the engine can load only libraries of its own architecture"});
      continue;
    }
    if (check.entryPoint.empty()) {
      errors.push_back({library.pos, what + " does not export RunTimeExecute (nor RunTimeExecute@24 or "
                                            "_RunTimeExecute@24)"});
      continue;
    }
    if (notes)
      notes->push_back(Where(library.pos) + ": " + library.setupPath + " exports " + check.entryPoint + " (" +
                       MachineName(*check.machine) + ")");
    // Stored by setup path, so a later library with the same path replaces an earlier one.
    if (library.inSupport) supportFiles[library.setupPath] = std::move(bytes);
  }
  if (!errors.empty()) throw BuildErrors(errors);
}

}  // namespace vornik
