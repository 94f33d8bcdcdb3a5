// Plug-in statements in the script source: "@plugin Name: library.dll [in FOLDER]" declares
// a statement that the library carries out, and the library the setup carries for it: in
// its support folder, or with "in FOLDER" in that sub-folder of its data folder (the
// statement's media location). See docs/plugins.md.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builder/install_files.h"
#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

struct PluginDeclaration {
  std::string name;     // the statement's name
  std::string library;  // as written: a path relative to the declaring file's folder; empty: none
  std::string folder;   // the data sub-folder that holds it; empty: the support folder
  SourcePos pos;
  std::string FileName() const;  // the library's file name, in the setup's code page
};

// A library the setup carries, found on the build machine.
struct PluginLibrary {
  std::string source;     // path on the build machine (UTF-8)
  std::string setupPath;  // in the support archive, or below the data folder
  bool inSupport = true;
  SourcePos pos;  // the declaring directive
};

// Reads the directive's value ("Name", or "Name: library [in FOLDER]"). Errors are recorded.
std::optional<PluginDeclaration> ReadPluginDirective(const SourceDirective& directive, std::vector<BuildError>& errors);

// Once the lists stand: the media location of every statement of a plug-in kept in the data
// folder; the libraries found on the build machine (relative to `mainFolder`; null: not
// looked up), those of the data folder added to `dataFiles`; a warning for a plug-in
// statement in a REMOVE branch whose library is not in the support folder (the uninstall
// runs from the engine cache, which holds the support folder's files only).
void PlacePluginLibraries(const std::vector<PluginDeclaration>& declarations, const std::string* mainFolder,
                          Payload& payload, std::vector<DataFile>& dataFiles, std::vector<PluginLibrary>& libraries,
                          std::vector<BuildError>& errors, std::vector<BuildError>& warnings);

// What a library file is, from its bytes: a PE library ("DLL") of its machine, exporting the
// entry point under one of the names the engine looks for.
struct PluginLibraryCheck {
  std::optional<uint16_t> machine;  // the COFF machine of a PE library; empty: not one
  std::string entryPoint;           // "RunTimeExecute", "RunTimeExecute@24" or "_RunTimeExecute@24"; empty: none
};
PluginLibraryCheck InspectPluginLibrary(std::string_view bytes);
// The COFF machine of a PE image (a program or a library); empty when it is not one.
std::optional<uint16_t> PeMachine(std::string_view bytes);
// "i686", "x86_64" or the number.
std::string MachineName(uint16_t machine);

// Reads every library, checks it against the engine's machine, and adds those of the support
// folder to `supportFiles` (archive path -> bytes). Throws BuildErrors that name the
// directive's file:line. `notes`, when given, is told which entry point each one exports.
void CarryPluginLibraries(const std::vector<PluginLibrary>& libraries, std::string_view engineBytes,
                          std::map<std::string, std::string>& supportFiles, std::vector<std::string>* notes = nullptr);

}  // namespace vornik
