// Benchmark: the builder's compile time for a script of 20,000 statements and GetParameter
// look-ups per second on it. Prints its figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <string>

#include "builder/compiler.h"
#include "engine/script/compiled_script.h"

using namespace vornik;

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
  auto t0 = std::chrono::steady_clock::now();
  CompileResult r = CompileScriptFile("bench.zel", read);
  std::string payload = SerializePayload(r.payload);
  double compileSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  Payload lists = ParsePayload(payload);
  auto t1 = std::chrono::steady_clock::now();
  CompiledScript script(lists);
  double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  const size_t kLookups = 5000000;
  size_t sink = 0;
  auto t2 = std::chrono::steady_clock::now();
  for (size_t k = 0; k < kLookups; ++k) {
    int32_t i = int32_t((k * 7919) % size_t(script.Count()));
    int n = script.Name(i) == "End" ? 0 : 1 + int(k % 2);  // End reads no parameters
    sink += script.GetParameter(i, n).size();
  }
  double lookupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t2).count();

  std::printf("script of %zu statements (%zu bytes of payload)\n", r.statements, payload.size());
  std::printf("  compile (parse, check, verify, write): %.1f ms\n", compileSeconds * 1e3);
  std::printf("  load (key index):                      %.1f ms\n", loadSeconds * 1e3);
  std::printf("  GetParameter: %.1f million look-ups per second (%zu)\n", kLookups / lookupSeconds / 1e6, sink % 10);
  return 0;
}
