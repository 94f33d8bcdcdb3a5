// The payload's file table (section 22) beside its command headers (section 17).
//
// The command headers are pairs HEADER, statement index (0-based, decimal). The file table
// holds one group per header: the pair HEADER, "NEWHEADER" opens it, and the header's own
// pairs follow up to the next pair whose second text is "NEWHEADER" (or the end of the table).
// For "Install Files" a pair is the source file's path relative to the data folder
// (backslashes) and the subfolder below the target folder (may be empty; may end with a
// backslash: "NEWHEADER\" is how the subfolder "NEWHEADER" is written).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/payload.h"

namespace vornik {

struct FileTablePair {
  std::string source, second;
};

inline constexpr std::string_view kNewHeader = "NEWHEADER";

// Appends a header's group to the table.
void AppendFileTableGroup(TextList& table, const std::string& header, const std::vector<FileTablePair>& pairs);

// The pairs of a header's group; empty when the table has no group for it. Headers compare
// without regard to the case of A to Z, as the payload's look-ups do.
std::vector<FileTablePair> FileTableGroup(const HashedList& table, std::string_view header);

// The same pairs as references into the table's lines, which must outlive them: the engine
// reads a group of many files without copying its texts.
struct FileTablePairView {
  const std::string& source;
  const std::string& second;
};
std::vector<FileTablePairView> FileTableGroupView(const HashedList& table, std::string_view header);

// The header of a statement: the entry before the statement's index in the command headers;
// empty when it has none.
std::string CommandHeaderOf(const HashedList& headers, int32_t statementIndex);

}  // namespace vornik
