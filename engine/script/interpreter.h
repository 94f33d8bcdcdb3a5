// The interpreter: runs the compiled script statement by statement on the main thread. It
// owns the statement pointer, the per-statement housekeeping, the block statements, loops,
// the wizard loop, labels, termination, dispatch and the runtime error report.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/run_outcome.h"

namespace vornik {

class Interpreter {
 public:
  enum class Outcome {
    Ended,         // the script ran to its end, "Terminate Install" or EndScript
    RuntimeError,  // a statement failed; the error was reported
  };

  explicit Interpreter(const CompiledScript& script);
  ~Interpreter();
  Interpreter(const Interpreter&) = delete;
  Interpreter& operator=(const Interpreter&) = delete;

  // The label table, built once verification has passed.
  void BuildLabels();
  // The main loop, then the end of the script: trace lines and the exit clean-up.
  Outcome Run();

  // Services for statement handlers.
  int32_t StatementIndex() const { return current_; }
  bool IsWizardLoopActive() const { return wizardActive_; }
  void SetWizardDirection(int direction) { wizardDirection_ = direction; }
  void EndScript() { endRequested_ = true; }
  const CompiledScript& Script() const { return script_; }

 private:
  enum Op : uint8_t {
    kDispatch, kIf, kElseIf, kElse, kEnd, kWhile, kWend, kRepeat, kUntil, kBreak, kContinue, kWizardLoop,
    kLabel, kGoTo, kNothing, kTerminate, kTerminateWithCode, kDisplayDialog,
  };

  bool Passed(int32_t i) const { return passed_[size_t(i)]; }  // commented or "Ignore"
  void PumpWhenDue() const;
  void Housekeeping();
  void BranchSkip();
  void EndSkip();
  int32_t ScanBlock(bool branchesToo) const;
  bool WizardMove();
  void LeaveWizard(int32_t from);
  int32_t LoopJump(int32_t from, int step, Op target) const;
  void Execute();
  void ReportRuntimeError(const std::string& message);
  void ModelessProgress();

  const CompiledScript& script_;
  std::vector<Op> ops_;
  std::vector<bool> passed_;
  std::vector<bool> touchesSystem_;  // neither flow nor a script-only statement
  std::vector<void (*)(const CompiledScript&, int32_t)> handlers_;
  std::unordered_map<std::string, int32_t, NoCaseHash, NoCaseEqual> labels_;  // the label table, hashed

  int32_t pointer_ = 0;  // StatementPointer: the next statement to fetch
  int32_t current_ = -1;
  std::vector<bool> ifBlocks_;  // per open If block, innermost last: whether a branch ran
  bool skipToBranch_ = false, skipToEnd_ = false, arrivedBySkip_ = false;
  std::vector<Op> loopStack_;  // kWhile or kRepeat per entered loop
  bool wizardActive_ = false, leftWizard_ = false;
  int wizardDirection_ = 1;
  bool endRequested_ = false;
  bool systemTouched_ = true;  // the statement before may have changed registry keys or folders
  mutable uint32_t lastPump_ = 0;
  uint64_t seenGeneration_ = ~uint64_t(0);
  std::string lastProgressText_;
  int32_t lastProgressValue_ = 0;
};

// The interpreter that runs now, for the services above; nullptr when none runs.
Interpreter* CurrentInterpreter();

// Runs the script held in GlobalLists(): verification, initialisation, the loop, the engine
// cache. Returns normally, or ends the process itself. (The Windows engine defines it.)
void RunScript(const std::string& msiPath);

}  // namespace vornik
