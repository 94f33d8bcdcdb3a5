// Benchmark of the interpreter: statements per second over flow statements (If, Else, End,
// While, Label, GoTo Label) of a 10,000-statement script run 100 times, in repeated runs
// (minimum, median and maximum). Prints its figures; it is not a test.
#include <cstdio>

#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/script/verify.h"
#include "tests/support/bench_figures.h"
#include "tests/support/script_fixture.h"

using namespace vornik;
using test::Stmt;

namespace {

int g_rounds = 0;
// the loop's only statement that is not flow: counts the rounds, ends them after 100
void CountRound(const CompiledScript&, int32_t) {
  if (++g_rounds == 100) DefineVariable("DONE", "TRUE", "bench");
}

}  // namespace

int main() {
  // X is set once, before the loop: the loop itself holds no "Set Variable"
  std::vector<Stmt> s = {{"Set Variable", {"X", "1"}}, {"Label", {"top"}}};
  const int kGroups = 1000;
  for (int g = 0; g < kGroups; ++g) {
    std::string label = "L" + std::to_string(g);
    s.push_back({"If", {"X", "0", "1", "FALSE"}});  // true
    s.push_back({"Comment", {}});
    s.push_back({"Else", {}});  // skips to the End
    s.push_back({"Comment", {}});
    s.push_back({"End", {}});
    s.push_back({"While", {"X", "0", "2", "FALSE"}});  // false: jumps past its Wend
    s.push_back({"Wend", {}});
    s.push_back({"GoTo Label", {label}});
    s.push_back({"Comment", {}});
    s.push_back({"Label", {label}});
  }
  s.push_back({"Count Round", {}});
  s.push_back({"If", {"DONE", "5", "", "TRUE"}});
  s.push_back({"GoTo Label", {"top"}});
  s.push_back({"End", {}});
  const int64_t executedPerRound = kGroups * 7 + 4;  // If Comment Else End While GoTo Label; the loop tail

  Payload p = test::MakeScript(s);
  p.pluginStatements = {};
  CompiledScript script(p);
  TextList states;
  VerifyResult v = VerifyScript(script, states);
  if (!v.Ok()) {
    std::printf("verification failed at %d: %s\n", v.index, v.message.c_str());
    return 1;
  }
  RegisterScriptStatements();
  RegisterStatement("Count Round", CountRound);
  std::vector<double> rates = zel::bench::TimeRuns([&] {
    ClearVariables();
    DefineVariable("SILENT", "TRUE", "bench");
    g_rounds = 0;
    Interpreter interpreter(script);
    interpreter.BuildLabels();
    double seconds = zel::bench::SecondsOf([&] { interpreter.Run(); });
    return double(executedPerRound * g_rounds) / seconds / 1e6;
  });
  std::printf("interpreter: script of %d statements, %d rounds (%lld statements executed)\n", script.Count(), g_rounds,
              static_cast<long long>(executedPerRound * g_rounds));
  zel::bench::PrintRuns("million statements per second", rates, "");
  return 0;
}
