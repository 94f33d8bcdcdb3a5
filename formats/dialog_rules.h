// Rule lines of a dialog's rules file, one rule a line:
//   IF (RadioButton2.Checked = True)  THEN  Button1.Enabled := True;
// four leading characters (any), C1.P1, " = " or " <> ", V1, ")  THEN  " (two blanks on each
// side), C2.P2, " := ", V2, ";". The operator is " <> " when the line holds " <> " anywhere
// after the leading characters; each part ends at the first occurrence of its separator.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vornik {

struct DialogRule {
  std::string component1, property1;
  bool notEqual = false;  // " <> "
  std::string value1;
  std::string component2, property2, value2;
  std::string rest;  // what follows the closing ";" (ignored)
};

// Parses one rule line. False when a separator is missing or a name is empty, with the
// message and the 1-based column where the line went wrong.
bool ParseDialogRule(std::string_view line, DialogRule* rule, std::string* message, size_t* column);

}  // namespace vornik
