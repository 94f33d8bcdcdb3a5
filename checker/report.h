// What zelcheck found, and its three forms: text for a person, JSON and JUnit XML for machines.
#pragma once

#include <string>
#include <vector>

#include "checker/diff.h"

namespace vornik::check {

// One run of the setup (the install, or the registered uninstall).
struct RunReport {
  bool ran = false;
  std::string command;               // as it was run
  long long code = -1;               // the exit code whole; -1 when none was read
  std::string note;                  // why there is no code: "did not start", "still running after 600 s"
  std::vector<std::string> reasons;  // the trace log's lines that say why it ended as it did
  // through the wizard: "page 1: Welcome", one per page, and what the driver said of them
  std::vector<std::string> pages;
  bool Succeeded() const { return ran && (code == 0 || code == 3010); }
};

struct CheckReport {
  std::string setup;  // the setup program as given
  RunReport install, uninstall;
  std::vector<Change> installed;  // what the install added, changed and removed
  std::vector<Change> left;       // what is not as it was before the install, after the uninstall
  std::vector<Change> allowed;    // ... that the allow-list lets pass
  std::vector<Change> noise;      // what Wine and the engine write on every run (both runs)
  std::string allowFile;
  std::vector<std::string> notes;  // what else happened: a restart simulated, the prefix kept
  double seconds = 0;

  // The reasons the check fails; none when it passes.
  std::vector<std::string> Problems() const;
  bool Passed() const { return Problems().empty(); }
};

// What an exit code of the engine means: "success", "success, restart needed", "cancelled"...
std::string ExitCodeMeaning(long long code);
// The lines of a trace log (UTF-16 little-endian text) that say why a run ended as it did.
std::vector<std::string> TraceReasons(const std::string& utf16Text);

std::string TextReport(const CheckReport& report);
std::string JsonReport(const CheckReport& report);
// One testsuite with a testcase for the install and one for the uninstall; a failed one
// holds a failure element listing what went wrong (for the uninstall: every leftover).
std::string JunitReport(const CheckReport& report);

}  // namespace vornik::check
