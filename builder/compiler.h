// Compiles a script source into the payload the engine carries.
#pragma once

#include <string>
#include <vector>

#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

struct CompileResult {
  Payload payload;
  size_t statements = 0;
  std::vector<BuildError> warnings;  // reported; the setup is written all the same
};

// Compiles and checks: unknown statement names (unless declared with @plugin), malformed and
// missing required parameters, the branches of "If" blocks, and everything the engine
// verifies when it loads the script (blocks, labels, required parameters, undefined
// variables), reporting every error found. Throws BuildErrors. Warns of statements the engine
// does not carry out yet and of a missing or borrowed product or revision code.
CompileResult CompileScript(const SourceScript& source);

// ParseScriptSource followed by CompileScript.
CompileResult CompileScriptFile(const std::string& path, const SourceReader& read);

}  // namespace vornik
