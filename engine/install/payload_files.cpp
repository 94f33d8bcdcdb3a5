#include "engine/install/payload_files.h"

#include "engine/script/global_lists.h"

namespace vornik {

std::vector<PayloadFile> PayloadFilesOf(const std::string& header) {
  if (header.empty()) return {};
  return FileTableGroupView(GlobalLists().payloadFiles, header);
}

}  // namespace vornik
