// Benchmark of the variable store: look-ups and $-substitutions per second with 500
// variables, in repeated runs (minimum, median and maximum). Prints its figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/variables.h"
#include "tests/support/bench_figures.h"

using namespace vornik;

namespace {

template <typename F>
double PerSecond(size_t iterations, F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  for (size_t i = 0; i < iterations; ++i) f(i);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return iterations / s;
}

}  // namespace

int main() {
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) {
    names.push_back("VARIABLE_NUMBER_" + std::to_string(i));
    DefineVariable(names.back(), "C:\\Program Files\\Value " + std::to_string(i) + "\\", "Bench");
  }
  volatile size_t sink = 0;
  std::vector<double> lookups = zel::bench::TimeRuns(
      [&] { return PerSecond(5000000, [&](size_t i) { sink = sink + GetVariable(names[i % 500]).size(); }) / 1e6; });

  // a 1 KB text with ten references
  std::string text;
  for (int r = 0; r < 10; ++r) {
    text += std::string(90, 'x');
    text += "$" + names[size_t(r * 37 % 500)] + "$";
  }
  text.resize(1024, 'y');
  const size_t expansions = 200000;
  std::vector<double> nsPerReference = zel::bench::TimeRuns(
      [&] { return 1e9 / PerSecond(expansions, [&](size_t) { sink = sink + ExpandVariables(text).size(); }) / 10; });

  std::printf("variable store, 500 variables\n");
  zel::bench::PrintRuns("look-ups, million per second", lookups, "");
  zel::bench::PrintRuns("expansions of a 1 KB text with 10 references, a reference", nsPerReference, "ns", 1);
  return 0;
}
