// Packing a runnable setup folder: the engine with its payload, the support archive, the
// archive library and the data folder.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "builder/install_files.h"
#include "builder/progress.h"
#include "builder/web_media.h"
#include "formats/payload.h"

namespace vornik {

struct PackOptions {
  std::vector<std::string> sourceFiles;  // inputs beside the folders below (the script): never inside the output
  std::string outputFolder;              // the setup folder to write (replaced as a whole)
  std::string baseName = "setup";        // <base>.exe, <base>.res
  std::string enginePath;                // zelstub.exe
  std::string archiveLibraryPath;        // zel.lib
  std::string engineTextsPath;           // a message file appended to the copy of zel.lib; empty: none
  std::string engineTexts;               // without engineTextsPath: these bytes appended (a translated setup's)
  std::string supportFolder;             // its files go into <base>.res; empty: an empty archive
  // files the builder made for the support archive (compiled dialogs), by archive path, and the
  // support folder's files they stand for, which are left out
  std::map<std::string, std::string> supportFiles;
  std::set<std::string> supportLeftOut;
  std::string dataFolder;  // copied to <output>/data; empty: none
  // a Windows Installer package and a patch, copied as <base>.msi and <base>.msp; empty: none
  std::string packageFile, patchFile;
  // the files of "Install Files", copied into <output>/data
  std::vector<DataFile> dataFiles;
  // a web-media setup: the archive of each block goes into <output>/web, the folder to upload
  std::vector<WebMediaBlock> webBlocks;
  std::string webPassword;  // UTF-8; the blocks are encrypted with it when not empty
  // told of the packing and compressing; null: nobody
  BuildProgress* progress = nullptr;
  // applied to the program's bytes before they are written (time stamp, manifest), and run on
  // the written program (signing); null: nothing
  std::function<void(std::string& image)> prepareProgram;
  std::function<void(const std::string& path)> signProgram;
};

// The folder of a setup folder that holds the web media archives.
inline constexpr const char* kWebMediaFolder = "web";

// The file in a setup folder that lists what zelbuild wrote there, one relative path a line.
inline constexpr const char* kManifestName = "zelbuild-manifest.txt";

// Checks that the output folder may be written: it does not exist, is empty, or holds a
// previous zelbuild output and nothing else; it is not a source folder, inside one or
// around one. Throws std::runtime_error naming the folder as typed; touches nothing.
void CheckSetupTarget(const PackOptions& options);

// Writes the setup folder and returns the files written (relative to it). The folder is
// built in a new sibling folder and moved into place at the end, so a failure leaves the
// target as it was. The target is checked first (CheckSetupTarget). Throws std::runtime_error.
// The program's payload carries the checksum record of what was written (SealedPayloadFor).
std::vector<std::string> PackSetup(const Payload& payload, const PackOptions& options);

// The payload as the program of a setup folder carries it: its checksum record (section 23)
// names what the folder holds beside the program (<base>.res, zel.lib, <base>.msi, <base>.msp,
// every file below data\ by CRC-32, every web\*.7zip by SHA-256) and the files of the web media
// blocks by the paths they get in the data folder; then the seal. Throws std::runtime_error
// when a file cannot be read. The reading of the files is a step of `progress` when given.
std::string SealedPayloadFor(const Payload& payload, const std::string& folder, const std::string& baseName,
                             const std::vector<WebMediaBlock>& webBlocks = {}, BuildProgress* progress = nullptr);

}  // namespace vornik
