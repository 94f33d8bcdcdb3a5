// One check of a setup: the prefix, the three snapshots around the install and the registered
// uninstall, and what they differ in.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker/report.h"
#include "checker/snapshot.h"

namespace vornik::check {

struct CheckOptions {
  std::string setup;                   // a setup folder or program
  std::vector<std::string> arguments;  // for the setup
  std::string allowFile, prefix, driver, wizardFolder, stepsFile;
  bool keep = false;
  int timeoutSeconds = 600;
};

// The check cannot run here (no Wine, no 32-bit Wine for a 32-bit setup, no driver).
struct CannotRun : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// The command line names something that is not there.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The setup program of a setup folder (its setup.exe, or its one program) or the program itself.
std::string SetupProgram(const std::string& setup);

// The uninstall command that a snapshot's uninstall registration holds, among the keys that
// are not in `before`: the entry with a display name first. Empty when there is none.
std::string RegisteredUninstall(const Snapshot& before, const Snapshot& after);
// A command line split as Windows programs split theirs: "\"C:\\a b\\x.exe\" A=1" -> {C:\a b\x.exe, A=1}.
std::vector<std::string> SplitCommandLine(const std::string& command);
// The exit code in a driver's output: its last "exit code: N" line; -1 when there is none.
long long DriverExitCode(const std::string& output);

// Runs the check (the install through the wizard when `wizardFolder` is given); `progress`
// hears what is going on.
CheckReport RunCheck(const CheckOptions& options, std::ostream& progress);

}  // namespace vornik::check
