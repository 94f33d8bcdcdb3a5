// The exit code of a run. A script may give its own ("Terminate with Exit Code", 0 included);
// otherwise what happened decides: the installers' standard codes, which deployment tools
// read without a look at the trace. Each code but 0 and the script's own leaves one line in
// the trace log that says why: "    <ExitCode>N: reason</ExitCode>".
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

inline constexpr int32_t kExitUserCancelled = 1602;    // a person (or the script) cancelled
inline constexpr int32_t kExitFatalError = 1603;       // a change or fetch failed, the setup is damaged
inline constexpr int32_t kExitUnknownProduct = 1605;   // a removal of a product that is not installed
inline constexpr int32_t kExitAlreadyRunning = 1618;   // another run of this single-instance setup
inline constexpr int32_t kExitRestartRequired = 3010;  // installed; a restart completes it

// What happened during the run that decides its code when the script gives none. The first
// failure or cancel counts; a restart (3010) counts only while nothing failed, and gives way
// to a later failure.
void NoteRunOutcome(int32_t code, const std::string& reason);
// The code and reason noted so far (0 and "" when none).
int32_t NotedOutcomeCode();
const std::string& NotedOutcomeReason();

// A failure, a cancel or a runtime error decided the run so far (a restart does not count).
bool RunFailedSoFar();

// The script ended without a code of its own after a failure or a cancel, with ABORTONERROR
// not "FALSE": what the run applied and did not complete is undone, as after a runtime error.
bool RunEndsUndone();

// "Terminate with Exit Code" ran: its code is the run's, whatever happened.
void NoteScriptExitCode(int32_t code);
// A runtime error ended the script: 1603 unless the script gave a code, and its own trace
// line (no second one).
void NoteRuntimeError();

// At the end of the script: ExitCode from what was noted (ABORTEDONERROR still "TRUE" counts
// as a failed change) unless the script gave its own; the reason for the trace line is kept.
void SettleExitCode();
// The trace line of the settled code, once: nothing for 0, for the script's own code and
// after a runtime error.
void WriteExitCodeTrace();
// A start-up stop (11, 13, 14, 15, 314, a damaged setup): the code and its trace line.
void EndWithStartupCode(int32_t code, const std::string& reason);

// The start of a run (and of every in-process test).
void ResetRunOutcome();

}  // namespace vornik
