// Benchmark: the builder's compile time for a script of 20,000 statements, the compiled
// script's load and GetParameter look-ups per second on it, each in repeated runs (minimum,
// median and maximum). Prints its figures; it is not a test.
#include <cstdio>
#include <string>
#include <vector>

#include "builder/compiler.h"
#include "engine/script/compiled_script.h"
#include "tests/support/bench_figures.h"

using namespace vornik;
namespace bench = zel::bench;

int main() {
  const int kStatements = 20000;
  std::string source = "@title Bench\nSet Variable: COUNT 0\n";
  for (int i = 1; i < kStatements - 1; i += 3) {
    source += "If: COUNT equals " + std::to_string(i) + "\n";
    source += "  Set Variable: V" + std::to_string(i) + " \"value number " + std::to_string(i) + ", C:\\Path\"\n";
    source += "End\n";
  }
  auto read = [&](const std::string&, std::string& bytes) {
    bytes = source;
    return true;
  };
  size_t statements = 0;
  std::string payload;
  std::vector<double> compile = bench::TimeRuns([&] {
    return bench::SecondsOf([&] {
      CompileResult r = CompileScriptFile("bench.zel", read);
      payload = SerializePayload(r.payload);
      statements = r.statements;
    });
  });

  Payload lists = ParsePayload(payload);
  std::vector<double> load = bench::TimeRuns([&] { return bench::SecondsOf([&] { CompiledScript script(lists); }); });
  CompiledScript script(lists);
  const size_t kLookups = 5000000;
  size_t sink = 0;
  std::vector<double> lookups = bench::TimeRuns([&] {
    double seconds = bench::SecondsOf([&] {
      for (size_t k = 0; k < kLookups; ++k) {
        int32_t i = int32_t((k * 7919) % size_t(script.Count()));
        int n = script.Name(i) == "End" ? 0 : 1 + int(k % 2);  // End reads no parameters
        sink += script.GetParameter(i, n).size();
      }
    });
    return kLookups / seconds / 1e6;
  });

  std::printf("script of %zu statements (%zu bytes of payload)\n", statements, payload.size());
  bench::PrintRuns("compile (parse, check, verify, write)", compile, "ms", 1e3);
  bench::PrintRuns("load (key index)", load, "ms", 1e3);
  std::printf("  GetParameter: %s (%zu)\n",
              bench::FormatSpread("million look-ups per second", bench::SpreadOf(lookups), "").c_str(), sink % 10);
  return 0;
}
