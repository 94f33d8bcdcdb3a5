#include "engine/script/interpreter.h"

#include <cstdio>
#include <unordered_map>

#include "engine/script/conditions.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/host.h"
#include "engine/script/localisation.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

Interpreter* g_current = nullptr;

constexpr uint32_t kPumpInterval = 315;  // ms between message pumps of the main loop
constexpr int kJumpPumpEvery = 313;      // statements stepped by a loop jump between looks at the clock

}  // namespace

Interpreter* CurrentInterpreter() { return g_current; }

Interpreter::Interpreter(const CompiledScript& script) : script_(script) {
  static const std::unordered_map<std::string, Op> kOps = {{"If", kIf},
                                                           {"Else If", kElseIf},
                                                           {"Else", kElse},
                                                           {"End", kEnd},
                                                           {"While", kWhile},
                                                           {"Wend", kWend},
                                                           {"Repeat", kRepeat},
                                                           {"Until", kUntil},
                                                           {"Break", kBreak},
                                                           {"Continue", kContinue},
                                                           {"Wizard Loop", kWizardLoop},
                                                           {"Label", kLabel},
                                                           {"GoTo Label", kGoTo},
                                                           {"Comment", kNothing},
                                                           {"Ignore", kNothing},
                                                           {"Terminate Install", kTerminate},
                                                           {"Terminate with Exit Code", kTerminateWithCode},
                                                           {"Display Dialog", kDisplayDialog}};
  const int32_t n = script.Count();
  ops_.resize(size_t(n), kDispatch);
  passed_.resize(size_t(n));
  touchesSystem_.resize(size_t(n));
  handlers_.resize(size_t(n));
  // plug-in statements come first in dispatch: a plug-in may take any name
  const TextList& plugins = script.Lists().pluginStatements;
  for (int32_t i = 0; i < n; ++i) {
    const std::string& name = script.Name(i);
    passed_[size_t(i)] = script.Commented(i) || name == "Ignore";
    bool plugin = false;
    for (const auto& p : plugins) plugin = plugin || p == name;
    auto it = kOps.find(name);
    if (!plugin && it != kOps.end()) ops_[size_t(i)] = it->second;
    handlers_[size_t(i)] = plugin ? PluginStatementHandler() : FindStatementHandler(name);
    Op op = ops_[size_t(i)];
    touchesSystem_[size_t(i)] = (op == kDispatch || op == kDisplayDialog) && (plugin || !ChangesNothingOutside(name));
  }
}

void Interpreter::BuildLabels() {
  labels_.clear();
  const TextList table = BuildLabelTable(script_);
  for (size_t k = 0; k + 1 < table.size(); k += 2) labels_.emplace(table[k], ToInt32Def(table[k + 1], -1));
}

Interpreter::~Interpreter() {
  if (g_current == this) g_current = nullptr;
}

// ---- per-statement housekeeping ---------------------------------------------------------

// Window messages are processed once kPumpInterval has passed since the last time.
void Interpreter::PumpWhenDue() const {
  if (HostTickCount() - lastPump_ >= kPumpInterval) {
    HostPumpMessages();
    lastPump_ = HostTickCount();
  }
}

void Interpreter::Housekeeping() {
  PumpWhenDue();
  HostRefreshPerStatement(systemTouched_);
  systemTouched_ = false;
  // mirror a few variables into engine state, unless no variable changed since last time
  uint64_t generation = Variables().Generation();
  if (generation != seenGeneration_) {
    EngineState& e = Engine();
    e.TraceLogPath = GetVariable("LOGGED");
    e.Silent = ToBool(GetVariable("SILENT"));
    e.CaptionTitle = GetVariable("TITLE");
    e.CaptionBranding = EqualsNoCase(GetVariable("VESKLOGO"), "TRUE");
    seenGeneration_ = generation;
  }
}

void Interpreter::ModelessProgress() {
  if (!HostModelessDialogShowing()) return;
  std::string text = GetVariable("PROGRESSTEXT");
  std::string progress = GetVariable("PROGRESS");
  auto value = ParseInt32(progress);
  if (!value) throw ScriptError("'" + progress + "' is not a valid integer value");
  if (text != lastProgressText_ || *value != lastProgressValue_) {
    lastProgressText_ = text;
    lastProgressValue_ = *value;
    HostSendModelessProgress(text, *value);
    HostWaitStep();
  }
}

// ---- skips ------------------------------------------------------------------------------

// Scans forward from the pointer for the "End" of the current block (and, with
// branchesToo, an "Else" or "Else If" of it); nested blocks are passed over whole.
int32_t Interpreter::ScanBlock(bool branchesToo) const {
  int depth = 0;
  for (int32_t i = pointer_; i < script_.Count(); ++i) {
    if (Passed(i)) continue;
    Op op = ops_[size_t(i)];
    if (op == kIf || op == kWizardLoop) {
      ++depth;
    } else if (op == kEnd) {
      if (depth == 0) return i;
      --depth;
    } else if (branchesToo && depth == 0 && (op == kElse || op == kElseIf)) {
      return i;
    }
  }
  return script_.Count();
}

void Interpreter::BranchSkip() {
  skipToBranch_ = false;
  int32_t at = ScanBlock(true);
  if (at < script_.Count() && ops_[size_t(at)] == kElse) {
    // the "Else" branch runs: execution continues after the "Else"
    if (!ifBlocks_.empty()) ifBlocks_.back() = true;
    pointer_ = at + 1;
    return;
  }
  pointer_ = at;  // "Else If" is evaluated next, "End" closes the block
  arrivedBySkip_ = true;
}

void Interpreter::EndSkip() {
  skipToEnd_ = false;
  pointer_ = ScanBlock(false);
}

// ---- loop jumps -------------------------------------------------------------------------

// Steps from `from` towards `target` (forward: a "Wend" or "Until"; backward: a "While" or
// "Repeat"), passing over commented statements and over whole nested loops on the way.
// Count() or -1 when the target is missing.
int32_t Interpreter::LoopJump(int32_t from, int step, Op target) const {
  int depth = 0, stepped = 0;
  for (int32_t i = from + step; i >= 0 && i < script_.Count(); i += step) {
    if (++stepped % kJumpPumpEvery == 0) PumpWhenDue();  // long jumps keep the windows alive
    if (script_.Commented(i)) continue;
    Op op = ops_[size_t(i)];
    bool opener = op == kWhile || op == kRepeat, closer = op == kWend || op == kUntil;
    if (step > 0 ? opener : closer) {
      ++depth;
    } else if (step > 0 ? closer : opener) {
      if (depth == 0 && op == target) return i;
      if (depth > 0) --depth;
    }
  }
  return step > 0 ? script_.Count() : -1;
}

// ---- the wizard loop --------------------------------------------------------------------

// Moves from the current statement in the wizard's direction to the next dialog, or leaves
// the loop. True when a statement was fetched.
bool Interpreter::WizardMove() {
  int32_t at = current_;
  if (wizardDirection_ == 0) {
    LeaveWizard(at);
    return true;
  }
  for (;;) {
    at += wizardDirection_;
    if (at < 0 || at >= script_.Count()) {
      LeaveWizard(at < 0 ? 0 : current_);
      return true;
    }
    if (Passed(at)) continue;
    Op op = ops_[size_t(at)];
    if (op == kDisplayDialog) {
      pointer_ = at + 1;
      current_ = at;
      return true;
    }
    if ((op == kEnd && wizardDirection_ > 0) || (op == kWizardLoop && wizardDirection_ < 0)) {
      LeaveWizard(at);
      return true;
    }
  }
}

void Interpreter::LeaveWizard(int32_t from) {
  int32_t end = from;
  while (end < script_.Count() && (Passed(end) || ops_[size_t(end)] != kEnd)) ++end;
  wizardActive_ = false;
  leftWizard_ = true;
  pointer_ = end + 1;
  current_ = end;
}

// ---- execution --------------------------------------------------------------------------

void Interpreter::Execute() {
  const int32_t i = current_;
  const bool bySkip = arrivedBySkip_;
  arrivedBySkip_ = false;
  switch (ops_[size_t(i)]) {
    case kIf:
      ifBlocks_.push_back(false);
      if (EvaluateCondition(script_, i))
        ifBlocks_.back() = true;
      else
        skipToBranch_ = true;
      return;
    case kElseIf:
      if (!bySkip) {
        skipToEnd_ = true;
      } else if (EvaluateCondition(script_, i)) {
        if (!ifBlocks_.empty()) ifBlocks_.back() = true;
      } else {
        skipToBranch_ = true;
      }
      return;
    case kElse:
      skipToEnd_ = true;  // reached by execution: a branch before it ran
      return;
    case kEnd:
      if (leftWizard_) {
        leftWizard_ = false;  // the end of a wizard loop closes no If block
      } else if (!ifBlocks_.empty()) {
        ifBlocks_.pop_back();
      }
      return;
    case kWhile:
      if (EvaluateCondition(script_, i))
        loopStack_.push_back(kWhile);
      else
        pointer_ = LoopJump(i, +1, kWend) + 1;
      return;
    case kWend: {
      if (!loopStack_.empty()) loopStack_.pop_back();
      int32_t w = LoopJump(i, -1, kWhile);
      pointer_ = w < 0 ? script_.Count() : w;  // the "While" is executed again
      return;
    }
    case kRepeat:
      loopStack_.push_back(kRepeat);
      return;
    case kUntil:
      if (EvaluateCondition(script_, i)) {
        if (!loopStack_.empty()) loopStack_.pop_back();
      } else {
        int32_t r = LoopJump(i, -1, kRepeat);
        pointer_ = r < 0 ? script_.Count() : r + 1;
      }
      return;
    case kBreak: {
      Op inner = loopStack_.empty() ? kWhile : loopStack_.back();
      pointer_ = LoopJump(i, +1, inner == kWhile ? kWend : kUntil) + 1;
      if (!loopStack_.empty()) loopStack_.pop_back();
      return;
    }
    case kContinue: {
      Op inner = loopStack_.empty() ? kWhile : loopStack_.back();
      int32_t o = LoopJump(i, -1, inner);
      pointer_ = o < 0 ? script_.Count() : o + 1;
      return;
    }
    case kWizardLoop:
      wizardActive_ = true;
      wizardDirection_ = 1;
      return;
    case kGoTo: {
      std::string label = script_.GetParameter(i, 1);
      auto it = labels_.find(label);
      if (it == labels_.end() || it->second < 0) throw ScriptError("LABEL undefined: " + label);
      pointer_ = it->second;
      ifBlocks_.clear();
      skipToBranch_ = skipToEnd_ = wizardActive_ = leftWizard_ = false;
      return;
    }
    case kLabel:
    case kNothing:
      return;
    case kTerminate:
      endRequested_ = true;
      return;
    case kTerminateWithCode: {
      std::string text = ExpandVariables(script_.GetParameter(i, 1));
      auto code = ParseInt32(text);
      if (!code) throw ScriptError("'" + text + "' is not a valid integer value");
      NoteScriptExitCode(*code);
      endRequested_ = true;
      return;
    }
    case kDisplayDialog:
    case kDispatch:
      if (auto h = handlers_[size_t(i)]) h(script_, i);
      return;
  }
}

// The runtime error: the message box (unless silent), and the same text as one line of the
// trace log, where the script stopped.
void Interpreter::ReportRuntimeError(const std::string& message) {
  const std::string file = script_.SourceFile(current_);
  const std::string line = std::to_string(script_.SourceLine(current_) + 1);
  const std::string heading = EngineText(kTextRuntimeErrorInScript);
  std::string traced = "    <RuntimeError>" + heading + " Source File: " + file + "; Line Number: " + line + "; " +
                       message + "</RuntimeError>";
  for (char& c : traced)
    if (c == '\r' || c == '\n') c = ' ';  // one line, whatever the message holds
  WriteTrace(traced);
  if (Engine().Silent) return;
  HostRuntimeErrorBox(heading + "\r\r" + "Source File: " + file + "\r" + "Line Number: " + line + "\r\r" + message);
}

Interpreter::Outcome Interpreter::Run() {
  g_current = this;
  lastPump_ = HostTickCount();
  Outcome outcome = Outcome::Ended;
  try {
    while (!endRequested_) {
      if (pointer_ >= script_.Count()) break;
      Housekeeping();
      if (skipToBranch_) BranchSkip();
      if (skipToEnd_) EndSkip();
      if (wizardActive_) {
        WizardMove();
      } else {
        while (pointer_ < script_.Count() && Passed(pointer_)) ++pointer_;
        if (pointer_ >= script_.Count()) break;
        current_ = pointer_++;
      }
      if (current_ >= script_.Count()) break;
      if (script_.Commented(current_)) continue;
      // a new LANGUAGE loads its tables; a language without them fails this statement
      RefreshTranslations();
      AssignVariable("ABORT", BoolText(ToBool(GetVariable("VESK_IsCancelled"))), "Cancel State");
      ModelessProgress();
      systemTouched_ = touchesSystem_[size_t(current_)];
      Execute();
    }
  } catch (const std::exception& e) {
    ReportRuntimeError(e.what());
    outcome = Outcome::RuntimeError;
    // a failed run never reports success: without a code of its own the process ends with
    // the installers' "fatal error during installation"
    NoteRuntimeError();
  }
  // A failed run: what the installation changed and did not complete is undone, after a
  // runtime error, and after a failure or a cancel that the script did not answer with a code
  // of its own (with ABORTONERROR "FALSE" the author asked the run to go on). A script that
  // installs at once and ends with "Terminate Install" or its own code after its changes
  // keeps them; a handler that ended the script (EndScript) has rolled back where that was due.
  if (outcome == Outcome::RuntimeError || RunEndsUndone()) HostRollbackIfEnabled();
  if (outcome == Outcome::Ended) {
    WriteTrace("    </vesk>");
    WriteTrace("    <ExitScript>");
  }
  HostExitCleanUp();
  if (outcome == Outcome::Ended) WriteTrace("    </ExitScript>");
  g_current = nullptr;
  return outcome;
}

}  // namespace vornik
