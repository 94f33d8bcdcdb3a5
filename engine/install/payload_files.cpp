/*
 * Reads the running setup's payload tables: the files listed under a command header, and the
 * recorded CRC-32 that a copied data-folder file is checked against.
 */
#include "engine/install/payload_files.h"

#include "engine/install/integrity_checks.h"
#include "engine/script/global_lists.h"

namespace vornik {

std::vector<PayloadFile> PayloadFilesOf(const std::string& header) {
  if (header.empty()) return {};
  return FileTableGroupView(GlobalLists().payloadFiles, header);
}

CopyCheck DataFileCheck(std::string_view relative) {
  CopyCheck check;
  // With integrity checks off, the check stays an unchecked default.
  if (!IntegrityChecksOn()) return check;
  check.payload = true;
  std::string name(kRecordDataFolder);
  name += relative;
  if (auto crc = ParseCrc32Checksum(RecordedChecksum(GlobalLists(), name))) {
    check.recorded = true;
    check.crc = *crc;
  }
  return check;
}

}  // namespace vornik
