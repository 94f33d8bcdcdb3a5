// The entries a target-file list selects (see zel_archive.h: exact paths select an entry
// and everything below it; '*' and '?' are wildcards over the whole path).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornik {

// names: the list as given; paths: every entry's ANSI path with '\' separators. Returns 0
// and the selection, or the error code for an illegal name (1002) or a name that selects
// nothing (1010). An empty list selects every entry.
int32_t SelectEntries(const std::vector<std::string>& names, const std::vector<std::string>& paths,
                      std::vector<bool>* selected);

// '*' (any run, '\' included) and '?' (one character); A to Z fold.
bool WildcardMatch(const std::string& pattern, const std::string& text);

}  // namespace vornik
