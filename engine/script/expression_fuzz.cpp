// libFuzzer target: the expression evaluator and the structured condition on any bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/script/conditions.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string r = EvaluateExpression(text);
  if (r != "TRUE" && r != "FALSE" && r != "ERROR") __builtin_trap();
  // the same bytes as a value, a version and a substitution
  size_t cut = text.find('\n');
  std::string a = text.substr(0, cut), b = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  DefineVariable("F", a, "fuzz");
  DefineVariable("G", "$F$" + b, "fuzz");
  ExpandVariables(text);
  ExpandVariablesQuoted(b);
  for (const char* code : {"0", "1", "2", "3", "4", "5", "6"}) {
    try {
      EvaluateCondition("G", code, b, "FALSE");
    } catch (const ScriptError&) {
      // a version component that is not a number
    }
  }
  return 0;
}
