// Rule lines of a dialog's rules file: "IF (C1.P1 = V1)  THEN  C2.P2 := V2;" (or " <> "),
// taken apart exactly as the runtime evaluates them.
#pragma once

#include <string>
#include <string_view>

namespace vornik {

struct DialogRule {
  std::string component, property, value;              // the condition: C1.P1, V1
  bool notEqual = false;                               // " <> " instead of " = "
  std::string targetComponent, targetProperty, targetValue;  // C2.P2 := V2
};

// Takes a rule line apart: the first four characters are dropped; the operator is " <> "
// when the rest holds it anywhere, else " = "; then C1 up to the first ".", P1 up to the
// operator, V1 up to ")  THEN  ", C2 up to ".", P2 up to " := ", V2 up to ";". A piece whose
// separator is missing takes the rest of the line (and leaves nothing for the pieces after
// it). Returns false when a separator was missing (the rule can still be evaluated; a
// checker reports it).
bool ParseDialogRule(std::string_view line, DialogRule& rule);

}  // namespace vornik
