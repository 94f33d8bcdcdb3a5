// Built setups ask about the system under Wine: the Windows release, the settings, the
// special folders in both bitness modes, System Restore, and bad numbers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// One statement and the value its result variable R must hold afterwards (compared
// ignoring letter case where `text` is set).
struct Check {
  std::string statement;
  std::string expected;
  bool text = false;
};

// A script that runs the checks in order: exit code 100 when all hold, else 1000 plus the
// index of the first that fails.
std::string CheckedScript(const std::vector<Check>& checks) {
  std::string s = "@title Sys\n@product-code {5E5E5E5E-0000-4000-8000-000000000001}\n";
  for (size_t i = 0; i < checks.size(); ++i) {
    const Check& c = checks[i];
    s += c.statement + "\n";
    if (c.expected == "-") continue;  // a statement without a result to check
    s += std::string("If: not R ") + (c.text ? "equals-ignore-case" : "equals") + " \"" + c.expected + "\"\n" +
         "  Terminate with Exit Code: " + std::to_string(1000 + i) + "\nEnd\n";
  }
  return s + "Terminate with Exit Code: 100\n";
}

void ExpectAllHold(const char* name, const std::vector<Check>& checks, const std::string& args = "") {
  auto setup = TestSetup::FromScript(name, CheckedScript(checks));
  DWORD code = setup->Run("/s " + args).exitCode;
  if (code >= 1000 && code < 1000 + checks.size())
    ADD_FAILURE() << "failed: " << checks[code - 1000].statement << " expected " << checks[code - 1000].expected;
  else
    EXPECT_EQ(code, 100u);
}

std::string Setting(int n) { return "Get System Settings: R " + std::to_string(n); }

TEST(SystemStatements, WhatWineReports) {
  char host[64] = {};
  DWORD size = sizeof host;
  GetComputerNameA(host, &size);
  std::vector<Check> checks = {
      {"Get OS or SP Level: R TRUE", "SEVEN"},
      {"Get OS or SP Level: R FALSE", "1"},
      {Setting(0), "TRUE"},    // an administrator
      {Setting(4), "TRUE"},    // 254 MB or more
      {Setting(17), "FALSE"},  // not the 95 family
      {Setting(18), "TRUE"},
      {Setting(19), "TRUE"},  // 4.0 to 6.1
      {Setting(26), "TRUE"},
      {Setting(69), "TRUE"},
      {Setting(79), "TRUE"},
      {Setting(27), "TRUE"},  // service pack 1, not 2
      {Setting(28), "FALSE"},
      {Setting(53), "FALSE"},  // no IIS
      {Setting(61), host},
      {Setting(63), "ADMIN"},
      {Setting(65), "TRUE"},   // 64-bit Windows
      {Setting(68), "FALSE"},  // a workstation
      {Setting(70), "FALSE"},  // the machine probes fault and are stepped over
      {Setting(71), "FALSE"},
      {Setting(74), "TRUE"},
      {Setting(75), "AMD64"},
      {Setting(76), "FALSE"},
      {Setting(81), "FALSE"},
      {Setting(82), std::to_string(GetSystemMetrics(SM_CXSCREEN))},
      {Setting(83), std::to_string(GetSystemMetrics(SM_CYSCREEN))},
      {Setting(86), ""},  // no such setting
      {Setting(-3), ""},
      // Internet Explorer is registered in the 64-bit view only in these prefixes
      {"Set 64 Bit Mode: FALSE FALSE TRUE", "-"},
      {Setting(85), "TRUE"},
      {"Set 64 Bit Mode: TRUE FALSE FALSE", "-"},
      {Setting(85), "FALSE"},
      // System Restore is a stand-in without a status under Wine
      {"System Restore: TRUE \"\" R \"Install $TITLE$\" 0", "UNINSTALLED"},
      {"System Restore: TRUE \"\" R \"" + std::string(5000, 'd') + "\" 3", "UNINSTALLED"},
      {"System Restore: FALSE \"\" \"\" \"\" \"\" none TRUE", "-"},  // not a number: nothing
      {"System Restore: FALSE \"\" \"\" \"\" \"\" 12 FALSE", "-"},
  };
  ExpectAllHold("sysinfo", checks);
}

TEST(SystemStatements, FoldersFollowTheBitnessMode) {
  const char* pf64 = "C:\\Program Files\\";
  const char* pf32 = "C:\\Program Files (x86)\\";
  const char* sys64 = "C:\\windows\\system32\\";
  const char* sys32 = "C:\\windows\\syswow64\\";
  std::vector<Check> checks = {
      {"Get Folder Location: R 20 FALSE", pf32, true},
      {"Get Folder Location: R 23 FALSE", sys32, true},
      {"Set 64 Bit Mode: FALSE FALSE TRUE", "-"},
      {"Get Folder Location: R 20 FALSE", pf64, true},
      {"Get Folder Location: R 20 TRUE", "C:\\Program Files\\Common Files\\", true},
      {"Get Folder Location: R 23 TRUE", sys64, true},
      {"Set 64 Bit Mode: FALSE FALSE FALSE", "-"},  // unchanged
      {"Get Folder Location: R 23 FALSE", sys64, true},
      {"Set 64 Bit Mode: TRUE TRUE FALSE", "-"},  // ia64
      {"Get Folder Location: R 23 FALSE", sys64, true},
      {"Set 64 Bit Mode: TRUE FALSE FALSE", "-"},
      {"Get Folder Location: R 23 FALSE", sys32, true},
      {"Get Folder Location: R 25 FALSE", "C:\\windows\\", true},
      {"Get Folder Location: R 10 FALSE", ""},  // no CD-ROM drive: no lone backslash
      {"Get Folder Location: R 29 TRUE", ""},
  };
  ExpectAllHold("folders", checks);
}

TEST(SystemStatements, BadNumbersEndTheScript) {
  struct Case {
    const char* statement;
    DWORD exitCode;  // 1603: the runtime error ended the script; 5: it went on
  } cases[] = {
      {"Get System Settings: R abc", 1603},
      {"Get System Settings: R \"\"", 1603},
      {"Get System Settings: R 99999999999", 1603},
      {"Get Folder Location: R 1x FALSE", 1603},
      {"System Restore: TRUE \"\" R desc three", 1603},
      {"Get Folder Location: R 2147483647 FALSE", 5},
      {"Set 64 Bit Mode: \"\" \"\" \"\"", 5},
  };
  for (const auto& c : cases) {
    auto setup =
        TestSetup::FromScript("bad", std::string("@title Bad\n") + c.statement + "\nTerminate with Exit Code: 5\n");
    EXPECT_EQ(setup->Run("/s").exitCode, c.exitCode) << c.statement;
  }
}

}  // namespace
}  // namespace vornik
