// The demo setup that the installed layout's zelbuild built (tests/e2e/layout_test.sh, which
// names it in ZEL_LAYOUT_SETUP and the files it carries in ZEL_LAYOUT_PAYLOAD): it runs
// silently with its whole exit code 0 (the demo's own checks held), installs the payload where
// it registered, and its registered uninstall command removes it again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "formats/text.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using native_test::Exists;
using native_test::Read;
using native_test::RegString;

const std::string kSettings = "SOFTWARE\\Pellory\\Mirrowen";
const std::string kEntry = native_test::kUninstall + "Mirrowen";

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(InstalledLayout, TheDemoItBuiltInstallsAndUninstalls) {
  const std::string setup = Env("ZEL_LAYOUT_SETUP"), payload = Env("ZEL_LAYOUT_PAYLOAD");
  ASSERT_FALSE(setup.empty() || payload.empty()) << "run by layout_test.sh";
  test::ScratchFolder scratch("layout");
  CreateDirectoryA((scratch / "tmp").c_str(), nullptr);
  test::RunOptions options;
  options.env = {{"TMP", scratch / "tmp"}, {"TEMP", scratch / "tmp"}};
  const std::string trace = scratch / "trace.log";

  test::RunResult run = test::RunProgram("\"" + setup + "\" /s \"/l=" + trace + "\"", options);
  EXPECT_EQ(run.exitCode, 0u) << "the demo's exit code names its first failed check";
  TextList lines = test::ReadUtf16Lines(trace);
  ASSERT_FALSE(lines.empty()) << trace;
  EXPECT_EQ(lines.back(), "</Vornik>");
  const std::string target = RegString(HKEY_LOCAL_MACHINE, kSettings, "InstallDir");
  ASSERT_TRUE(Exists(target)) << target;
  for (const char* file : {"readme.txt", "docs\\notes.txt"})
    EXPECT_EQ(Read(IncludeTrailingBackslash(target) + file), Read(payload + "\\" + file)) << file;

  const std::string uninstall = RegString(HKEY_LOCAL_MACHINE, kEntry, "UninstallString");
  ASSERT_EQ(uninstall.rfind("\"", 0), 0u) << uninstall;
  EXPECT_EQ(test::RunProgram(uninstall + " /s", options).exitCode, 0u) << uninstall;
  EXPECT_FALSE(Exists(target));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kSettings, "InstallDir"), "<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kEntry, "UninstallString"), "<no key>");
}

}  // namespace
}  // namespace vornik
