// What zelbuild tells a person while it writes a setup: the progress of its long steps
// (packing the data files, compressing the archives) over their totals of files and bytes.
// On a terminal one bar is redrawn in place, at most ten times a second; elsewhere (a CI log,
// a pipe) a step that lasts more than a second writes a plain line for each tenth of its
// work, and one after half a minute without a line. Nothing is shown when the output is quiet, and no bar when it
// is verbose (its lines name every file instead).
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace vornik {

enum class Verbosity { kQuiet, kNormal, kVerbose };

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(FILE* stream);

// A size as a person reads it: "512 bytes", "4.0 KB", "12.3 MB", "1.20 GB" (units of 1,024).
std::string ReadableBytes(uint64_t bytes);

class BuildProgress {
 public:
  using Clock = std::function<double()>;  // seconds, never decreasing
  // `clock` empty: the steady clock.
  BuildProgress(FILE* out, bool terminal, Verbosity verbosity, Clock clock = {});
  ~BuildProgress();
  BuildProgress(const BuildProgress&) = delete;
  BuildProgress& operator=(const BuildProgress&) = delete;

  // A step with its totals ("packing", "compressing"); ends the step before it.
  void Begin(const std::string& step, uint64_t files, uint64_t bytes);
  // Work of the current step done since the last call.
  void Advance(uint64_t files, uint64_t bytes);
  // Ends the step: a terminal's bar is cleared.
  void End();
  // Writes a line of its own to `stream` (a message): the bar is cleared first and drawn
  // again after it.
  void Line(FILE* stream, const std::string& text);
  // Seconds since this object was made.
  double Elapsed() const;

 private:
  std::string StatusText() const;
  void Show(bool force);
  void Clear();

  FILE* out_;
  bool terminal_;
  Verbosity verbosity_;
  Clock clock_;
  double start_ = 0;
  std::string step_;
  bool active_ = false;
  uint64_t files_ = 0, bytes_ = 0, doneFiles_ = 0, doneBytes_ = 0;
  double stepStart_ = 0, lastShown_ = -1;
  int lastTenth_ = 0;
  size_t shownWidth_ = 0;  // the width of the bar on the terminal; 0: none shown
};

}  // namespace vornik
