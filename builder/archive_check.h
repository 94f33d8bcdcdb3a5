// The archives a setup carries, checked when it is built: a 7z archive the setup's archive
// library cannot read (a method it does not know, damaged headers) would only fail on the
// user's machine, so the build refuses it.
#pragma once

#include <string>

namespace vornik {

// Throws std::runtime_error naming the archive and why it cannot be read. An archive whose
// headers are encrypted cannot be looked into without its password and passes.
void CheckArchiveReadable(const std::string& path);

// Checks every file below `folder` that starts with the 7z signature, whatever its name.
void CheckArchivesIn(const std::string& folder);

}  // namespace vornik
