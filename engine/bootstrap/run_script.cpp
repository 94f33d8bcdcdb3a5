// The hand-over from the start-up to the interpreter, and back.
#include <windows.h>

#include "engine/bootstrap/initialise.h"
#include "engine/common/file_ops.h"
#include "engine/install/engine_cache.h"
#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/statements/register.h"

namespace vornik {

namespace {

// The setup medium was removed before the end: EXEDIR on a drive that is not a fixed disk
// and gone.
bool MediumRemoved() {
  // An EXEDIR shorter than two characters never counts as removed.
  std::string exeDir = GetVariable("EXEDIR");
  if (exeDir.size() < 2) return false;
  // A UNC path ("\\server\share\...") is passed to GetDriveTypeA whole; any other path gives its
  // drive root, e.g. "E:\setup\" gives "E:\".
  std::string root = exeDir.substr(0, 2) == "\\\\" ? exeDir : exeDir.substr(0, 3);
  // Only a drive that is not a fixed disk and whose folder has vanished counts; a fixed disk never
  // does.
  return GetDriveTypeA(root.c_str()) != DRIVE_FIXED && !FolderExists(exeDir);
}

// Follows the trace and clean-up order of the normal end of the start-up sequence, but passes true
// to FinishEngineCache and ends the process here instead of returning.
[[noreturn]] void EndOnRemovedMedium() {
  FinishEngineCache(true);
  SettleExitCode();
  WriteExitCodeTrace();
  WriteTrace("  </RunScript>");
  WriteTrace("  <Free>");
  FreeGlobalLists();
  WriteTrace("  </Free>");
  WriteTrace("  <CachedSupportDir>");
  const std::string& support = Engine().SupportFolder;
  if (!support.empty() && FolderExists(support)) DeleteFolderTree(support);
  WriteTrace("  </CachedSupportDir>");
  WriteTrace("  <RemovableMediaPrematureEject>");
  WriteTrace("  </RemovableMediaPrematureEject>");
  WriteTrace("</Vornik>");
  ExitProcess(static_cast<UINT>(Engine().ExitCode));
}

}  // namespace

void RunScript(const std::string& msiPath) {
  RegisterEngineStatements();
  CompiledScript script(GlobalLists());
  {
    // Scoped so that the interpreter is destroyed before FinishEngineCache and SettleExitCode run.
    Interpreter interpreter(script);
    // Short-circuit order: Run is never called when initialisation refuses the run, and the medium
    // is checked only after a run that Ended.
    if (InitialiseEngine(interpreter, msiPath) && interpreter.Run() == Interpreter::Outcome::Ended && MediumRemoved())
      EndOnRemovedMedium();
  }
  FinishEngineCache();
  SettleExitCode();
}

}  // namespace vornik
