// Entry paths that stay inside the target folder. An archive may name anything; before a
// byte is written, every path is split into its folder and file names and refused when it
// is absolute, carries a drive letter, climbs out with "..", names an alternate data stream
// or a device (CON, NUL, COM1...).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornik::sevenzip {

// Splits at '/' and '\' (empty and "." parts dropped). False, with the reason, for a path
// that would leave the target folder (or names nothing).
bool SplitEntryPath(std::u16string_view name, std::vector<std::u16string>* parts, std::string* reason);

}  // namespace vornik::sevenzip
