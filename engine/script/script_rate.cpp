// The interpreter's speed on a compiled script, natively: runs the payload that
// `zelbuild --payload` wrote, silently, with NAME=VALUE pairs as the command line gives them,
// and prints the seconds the run took. tools/bench-wine.sh sets the figure beside the same
// script's run under Wine.
//   script_rate PAYLOAD [NAME=VALUE ...]
#include <chrono>
#include <cstdio>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/script/verify.h"
#include "formats/text_lines.h"

using namespace vornik;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: script_rate PAYLOAD [NAME=VALUE ...]\n");
    return 2;
  }
  std::string text;
  if (!ReadFileBytes(argv[1], text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  Payload payload = ParsePayload(text);
  CompiledScript script(payload);
  TextList states;
  VerifyResult v = VerifyScript(script, states);
  if (!v.Ok()) {
    std::fprintf(stderr, "verification failed at %d: %s\n", v.index, v.message.c_str());
    return 2;
  }
  EngineState& e = Engine();
  e.Silent = true;
  ClearVariables();
  DefineVariable("SILENT", "TRUE", "Initialization");
  DefineVariable("VESK_IsCancelled", "FALSE", "Initialization");
  for (int k = 2; k < argc; ++k) {
    std::string pair = argv[k];
    size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::string name = ToUpperAZ(pair.substr(0, eq));
    e.CommandLineOverrides.push_back(name);
    e.CommandLineOverrides.push_back(pair.substr(eq + 1));
    DefineVariable(name, pair.substr(eq + 1), kOriginInjectOverride);
  }
  RegisterScriptStatements();
  Interpreter interpreter(script);
  interpreter.BuildLabels();
  auto t0 = std::chrono::steady_clock::now();
  Interpreter::Outcome outcome = interpreter.Run();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (outcome != Interpreter::Outcome::Ended) return 1;
  std::printf("%.6f\n", seconds);
  return e.ExitCode;
}
