// Benchmark of the variable store: look-ups and $-substitutions per second with 500
// variables. Prints its figures; it is not a test.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/script/variables.h"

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
  double lookups = PerSecond(5000000, [&](size_t i) { sink = sink + GetVariable(names[i % 500]).size(); });

  // a 1 KB text with ten references
  std::string text;
  for (int r = 0; r < 10; ++r) {
    text += std::string(90, 'x');
    text += "$" + names[size_t(r * 37 % 500)] + "$";
  }
  text.resize(1024, 'y');
  const size_t expansions = 200000;
  double perSecond = PerSecond(expansions, [&](size_t) { sink = sink + ExpandVariables(text).size(); });
  double nsPerReference = 1e9 / perSecond / 10;

  std::printf("variable store, 500 variables\n");
  std::printf("  look-ups:   %.2f million per second\n", lookups / 1e6);
  std::printf("  expansions: %.0f per second of a 1 KB text with 10 references (%.0f ns per reference)\n",
              perSecond, nsPerReference);
  return 0;
}
