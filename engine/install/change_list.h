// The change list: recording statements hand their change to the installation engine
// through RecordChange. In native mode each change becomes a record (kind, script line,
// fields as comma text, bitness mode) that a TNativeThread applies at once, or that waits in
// the queue until "Apply Changes" when DELAYUNTIL_APPLYCHANGES is "TRUE".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/text.h"

namespace vornik {

class CompiledScript;

// One queued record.
struct ChangeRecord {
  std::string kind;
  int32_t line = 0;  // 1-based statement number
  std::string fields;
  std::string bitness;
};

// The leading fields a statement handler fills right before RecordChange (cleared first).
TextList& ChangePrefix();

// The queue, in recording order, and the sum of the queued records' weights.
const std::vector<ChangeRecord>& ChangeListQueue();
uint64_t ChangeWeightTotal();
void ClearChangeList();  // the start of a run

// Native mode: NATIVE_ENGINE is "TRUE".
bool NativeMode();
// DELAYUNTIL_APPLYCHANGES is "TRUE".
bool DelayedMode();

// Hands a statement's change to the engine. False: the change was cancelled and the
// script must end.
bool RecordChange(const std::string& kind, const CompiledScript& script, int32_t index);
// The spooler behind RecordChange, also called with the request names "DELAYEDINSTALL",
// "UNINSTALL", "ROLLBACK", "PIN" and "UNPIN" (script may then be null).
bool SpoolChange(const std::string& kind, const CompiledScript* script, int32_t index, bool postpone);
// The record's fields as comma text (empty for the request names).
std::string BuildChangeRecord(const std::string& kind, const CompiledScript* script, int32_t index);

// The command header of statement `index` (the entry before its index in the header table);
// empty when it has none.
std::string CommandHeaderOf(int32_t index);
// The file whose presence marks a folder as the installation source: a Windows Installer
// setup's package; in native mode the first file that the setup's data folder carries (empty
// when it carries none, and then no source is needed). The engine cache of a native setup
// holds no package, so a package would never be found for its maintenance runs.
std::string InstallSourceMarker();
// Immediate native mode, before an "Install" kind is recorded in a maintenance run: makes
// sure the installation source can be found, asking for it when it cannot.
bool AcquireInstallSource();
// The folder-selection dialog of a missing installation source; a silent run counts as
// cancelled. The chosen folder, or its "data\" subfolder, must hold `file`; `folder` gets
// the one that does (trailing backslash).
bool AskForSourceFolder(const std::string& file, std::string& folder);
// The installation source was not found: a silent run failed (1603), a person cancelled the
// search (1602). `marker` is the file that was looked for.
void NoteSourcesNotFound(const std::string& marker);

// What the last TNativeThread left behind: 1 complete, 0 failed or cancelled, -1 an
// exception ended it; its last error message; whether a replacement or deletion was put off
// until the next restart during the run.
struct NativeOutcome {
  int32_t outcome = 1;
  std::string lastError;
  bool restartRequired = false;
};
NativeOutcome& NativeResult();

// The seams filled by the shell and Windows Installer parts: the pin step, and the
// installer run of "Apply Changes"/"Apply Patch" (outcome as above, error text).
using PinStep = void (*)(bool pinPhase);
void SetPinStep(PinStep step);
using InstallerRun = int32_t (*)(const CompiledScript& script, int32_t index, bool patch, std::string& error);
void SetInstallerRun(InstallerRun run);
InstallerRun CurrentInstallerRun();

}  // namespace vornik
