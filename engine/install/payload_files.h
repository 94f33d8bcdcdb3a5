// The payload's file table as the engine reads it: the same reader (formats/file_table.h)
// as zelbuild's writer, so that the two never disagree about a command header's files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/install/file_copy.h"
#include "formats/file_table.h"

namespace vornik {

// source: relative to the data folder; second, by kind: the subfolder below the target
// folder, a setup library, an assembly name. The texts are the payload's own lines (held
// until the engine ends), not copies: a header may carry tens of thousands of files.
using PayloadFile = FileTablePairView;

// The files of a command header in the running setup's payload; none for an empty header.
std::vector<PayloadFile> PayloadFilesOf(const std::string& header);

// What a copy of a data-folder file (its path relative to the data folder) is checked
// against: the CRC-32 of the payload's checksum record.
CopyCheck DataFileCheck(std::string_view relative);

}  // namespace vornik
