/*
 * Restores every engine-wide value to its default and provides the one process-wide instance.
 */
#include "engine/script/engine_state.h"

#include "engine/script/run_outcome.h"

namespace vornik {

void EngineState::Reset() {
  EnginePath.clear();
  EngineFolder.clear();
  EngineBaseName.clear();
  TempFolder.clear();
  SupportFolder.clear();
  ArchiveFile.clear();
  CommandLineTail.clear();
  Silent = false;
  UpdateSwitch = false;
  HelpSwitch = false;
  GroupPolicyPath.clear();
  SelfExtractorPath.clear();
  TraceLogPath.clear();
  MediaOverridePath.clear();
  MediaFolder.clear();
  CommandLineOverrides.clear();
  ExitCode = 0;
  // The run outcome is kept outside this struct and is reset along with it.
  ResetRunOutcome();
  TraceFirstWrite = true;
  CaptionTitle.clear();
  CaptionBranding = false;
  SingleInstanceMarker.clear();
  ProductCode.clear();
  RevisionCode.clear();
  ProductTitle.clear();
  MsiPath.clear();
  WebTimeoutSeconds = 10;
  ProgressRefreshActive = false;
}

// A function-local static: created on the first call and shared by every caller for the rest of
// the process.
EngineState& Engine() {
  static EngineState state;
  return state;
}

}  // namespace vornik
