#include "engine/media/support_archive.h"

#include "engine/media/archive_library.h"

namespace vornik {

// No password, existing files replaced, attributes and times kept, every entry.
bool ExtractSupportArchive(const std::string& archiveFile, const std::string& destFolder) {
  std::string errorText;
  return ExtractArchiveFiles(archiveFile, "", destFolder, ExtractProgress(), nullptr, true, true, errorText);
}

}  // namespace vornik
