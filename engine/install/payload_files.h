// The payload's file table: under each command header, the files of its statement as
// pairs of texts. A pair (header, "NEWHEADER") opens a header's files; they run up to the
// next pair whose second text is "NEWHEADER".
#pragma once

#include <string>
#include <vector>

namespace vornik {

struct PayloadFile {
  std::string source;  // relative to the data folder
  std::string second;  // by kind: the subfolder below the target folder, a setup library, an assembly name
};

std::vector<PayloadFile> PayloadFilesOf(const std::string& header);

}  // namespace vornik
