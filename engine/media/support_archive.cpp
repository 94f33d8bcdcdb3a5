#include "engine/media/support_archive.h"

namespace vornik {

// The archive library is not wired in yet: there is nothing to extract.
bool ExtractSupportArchive(const std::string&, const std::string&) { return true; }

}  // namespace vornik
