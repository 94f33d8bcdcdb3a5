// Packing a runnable setup folder: the engine with its payload, the support archive, the
// archive library and the data folder.
#pragma once

#include <string>
#include <vector>

#include "builder/install_files.h"
#include "formats/payload.h"

namespace vornik {

struct PackOptions {
  std::string outputFolder;        // the setup folder to write (replaced as a whole)
  std::string baseName = "setup";  // <base>.exe, <base>.res
  std::string enginePath;          // zelstub.exe
  std::string archiveLibraryPath;  // zel.lib
  std::string engineTextsPath;     // a message file appended to the copy of zel.lib; empty: none
  std::string supportFolder;       // its files go into <base>.res; empty: an empty archive
  std::string dataFolder;          // copied to <output>/data; empty: none
  // the files of "Install Files", copied into <output>/data
  std::vector<DataFile> dataFiles;
};

// Writes the setup folder and returns the files written (relative to it). The folder is
// built beside the target and moved into place at the end, so a failure leaves no partial
// setup. Throws std::runtime_error.
std::vector<std::string> PackSetup(const Payload& payload, const PackOptions& options);

}  // namespace vornik
