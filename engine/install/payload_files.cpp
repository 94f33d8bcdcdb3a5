#include "engine/install/payload_files.h"

#include "engine/script/global_lists.h"

namespace vornik {

std::vector<PayloadFile> PayloadFilesOf(const std::string& header) {
  std::vector<PayloadFile> files;
  if (header.empty()) return files;
  const TextList& l = GlobalLists().payloadFiles.Lines();
  bool inside = false;
  for (size_t k = 0; k + 1 < l.size(); k += 2) {
    if (l[k + 1] == "NEWHEADER") {
      if (inside) break;
      inside = EqualsNoCase(l[k], header);
      continue;
    }
    if (inside) files.push_back({l[k], l[k + 1]});
  }
  return files;
}

}  // namespace vornik
