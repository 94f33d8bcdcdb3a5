// zelcheck: installs a setup under Wine in a prefix of its own, reports what the install
// changed, runs the uninstall it registered and reports what that left (docs/testing-your-setup.md).
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "checker/check_run.h"

namespace {

namespace fs = std::filesystem;
using namespace vornik::check;

// Printed for --help and after every command-line error. The exit codes it lists are the ones main
// returns: 0 passed, 1 failed, 2 from Usage, and 3 from CannotRun, any other exception or a JUnit
// file that cannot be written.
const char kUsage[] =
    "usage: zelcheck [OPTIONS] SETUP [-- SETUP_ARGUMENTS...]\n"
    "Installs SETUP (a folder that zelbuild --setup wrote, or a setup program) silently under Wine in a\n"
    "throw-away prefix, runs the uninstall it registered, and reports what the install changed and what\n"
    "the uninstall left. Exit code 0 when the install succeeded (3010, restart needed, counts) and the\n"
    "uninstall left nothing that the allow-list does not name; 1 otherwise; 2 on a wrong command line;\n"
    "3 when the check could not run (Wine or its 32-bit part missing, no driver).\n"
    "  --allow FILE     patterns of what may stay after the uninstall, one a line (\"*\" any text,\n"
    "                   a folder or key takes in everything below it; # comments)\n"
    "  --json           the report as JSON on standard output (instead of the text)\n"
    "  --junit FILE     the report as JUnit XML: a testcase for the install, one for the uninstall\n"
    "  --prefix DIR     the Wine prefix (made when empty; kept afterwards)\n"
    "  --keep           keep the throw-away prefix and the logs (their folder is named)\n"
    "  --timeout SEC    the longest a run of the setup may take (default 600)\n"
    "  --wizard DIR     install through the setup's wizard instead of silently (needs a display: run\n"
    "                   under xvfb-run), pressing each page's default button after accepting a licence;\n"
    "                   a picture of every page in DIR (N-Page.bmp)\n"
    "  --steps FILE     the wizard walk's steps, one a line: \"page: button\" or \"page: field=value\"\n"
    "  --driver FILE    zelcheck-driver.exe (default: lib/vornik/x64/ of the installed layout)\n"
    "  --version, --help\n";

int Usage(const std::string& error) {
  std::cerr << "zelcheck: " << error << "\n" << kUsage;
  return 2;
}

// Reads the /proc/self/exe link. When the link cannot be read the result is empty, and the default
// driver path built from it becomes the relative "lib/vornik/x64/zelcheck-driver.exe".
std::string OwnExecutable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

}  // namespace

int main(int argc, char** argv) {
  CheckOptions options;
  bool json = false;
  std::string junit;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Takes the next argument as the option's value and steps past it. It returns false when the
    // option is last, so a trailing "--allow" is a usage error instead of a read past argv.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    // Everything after "--" goes to the setup unread, even words that look like options, and the
    // loop ends.
    if (arg == "--") {
      options.arguments.assign(argv + i + 1, argv + argc);
      break;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "zelcheck " << ZEL_VERSION << "\n";
      return 0;
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--keep") {
      options.keep = true;
    } else if (arg == "--allow" || arg == "--junit" || arg == "--prefix" || arg == "--driver" || arg == "--wizard" ||
               arg == "--steps" || arg == "--timeout") {
      std::string v;
      if (!value(v)) return Usage(arg + " needs a value");
      if (arg == "--allow") options.allowFile = v;
      if (arg == "--junit") junit = v;
      if (arg == "--prefix") options.prefix = v;
      if (arg == "--driver") options.driver = v;
      if (arg == "--wizard") options.wizardFolder = v;
      if (arg == "--steps") options.stepsFile = v;
      if (arg == "--timeout") {
        // atoi gives 0 for text that is no number, so "--timeout abc" is refused just like
        // "--timeout 0". "30s" is read as 30.
        options.timeoutSeconds = std::atoi(v.c_str());
        if (options.timeoutSeconds <= 0) return Usage("--timeout takes a number of seconds");
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (options.setup.empty()) {
      options.setup = arg;
    } else {
      return Usage("one setup at a time (arguments for the setup go after --): " + arg);
    }
  }
  if (options.setup.empty()) return Usage("no setup given");
  // Checked after the loop, so --steps and --wizard may come in either order.
  if (!options.stepsFile.empty() && options.wizardFolder.empty()) return Usage("--steps goes with --wizard");
  // The driver is chosen in this order: --driver, then a non-empty ZELCHECK_DRIVER, then the path
  // beside the installed zelcheck.
  if (options.driver.empty()) {
    const char* fromEnvironment = std::getenv("ZELCHECK_DRIVER");
    if (fromEnvironment && *fromEnvironment) {
      options.driver = fromEnvironment;
    } else {
      // bin/zelcheck -> lib/vornik/x64/zelcheck-driver.exe
      fs::path exe = OwnExecutable();
      options.driver = (exe.parent_path().parent_path() / "lib" / "vornik" / "x64" / "zelcheck-driver.exe").string();
    }
  }
  try {
    // Progress goes to standard error, so standard output holds only the report, as text or JSON.
    CheckReport report = RunCheck(options, std::cerr);
    if (json)
      std::cout << JsonReport(report);
    else
      std::cout << TextReport(report);
    // The JUnit file is written in addition to the report on standard output. If the write fails,
    // the result is 3 even though the report was already printed.
    if (!junit.empty()) {
      std::ofstream out(junit, std::ios::binary);
      out << JunitReport(report);
      if (!out) {
        std::cerr << "zelcheck: cannot write " << junit << "\n";
        return 3;
      }
    }
    return report.Passed() ? 0 : 1;
  } catch (const CannotRun& e) {
    std::cerr << "zelcheck: " << e.what() << "\n";
    return 3;
  } catch (const UsageError& e) {
    return Usage(e.what());
  } catch (const std::exception& e) {
    std::cerr << "zelcheck: " << e.what() << "\n";
    return 3;
  }
}
