/*
 * Tests the report side of the checker: which trace-log lines explain how a run ended, what exit
 * codes mean and when a run counts as a success, command-line splitting and reading the driver's
 * exit code, picking the uninstall command the install registered, and how Problems decides the
 * pass and the text, JSON and JUnit forms show it. Report and Left build small CheckReport and
 * Change values that the last four tests share. Each test builds its own inputs, so they need no
 * order.
 */
#include "checker/report.h"

#include <gtest/gtest.h>

#include "checker/check_run.h"
#include "formats/ansi.h"

namespace vornik::check {
namespace {

// Gives the UTF-16 little-endian bytes a trace log is stored in, which TraceReasons takes as
// input.
std::string Utf16(const std::string& text) { return Utf16LeBytes(Utf8ToUtf16(text)); }

TEST(TraceReasons, TakesTheLinesThatSayWhy) {
  // The SupportDir block must yield nothing. The line inside NATIVE ERROR comes out with "change
  // failed: " in front. The RuntimeError and ExitCode lines are kept whole.
  const std::string trace = Utf16(
      "<Vornik>\r\n    <SupportDir>\r\n      C:\\x\r\n    </SupportDir>\r\n"
      "        <NATIVE ERROR>\r\n          < Cannot write C:\\a.txt: error 5 >\r\n        </NATIVE ERROR>\r\n"
      "    <RuntimeError>Runtime error in setup script: Source File: a.zel; Line Number: 3; x</RuntimeError>\r\n"
      "    <ExitCode>1603: a change failed</ExitCode>\r\n</Vornik>\r\n");
  EXPECT_EQ(TraceReasons(trace),
            (std::vector<std::string>{
                "change failed: < Cannot write C:\\a.txt: error 5 >",
                "<RuntimeError>Runtime error in setup script: Source File: a.zel; Line Number: 3; x</RuntimeError>",
                "<ExitCode>1603: a change failed</ExitCode>"}));
  // Empty input gives no reasons rather than an error.
  EXPECT_TRUE(TraceReasons("").empty());
}

TEST(ExitCodeMeaning, SuccessIncludesRestartNeeded) {
  EXPECT_EQ(ExitCodeMeaning(3010), "success, restart needed");
  // Succeeded also needs ran, so it is set once and the loops vary only the code.
  RunReport run;
  run.ran = true;
  for (long long code : {0ll, 3010ll}) {
    run.code = code;
    EXPECT_TRUE(run.Succeeded()) << code;
  }
  // 3011, just above the restart code, fails, as do 1602 and 1603.
  for (long long code : {1ll, 1602ll, 1603ll, 3011ll}) {
    run.code = code;
    EXPECT_FALSE(run.Succeeded()) << code;
  }
}

TEST(CommandLines, SplitAndExitCodes) {
  // A quoted path keeps its space and loses its quotes; the words after it split at spaces.
  EXPECT_EQ(SplitCommandLine("\"C:\\ProgramData\\a b\\setup.exe\" REMOVE=TRUE MODIFY=FALSE"),
            (std::vector<std::string>{"C:\\ProgramData\\a b\\setup.exe", "REMOVE=TRUE", "MODIFY=FALSE"}));
  EXPECT_EQ(SplitCommandLine("C:\\x.exe"), (std::vector<std::string>{"C:\\x.exe"}));
  // Page lines may come before it; the "exit code:" line gives the code.
  EXPECT_EQ(DriverExitCode("page 1: Welcome\nexit code: 1603\n"), 1603);
  // 3221225477 does not fit in 32 bits, and the line ends in CRLF; both still parse.
  EXPECT_EQ(DriverExitCode("exit code: 3221225477\r\n"), 3221225477ll);
  // Output without an exit code line gives -1, the value RunReport uses for no code read.
  EXPECT_EQ(DriverExitCode("zelcheck-driver: x does not start\n"), -1);
}

TEST(RegisteredUninstall, PrefersTheEntryWithADisplayName) {
  Snapshot before, after;
  // Snapshot keys are looked up by lower-case path, so the root is spelled in lower case.
  const std::string root = "hklm\\software\\wow6432node\\microsoft\\windows\\currentversion\\uninstall\\";
  KeyState code;
  code.path = "HKLM\\...\\{CODE}";
  code.values["uninstallstring"] = RegistryValue{"UninstallString", kRegSz, "C:\\cache\\setup.exe"};
  KeyState title;
  title.path = "HKLM\\...\\Mirrowen";
  title.values["uninstallstring"] =
      RegistryValue{"UninstallString", kRegSz, "\"C:\\cache\\setup.exe\" REMOVE=TRUE MODIFY=FALSE"};
  title.values["displayname"] = RegistryValue{"DisplayName", kRegSz, "Mirrowen"};
  KeyState older = title;
  // This entry differs only in its uninstall string, so a result of "older" would show that an
  // entry already there before was picked.
  older.values["uninstallstring"].data = "older";
  before.keys[root + "older"] = older;
  after.keys[root + "older"] = older;
  // An entry present before the install is not the install's, so the result is empty.
  EXPECT_EQ(RegisteredUninstall(before, after), "");
  after.keys[root + "{code}"] = code;
  // A single new entry is used even though it has no DisplayName.
  EXPECT_EQ(RegisteredUninstall(before, after), "C:\\cache\\setup.exe");
  after.keys[root + "mirrowen"] = title;
  // With two new entries, the one with a DisplayName wins.
  EXPECT_EQ(RegisteredUninstall(before, after), "\"C:\\cache\\setup.exe\" REMOVE=TRUE MODIFY=FALSE");
}

// The install ran with installCode. The uninstall either ran with code 0 or did not run (code -1).
// installed, allowed and noise stay empty.
CheckReport Report(long long installCode, bool uninstalled, std::vector<Change> left) {
  CheckReport r;
  r.setup = "/work/out/setup.exe";
  r.install.ran = true;
  r.install.code = installCode;
  r.install.command = "Z:\\work\\out\\setup.exe /s";
  r.uninstall.ran = uninstalled;
  r.uninstall.code = uninstalled ? 0 : -1;
  r.left = std::move(left);
  return r;
}

// A file change's after text is "3 bytes" and a registry change's is REG_SZ "b". The text and
// JUnit tests look for these.
Change Left(Kind kind, bool registry, Action action, const std::string& subject) {
  Change c;
  c.kind = kind;
  c.registry = registry;
  c.action = action;
  c.subject = subject;
  c.before = "REG_SZ \"a\"";
  c.after = registry ? "REG_SZ \"b\"" : "3 bytes";
  return c;
}

// 3010 passes. A failed install that led to no uninstall reports only the install problem. Two
// leftovers give the plural "entries".
TEST(CheckReport, ProblemsDecideThePass) {
  struct Case {
    const char* what;
    CheckReport report;
    std::vector<std::string> problems;
  } cases[] = {
      {"clean", Report(0, true, {}), {}},
      {"restart needed", Report(3010, true, {}), {}},
      {"install failed", Report(1603, false, {}), {"the install failed: exit code 1603 (fatal error)"}},
      {"no uninstall registered", Report(0, false, {}), {"the install registered no uninstall command"}},
      {"leftovers",
       Report(
           0, true,
           {Left(Kind::Files, false, Action::Added, "C:\\a"), Left(Kind::Registry, true, Action::Changed, "HKLM\\b")}),
       {"2 entries are not as before the install"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.report.Problems(), c.problems);
    // Passed must agree with Problems: a pass only when the list is empty.
    EXPECT_EQ(c.report.Passed(), c.problems.empty());
  }
}

// An added entry is listed under "what the uninstall left" with "+" and its after text in
// parentheses. A changed one is listed under "did not restore" with "~" and before -> after. Both
// are grouped by kind with a count.
TEST(CheckReport, TextSaysWhatWasLeftAndWhatWasNotRestored) {
  CheckReport r = Report(0, true,
                         {Left(Kind::Files, false, Action::Added, "C:\\Program Files\\M\\kept.txt"),
                          Left(Kind::Registry, true, Action::Changed, "HKLM\\Software\\M\\Mode")});
  const std::string text = TextReport(r);
  EXPECT_NE(text.find("what the uninstall left:\n  files (1):\n    + C:\\Program Files\\M\\kept.txt (3 bytes)\n"),
            std::string::npos)
      << text;
  EXPECT_NE(
      text.find("did not restore:\n  registry (1):\n    ~ HKLM\\Software\\M\\Mode: REG_SZ \"a\" -> REG_SZ \"b\"\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("FAILED:\n  2 entries are not as before the install\n"), std::string::npos) << text;
  // A restart-needed install still reads as PASSED, with the restart noted.
  EXPECT_NE(TextReport(Report(3010, true, {})).find("PASSED: the install succeeded (a restart is needed)"),
            std::string::npos);
}

// The subject's backslash and quotes must come out escaped. The added entry shows only its after
// text, even though Left also set a before.
TEST(CheckReport, JsonCarriesTheCodesAndEntries) {
  CheckReport r = Report(0, true, {Left(Kind::Files, false, Action::Added, "C:\\a \"q\"")});
  const std::string json = JsonReport(r);
  EXPECT_NE(json.find("\"passed\": false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"exit_code\": 0, \"meaning\": \"success\""), std::string::npos) << json;
  EXPECT_NE(json.find("{\"kind\": \"files\", \"action\": \"added\", \"subject\": \"C:\\\\a \\\"q\\\"\", \"entry\": "
                      "\"file\", \"after\": \"3 bytes\"}"),
            std::string::npos)
      << json;
}

TEST(CheckReport, JunitHasATestcaseForEachRun) {
  // The subject holds <, > and &, which must be escaped in the XML.
  CheckReport leftovers = Report(0, true, {Left(Kind::Files, false, Action::Added, "C:\\a<b>&c")});
  std::string xml = JunitReport(leftovers);
  // The suite is named "zelcheck " plus the setup path. The leftovers fail only the uninstall
  // testcase.
  EXPECT_NE(xml.find("<testsuite name=\"zelcheck /work/out/setup.exe\" tests=\"2\" failures=\"1\""), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"1 entry is not as before the install\" type=\"leftovers\">"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find("+ C:\\a&lt;b&gt;&amp;c (3 bytes)"), std::string::npos) << xml;
  // When the install fails and the uninstall never ran, the install testcase fails with type
  // "install" and the uninstall one is skipped.
  xml = JunitReport(Report(1603, false, {}));
  EXPECT_NE(xml.find("failures=\"1\" errors=\"0\" skipped=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("type=\"install\""), std::string::npos) << xml;
  xml = JunitReport(Report(0, true, {}));
  // A passing report holds no failure element at all.
  EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;
}

}  // namespace
}  // namespace vornik::check
