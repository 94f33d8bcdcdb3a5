// String, variable and arithmetic statements.
#include <algorithm>

#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

const char kPersistMarker[] = "$VESK$VESK$";

void SetVariable(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  std::string value = ExpandVariables(TranslatedParameter(s, i, 2, 1));
  std::string p1 = RawParameter(s, i, 1);
  bool persistent = false;
  size_t m = p1.find(kPersistMarker);
  if (m != std::string::npos) {
    persistent = p1.substr(m + sizeof kPersistMarker - 1) == "TRUE";
    p1 = p1.substr(0, m);
  }
  std::string name = PlainOrWrappedName(p1);
  DefineFirst(name, origin);
  AssignVariable(name, value, origin);
  if (persistent) {
    TextList& names = PersistentVariables();
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); }))
      names.push_back(name);
  }
}

}  // namespace

void RegisterTextStatements() { RegisterStatement("Set Variable", SetVariable); }

}  // namespace vornik
