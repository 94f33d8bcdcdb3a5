// Load-time verification of a compiled script: nesting, labels, persistent variables,
// parameters and wizard loops, before any statement runs.
#pragma once

#include <string>
#include <vector>

#include "formats/text.h"

namespace vornik {

class CompiledScript;

struct VerifyResult {
  static constexpr int32_t kSuccess = -1;
  static constexpr int32_t kUnbalanced = 2147483644;  // block openers and closers do not match
  int32_t index = kSuccess;  // the offending statement, or one of the values above
  std::string message = "Script compiled successfully";
  int parameter = 0;  // the parameter the message is about (0: the statement as a whole)
  bool Ok() const { return index == kSuccess; }
};

// Runs the five passes, stopping at the first error. Clears the variable store first and
// leaves in it the variables the checks defined. Fills `statementStates`: "SKIP" for every
// statement, "FALSE" for those that record system changes.
VerifyResult VerifyScript(const CompiledScript& script, TextList& statementStates);

// The same checks, going on after an error: every error found, at most one per statement
// (the builder reports them all at once). The first is the one VerifyScript returns.
std::vector<VerifyResult> VerifyScriptAll(const CompiledScript& script, TextList& statementStates);

// The statements that record system changes (their state becomes "TRUE" when they run).
bool IsRecordingStatement(const std::string& name);

}  // namespace vornik
