// Extraction of the setup's support archive into the support folder at start-up.
#pragma once

#include <string>

namespace vornik {

// True when the archive was extracted into destFolder.
bool ExtractSupportArchive(const std::string& archiveFile, const std::string& destFolder);

}  // namespace vornik
