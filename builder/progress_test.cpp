#include "builder/progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vornik {
namespace {

// What a progress wrote to its stream, read back.
std::string Written(FILE* f) {
  std::string text;
  std::rewind(f);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

// 2,000 files of 1,000 bytes, each taking `seconds` on the fake clock.
std::string Pack2000(bool terminal, Verbosity verbosity, double seconds) {
  FILE* out = std::tmpfile();
  double now = 0;
  {
    BuildProgress progress(out, terminal, verbosity, [&] { return now; });
    progress.Begin("packing data files", 2000, 2000000);
    for (int i = 0; i < 2000; ++i) {
      now += seconds;
      progress.Advance(1, 1000);
    }
    progress.End();
  }
  return Written(out);
}

TEST(BuildProgress, PlainLinesAreFewAndTellTheWorkDone) {
  struct Case {
    double secondsPerFile;
    size_t minLines, maxLines;
  } cases[] = {
      {0.0001, 0, 0},  // a step done within a second: the summary tells it
      {0.001, 5, 7},   // two seconds: a line for each tenth after the first second
      {0.5, 33, 43},   // 1,000 seconds: the tenths, and a line after half a minute without one
  };
  for (const Case& c : cases) {
    const std::string text = Pack2000(false, Verbosity::kNormal, c.secondsPerFile);
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    EXPECT_GE(lines, c.minLines) << text;
    EXPECT_LE(lines, c.maxLines) << text;
    EXPECT_EQ(text.find('\r'), std::string::npos);
    if (lines) {
      EXPECT_NE(text.find("packing data files: 2000 of 2000 files, 1.9 MB of 1.9 MB (100%)"), std::string::npos)
          << text;
    }
  }
  EXPECT_NE(Pack2000(false, Verbosity::kNormal, 0.001)
                .find("packing data files: 1000 of 2000 files, 977 KB of 1.9 MB (50%), "
                      "977 KB/s\n"),
            std::string::npos);
}

TEST(BuildProgress, ATerminalBarIsRedrawnInPlaceAtAModestRateAndClearedAtTheEnd) {
  const std::string text = Pack2000(true, Verbosity::kNormal, 0.001);  // two seconds
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const size_t draws = size_t(std::count(text.begin(), text.end(), '\r'));
  EXPECT_GE(draws, 15u);
  EXPECT_LE(draws, 25u);  // ten a second, the first one and the clearing
  EXPECT_NE(text.find("\rpacking data files [############............] 10"), std::string::npos) << text.substr(0, 400);
  // the last thing written leaves the line empty
  EXPECT_EQ(text.substr(text.size() - 1), "\r");
  EXPECT_EQ(text.find_first_not_of(' ', text.rfind('\r', text.size() - 2) + 1), text.size() - 1);
}

TEST(BuildProgress, QuietAndVerboseShowNoProgress) {
  for (bool terminal : {false, true}) {
    EXPECT_EQ(Pack2000(terminal, Verbosity::kQuiet, 0.01), "");
    EXPECT_EQ(Pack2000(terminal, Verbosity::kVerbose, 0.01), "");
  }
}

TEST(BuildProgress, AMessageClearsTheBarAndTheBarComesBack) {
  FILE* out = std::tmpfile();
  double now = 0;
  {
    BuildProgress progress(out, true, Verbosity::kNormal, [&] { return now; });
    progress.Begin("compressing", 2, 10);
    progress.Line(out, "a.zel:1:1: warning: careful");
    progress.Advance(2, 10);
  }
  const std::string bar = "compressing [........................] 0 of 2 files, 0 bytes of 10 bytes (0%)";
  const std::string clear = "\r" + std::string(bar.size(), ' ') + "\r";
  EXPECT_EQ(Written(out), "\r" + bar + clear + "a.zel:1:1: warning: careful\n\r" + bar + clear);
}

TEST(BuildProgress, ReadableBytes) {
  EXPECT_EQ(ReadableBytes(0), "0 bytes");
  EXPECT_EQ(ReadableBytes(1), "1 byte");
  EXPECT_EQ(ReadableBytes(1023), "1023 bytes");
  EXPECT_EQ(ReadableBytes(1024), "1.0 KB");
  EXPECT_EQ(ReadableBytes(5 * 1024 * 1024 + 300 * 1024), "5.3 MB");
  EXPECT_EQ(ReadableBytes(uint64_t(300) * 1024 * 1024 * 1024), "300 GB");
}

}  // namespace
}  // namespace vornik
