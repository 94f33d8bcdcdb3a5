// Compiles a script source into the payload the engine carries.
#pragma once

#include <string>
#include <vector>

#include "builder/install_files.h"
#include "builder/plugin_library.h"
#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

struct CompileResult {
  std::vector<BuildError> warnings;  // reported; the setup is written all the same
  Payload payload;
  size_t statements = 0;
  std::vector<DataFile> dataFiles;  // what "Install Files" puts into the setup's data folder
  std::vector<PluginLibrary> pluginLibraries;  // the libraries of plug-in statements (CarryPluginLibraries)
};

// Compiles and checks: unknown statement names (unless declared with @plugin), malformed
// parameters, and everything the engine verifies when it loads the script (blocks, labels,
// required parameters, undefined variables). Throws BuildErrors. The files that "Install Files"
// names are looked up relative to `mainFolder` (the main script's folder; empty: the current one);
// without `lookUpFiles` they are not looked up (their statements carry no files).
CompileResult CompileScript(const SourceScript& source, const std::string& mainFolder = std::string(),
                            bool lookUpFiles = true);

// ParseScriptSource followed by CompileScript.
CompileResult CompileScriptFile(const std::string& path, const SourceReader& read, bool lookUpFiles = true);

}  // namespace vornik
