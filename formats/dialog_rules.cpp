/*
 * Splits one rule line into its seven parts by consuming separators left to right from a shared
 * cursor. Each part ends at the first occurrence of its separator.
 */
#include "formats/dialog_rules.h"

namespace vornik {

bool ParseDialogRule(std::string_view line, DialogRule* rule, std::string* message, size_t* column) {
  size_t at = 0;  // offset in `line` of what is left
  // fail reports the offset where the failed part began, as a 1-based column. For example, a line
  // whose tested component is missing fails at column 5.
  auto fail = [&](size_t offset, std::string m) {
    *message = std::move(m);
    *column = offset + 1;
    return false;
  };
  // the text before the first `separator` in what is left, removed with the separator
  auto take = [&](std::string_view separator, std::string* out) {
    size_t p = line.find(separator, at);
    if (p == std::string_view::npos) return false;
    *out = std::string(line.substr(at, p - at));
    at = p + separator.size();
    return true;
  };
  // Only the length of the four leading characters is checked, never their content.
  if (line.size() < 4) return fail(0, "a rule line begins with four characters (\"IF (\")");
  at = 4;
  // The operator is settled before splitting. A " <> " anywhere later, even inside the new value,
  // makes property1 run up to it.
  const bool notEqual = line.find(" <> ", at) != std::string_view::npos;
  const std::string_view op = notEqual ? " <> " : " = ";
  DialogRule r;
  r.notEqual = notEqual;
  size_t start = at;
  if (!take(".", &r.component1))
    return fail(start, "expected \"Component.Property\" after the four leading characters");
  if (r.component1.empty()) return fail(start, "the tested component has no name");
  start = at;
  if (!take(op, &r.property1)) return fail(start, "expected \" = \" or \" <> \" after the tested property");
  if (r.property1.empty()) return fail(start, "the tested property has no name");
  start = at;
  if (!take(")  THEN  ", &r.value1))
    return fail(start, "expected \")  THEN  \" (two blanks on each side) after the tested value");
  start = at;
  if (!take(".", &r.component2)) return fail(start, "expected \"Component.Property\" after \"THEN\"");
  if (r.component2.empty()) return fail(start, "the changed component has no name");
  start = at;
  if (!take(" := ", &r.property2)) return fail(start, "expected \" := \" after the changed property");
  if (r.property2.empty()) return fail(start, "the changed property has no name");
  start = at;
  if (!take(";", &r.value2)) return fail(start, "expected \";\" after the new value");
  // The rule is written only on success; on failure, *rule keeps whatever it held before.
  r.rest = std::string(line.substr(at));
  *rule = std::move(r);
  return true;
}

}  // namespace vornik
