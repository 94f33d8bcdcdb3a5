/*
 * Shows the progress of build steps either as a bar redrawn in place with carriage returns or as
 * plain lines, depending on the terminal flag given to BuildProgress. Begin resets the step's
 * counters, Advance adds work and calls Show, which throttles output by the injected clock. Clear
 * blanks a drawn bar before other text, at End and on destruction. Only Verbosity::kNormal shows
 * anything.
 */
#include "builder/progress.h"

#include <algorithm>
#include <chrono>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vornik {

namespace {

constexpr double kRedrawSeconds = 0.1;  // a terminal's bar, at most ten times a second
constexpr double kLineSeconds = 30;     // a plain line when a tenth takes longer, that the log shows life
constexpr double kQuietSeconds = 1;     // a step done sooner writes no plain line: the summary tells it
constexpr int kBarWidth = 24;

}  // namespace

bool IsTerminal(FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

std::string ReadableBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = double(bytes) / 1024;
  int unit = 0;
  // Units stop at TB; 5,550,080 bytes is 5,420 KB, divided again to 5.29 and printed "5.3 MB",
  // while values from 100 on drop the decimal, as in "300 GB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

BuildProgress::BuildProgress(FILE* out, bool terminal, Verbosity verbosity, Clock clock)
    : out_(out), terminal_(terminal), verbosity_(verbosity), clock_(std::move(clock)) {
  if (!clock_) {
    const auto zero = std::chrono::steady_clock::now();
    clock_ = [zero] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - zero).count(); };
  }
  start_ = clock_();
}

BuildProgress::~BuildProgress() { Clear(); }

double BuildProgress::Elapsed() const { return clock_() - start_; }

void BuildProgress::Begin(const std::string& step, uint64_t files, uint64_t bytes) {
  // Ending first clears any bar of the previous step, so a new one never draws over it.
  End();
  step_ = step;
  files_ = files;
  bytes_ = bytes;
  doneFiles_ = doneBytes_ = 0;
  stepStart_ = lastShown_ = clock_();
  lastTenth_ = 0;
  active_ = true;
  if (terminal_) Show(true);
}

void BuildProgress::Advance(uint64_t files, uint64_t bytes) {
  if (!active_) return;
  doneFiles_ += files;
  doneBytes_ += bytes;
  Show(false);
}

void BuildProgress::End() {
  Clear();
  active_ = false;
}

void BuildProgress::Line(FILE* stream, const std::string& text) {
  Clear();
  std::fputs((text + "\n").c_str(), stream);
  std::fflush(stream);
  if (active_ && terminal_) Show(true);
}

std::string BuildProgress::StatusText() const {
  // the share done, by bytes (by files when the step has no bytes)
  const double share = bytes_   ? double(std::min(doneBytes_, bytes_)) / double(bytes_)
                       : files_ ? double(std::min(doneFiles_, files_)) / double(files_)
                                : 1.0;
  std::string text = step_;
  if (terminal_) {
    // The bar truncates: 50% fills 12 of the 24 cells.
    const int filled = int(share * kBarWidth);
    text += " [" + std::string(size_t(filled), '#') + std::string(size_t(kBarWidth - filled), '.') + "] ";
  } else {
    text += ": ";
  }
  text += std::to_string(doneFiles_) + " of " + std::to_string(files_) + " files, " + ReadableBytes(doneBytes_) +
          " of " + ReadableBytes(bytes_) + " (" + std::to_string(int(share * 100)) + "%)";
  const double seconds = clock_() - stepStart_;
  // The rate is left out until 0.05 seconds have passed and some bytes are done, which also keeps
  // the division off zero.
  if (seconds >= 0.05 && doneBytes_) text += ", " + ReadableBytes(uint64_t(double(doneBytes_) / seconds)) + "/s";
  return text;
}

void BuildProgress::Show(bool force) {
  if (verbosity_ != Verbosity::kNormal || !active_) return;
  const double now = clock_();
  if (terminal_) {
    // Forced draws, from Begin and after Line, skip the tenth-of-a-second limit.
    if (!force && now - lastShown_ < kRedrawSeconds) return;
    std::string text = StatusText();
    const size_t width = text.size();
    if (width < shownWidth_) text += std::string(shownWidth_ - width, ' ');  // over what the last one showed
    std::fputs(("\r" + text).c_str(), out_);
    std::fflush(out_);
    shownWidth_ = width;
    lastShown_ = now;
    return;
  }
  if (now - stepStart_ < kQuietSeconds) return;
  const uint64_t done = bytes_ ? doneBytes_ : doneFiles_, total = bytes_ ? bytes_ : files_;
  // Progress in tenths, by bytes when the step has bytes: 1,000 of 2,000 gives 5; a step with no
  // totals counts as 10.
  const int tenth = total ? int(std::min(done, total) * 10 / total) : 10;
  // A line is written when a new tenth is reached, or after 30 seconds without a line.
  if (tenth <= lastTenth_ && now - lastShown_ < kLineSeconds) return;
  lastTenth_ = std::max(lastTenth_, tenth);
  lastShown_ = now;
  std::fputs((StatusText() + "\n").c_str(), out_);
  std::fflush(out_);
}

void BuildProgress::Clear() {
  // Otherwise the last bar's width in blanks between two carriage returns erases it.
  if (!terminal_ || shownWidth_ == 0) return;
  std::fputs(("\r" + std::string(shownWidth_, ' ') + "\r").c_str(), out_);
  std::fflush(out_);
  shownWidth_ = 0;
}

}  // namespace vornik
