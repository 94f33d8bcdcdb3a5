// The two ways a script decides: the structured condition of "If", "Else If", "While" and
// "Until" (variable, comparison code, value, negation), and free expressions of quoted
// operands ("Evaluate Expression").
#pragma once

#include <string>
#include <string_view>

namespace vornik {

class CompiledScript;

// The outcome of statement i's structured condition, negation applied.
bool EvaluateCondition(const CompiledScript& script, int32_t i);
// The same from its four parameters (name, code, value, negation), already translated.
bool EvaluateCondition(const std::string& name, const std::string& code, const std::string& value,
                       const std::string& negate);

// "TRUE", "FALSE" or "ERROR" for an expression whose variable references are already
// replaced. Comparisons of integers that do not fit in 32 bits compare as texts.
std::string EvaluateExpression(std::string_view text);

// Version a greater than version b (four numeric components, missing ones 0). A component
// before a "." that is not a number raises a ScriptError.
bool CompareVersions(std::string_view a, std::string_view b);

// The "Evaluate Expression" statement.
void EvaluateExpressionStatement(const CompiledScript& script, int32_t i);

}  // namespace vornik
