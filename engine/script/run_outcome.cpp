/*
 * Keeps one shared record of how the run ends: the first nonzero code noted with its reason, plus
 * flags for a script-chosen exit code and a runtime error. Those flags take precedence, so
 * SettleExitCode and WriteExitCodeTrace only apply the noted code when neither is set.
 * ResetRunOutcome clears everything for a new run.
 */
#include "engine/script/run_outcome.h"

#include "engine/script/engine_state.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

struct RunOutcome {
  int32_t code = 0;
  std::string reason;
  bool scriptCode = false;    // "Terminate with Exit Code" ran
  bool runtimeError = false;  // the error has its own trace line
  bool traced = false;
};

RunOutcome& Outcome() {
  static RunOutcome outcome;
  return outcome;
}

// One line, whatever the reason holds.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

}  // namespace

void NoteRunOutcome(int32_t code, const std::string& reason) {
  RunOutcome& o = Outcome();
  if (code == 0) return;
  const bool restart = code == kExitRestartRequired;
  // A code already noted stays unless it is kExitRestartRequired and the new one is not; for
  // example, restart followed by 5 keeps 5, but 5 followed by restart keeps 5.
  if (o.code != 0 && (restart || o.code != kExitRestartRequired)) return;
  o.code = code;
  o.reason = OneLine(reason);
}

int32_t NotedOutcomeCode() { return Outcome().code; }
const std::string& NotedOutcomeReason() { return Outcome().reason; }

bool RunFailedSoFar() {
  const RunOutcome& o = Outcome();
  return o.runtimeError || (o.code != 0 && o.code != kExitRestartRequired);
}

bool RunEndsUndone() {
  const RunOutcome& o = Outcome();
  // Only the literal "FALSE" (case ignored) in ABORTONERROR prevents the undo; an empty or unset
  // value allows it.
  return !o.scriptCode && RunFailedSoFar() && !EqualsNoCase(GetVariable("ABORTONERROR"), "FALSE");
}

void NoteScriptExitCode(int32_t code) {
  Outcome().scriptCode = true;
  Engine().ExitCode = code;
}

void NoteRuntimeError() {
  RunOutcome& o = Outcome();
  o.runtimeError = true;
  // An exit code set by "Terminate with Exit Code" outlasts a later runtime error.
  if (!o.scriptCode) Engine().ExitCode = kExitFatalError;
}

void SettleExitCode() {
  RunOutcome& o = Outcome();
  if (o.scriptCode || o.runtimeError) return;
  // ABORTEDONERROR counts only when no other code was noted.
  if (o.code == 0 && ToBool(GetVariable("ABORTEDONERROR")))
    NoteRunOutcome(kExitFatalError, "a change failed or was cancelled and the setup went on (ABORTEDONERROR)");
  Engine().ExitCode = o.code;
}

void WriteExitCodeTrace() {
  RunOutcome& o = Outcome();
  if (o.traced || o.scriptCode || o.runtimeError || Engine().ExitCode == 0) return;
  o.traced = true;
  WriteTrace("    <ExitCode>" + std::to_string(Engine().ExitCode) + ": " + o.reason + "</ExitCode>");
}

void EndWithStartupCode(int32_t code, const std::string& reason) {
  RunOutcome& o = Outcome();
  // Clears both flags so that the trace below is written and nothing keeps the startup code from
  // applying.
  o.scriptCode = o.runtimeError = false;
  o.code = code;
  o.reason = OneLine(reason);
  Engine().ExitCode = code;
  WriteExitCodeTrace();
}

void ResetRunOutcome() { Outcome() = RunOutcome(); }

}  // namespace vornik
