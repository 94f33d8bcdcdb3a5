#include "engine/bootstrap/setup_integrity.h"

#include <windows.h>

#include "engine/bootstrap/startup_stop.h"
#include "engine/common/file_ops.h"
#include "engine/install/integrity_checks.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "formats/payload.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// A damaged support archive or archive library keeps the code of a failed extraction.
constexpr int kExitSupportDamaged = 15;

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// What the check found, in the trace (a silent run's only account) and in the stop.
[[noreturn]] void Stop(int exitCode, const std::string& message) {
  WriteTrace("      <Checksum>" + message + "</Checksum>");
  throw StartupStop{exitCode, message};
}

// Why a file does not match its record; empty when it does.
std::string Mismatch(const std::string& path, std::string_view name) {
  const std::string recorded = RecordedChecksum(GlobalLists(), name);
  if (recorded.empty()) return "the setup's checksum record does not name " + Quoted(path);
  const auto expected = ParseCrc32Checksum(recorded);
  uint32_t crc = 0;
  if (!FileCrc32(path, crc)) return Quoted(path) + " cannot be read";
  if (!expected || *expected != crc)
    return Quoted(path) + " does not match the checksum recorded when the setup was built";
  return std::string();
}

}  // namespace

void CheckPayloadFile(const EngineState& e, const std::string& payloadFile) {
  if (!IntegrityChecksOn()) return;
  std::string text;
  const PayloadSeal seal = ReadFileBytes(payloadFile, text) ? CheckPayloadSeal(text) : PayloadSeal::kMissing;
  if (seal == PayloadSeal::kSound) return;
  DeleteFileA(payloadFile.c_str());
  Stop(kExitFatalError,
       "The setup is damaged: " + Quoted(e.EnginePath) +
           (seal == PayloadSeal::kMissing ? " carries no checksum record"
                                          : " does not match the checksum recorded when it was built"));
}

void CheckSupportFiles(const EngineState& e) {
  if (!IntegrityChecksOn()) return;
  const std::pair<std::string, std::string_view> files[] = {{e.ArchiveFile, kRecordSupportArchive},
                                                            {e.EngineFolder + "zel.lib", kRecordArchiveLibrary}};
  for (const auto& [path, name] : files) {
    if (!FileExists(path)) continue;
    const std::string mismatch = Mismatch(path, name);
    if (!mismatch.empty()) Stop(kExitSupportDamaged, EngineText(kTextDecompressionFailure) + ": " + mismatch);
  }
}

void CheckPackageCopies(const EngineState& e) {
  if (!IntegrityChecksOn()) return;
  for (std::string_view extension : {kRecordPackage, kRecordPatch}) {
    const std::string copy = e.SupportFolder + e.EngineBaseName + std::string(extension);
    if (!FileExists(copy)) continue;
    const std::string source = e.EngineFolder + e.EngineBaseName + std::string(extension);
    if (RecordedChecksum(GlobalLists(), extension).empty()) {
      // a file beside the setup that it was not built with (a download of the same name):
      // never run with the setup's rights
      DeleteFileA(copy.c_str());
      WriteTrace("      <Checksum>" + Quoted(source) +
                 " is not part of this setup (its checksum record does not name it): not used</Checksum>");
      continue;
    }
    std::string mismatch = Mismatch(copy, extension);
    if (mismatch.empty()) continue;
    DeleteFileA(copy.c_str());
    Stop(kExitFatalError,
         "The setup is damaged: " + Quoted(source) + " does not match the checksum recorded when the setup was built");
  }
}

}  // namespace vornik
