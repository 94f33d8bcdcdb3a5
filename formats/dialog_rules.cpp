#include "formats/dialog_rules.h"

namespace vornik {

namespace {

// The text before the first `separator`, removed from `rest` with the separator; without
// the separator the whole rest.
bool TakeUntil(std::string_view& rest, std::string_view separator, std::string& piece) {
  size_t at = rest.find(separator);
  if (at == std::string_view::npos) {
    piece.assign(rest);
    rest = {};
    return false;
  }
  piece.assign(rest.substr(0, at));
  rest.remove_prefix(at + separator.size());
  return true;
}

}  // namespace

bool ParseDialogRule(std::string_view line, DialogRule& rule) {
  rule = DialogRule();
  std::string_view rest = line.size() > 4 ? line.substr(4) : std::string_view();
  rule.notEqual = rest.find(" <> ") != std::string_view::npos;
  bool whole = true;
  whole &= TakeUntil(rest, ".", rule.component);
  whole &= TakeUntil(rest, rule.notEqual ? " <> " : " = ", rule.property);
  whole &= TakeUntil(rest, ")  THEN  ", rule.value);
  whole &= TakeUntil(rest, ".", rule.targetComponent);
  whole &= TakeUntil(rest, " := ", rule.targetProperty);
  whole &= TakeUntil(rest, ";", rule.targetValue);
  return whole;
}

}  // namespace vornik
