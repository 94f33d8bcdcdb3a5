// The one way the benchmarks time their work and print their figures.
//
// A benchmark with an outside reference (xcopy, rmdir, 7zz, a second engine) times interleaved
// pairs: ours, the reference, ours, ... after one warm-up pair, so that a machine that speeds up
// or slows down during the run weighs on both sides alike; it prints minimum, median and maximum
// of each side and of the pair's ratio (ours / reference: below 1 is faster than the reference).
// One without a reference (dialog loading, a page change) times repeated runs and prints
// minimum, median and maximum.
//
// Portable, header-only: the native benchmarks and the ones that run under Wine share it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zel::bench {

inline constexpr int kDefaultPairs = 7;

// Minimum, median and maximum of a set of figures.
struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> figures) {
  Spread s;
  if (figures.empty()) return s;
  std::sort(figures.begin(), figures.end());
  s.min = figures.front();
  s.max = figures.back();
  size_t n = figures.size();
  s.median = n % 2 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
  return s;
}

// Seconds of a callable's run, on the steady clock.
inline double SecondsOf(const std::function<void()>& work) {
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The figures of a paired run: each side's seconds and each pair's ratio ours / reference.
struct Pairs {
  std::vector<double> ours, reference, ratio;
};

// Times `pairs` interleaved pairs after one warm-up pair that is not kept. Each callable returns
// the seconds of its own work (so that a side may leave its set-up and clean-up out of the
// figure); SecondsOf() serves the plain case. The order inside a pair alternates, so that
// neither side always runs on the other's warm caches.
inline Pairs TimePairs(const std::function<double()>& ours, const std::function<double()>& reference,
                       int pairs = kDefaultPairs) {
  Pairs p;
  ours();
  reference();
  for (int i = 0; i < pairs; ++i) {
    double a, b;
    if (i % 2 == 0) {
      a = ours();
      b = reference();
    } else {
      b = reference();
      a = ours();
    }
    p.ours.push_back(a);
    p.reference.push_back(b);
    p.ratio.push_back(b > 0 ? a / b : 0);
  }
  return p;
}

// Times `runs` runs after one warm-up run that is not kept.
inline std::vector<double> TimeRuns(const std::function<double()>& work, int runs = kDefaultPairs) {
  work();
  std::vector<double> figures;
  for (int i = 0; i < runs; ++i) figures.push_back(work());
  return figures;
}

// "label: min 0.123 / median 0.130 / max 0.151 s"
inline std::string FormatSpread(const std::string& label, const Spread& s, const char* unit = "s", double scale = 1) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: min %.3f / median %.3f / max %.3f %s", label.c_str(), s.min * scale,
                s.median * scale, s.max * scale, unit);
  return line;
}

// Prints a paired figure as three lines: each side, then the ratio with the goal it is held to
// (goal <= 0: none).
inline void PrintPairs(const std::string& what, const std::string& oursName, const std::string& referenceName,
                       const Pairs& p, double goal = 0) {
  std::printf("%s (%zu interleaved pairs after a warm-up)\n", what.c_str(), p.ratio.size());
  std::printf("  %s\n", FormatSpread(oursName, SpreadOf(p.ours)).c_str());
  std::printf("  %s\n", FormatSpread(referenceName, SpreadOf(p.reference)).c_str());
  Spread r = SpreadOf(p.ratio);
  char goalText[64] = "";
  if (goal > 0) std::snprintf(goalText, sizeof goalText, " (goal: at most %.2f)", goal);
  std::printf("  ratio %s / %s: min %.2f / median %.2f / max %.2f%s\n", oursName.c_str(), referenceName.c_str(), r.min,
              r.median, r.max, goalText);
  std::fflush(stdout);
}

// Prints repeated runs: "  label: min ... / median ... / max ... s"
inline void PrintRuns(const std::string& label, const std::vector<double>& figures, const char* unit = "s",
                      double scale = 1) {
  std::printf("  %s (%zu runs after a warm-up)\n", FormatSpread(label, SpreadOf(figures), unit, scale).c_str(),
              figures.size());
  std::fflush(stdout);
}

}  // namespace zel::bench
