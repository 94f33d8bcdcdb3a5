// Compiles a script source into the payload the engine carries.
#pragma once

#include <string>
#include <vector>

#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

struct CompileResult {
  std::vector<BuildError> warnings;  // reported; the setup is written all the same
  Payload payload;
  size_t statements = 0;
};

// Compiles and checks: unknown statement names (unless declared with @plugin), malformed
// parameters, and everything the engine verifies when it loads the script (blocks, labels,
// required parameters, undefined variables). Throws BuildErrors.
CompileResult CompileScript(const SourceScript& source);

// ParseScriptSource followed by CompileScript.
CompileResult CompileScriptFile(const std::string& path, const SourceReader& read);

}  // namespace vornik
