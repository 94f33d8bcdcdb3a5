// The payload's file table as the engine reads it: the same reader (formats/file_table.h)
// as zelbuild's writer, so that the two never disagree about a command header's files.
#pragma once

#include <string>
#include <vector>

#include "formats/file_table.h"

namespace vornik {

// source: relative to the data folder; second, by kind: the subfolder below the target
// folder, a setup library, an assembly name. The texts are the payload's own lines (held
// until the engine ends), not copies: a header may carry tens of thousands of files.
using PayloadFile = FileTablePairView;

// The files of a command header in the running setup's payload; none for an empty header.
std::vector<PayloadFile> PayloadFilesOf(const std::string& header);

}  // namespace vornik
