// Built setups run their scripts under Wine: control flow, the trace of whole runs, runtime
// errors, verification failures, command-line values and single-instance runs.
#include <gtest/gtest.h>

#include "tests/support/script_fixture.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// A script whose LOG must end as `expected`: exit code 100 when it does, 1 when not.
std::string Checked(const std::string& body, const std::string& expected) {
  return "@title Flow\n@product-code {F10F10F1-0000-4000-8000-000000000001}\n"
         "@revision-code {F10F10F1-0000-4000-8000-000000000002}\n"
         "Set Variable: LOG \"\"\n" +
         body + "If: LOG equals \"" + expected + "\"\n  Terminate with Exit Code: 100\nEnd\nTerminate with Exit Code: 1\n";
}

TEST(Interpreter, ControlFlowOfBuiltSetups) {
  struct Case {
    const char* what;
    std::string body, log;
  } cases[] = {
      {"Else If after a false If; later conditions unevaluated",
       "Set Variable: A 0\nSet Variable: B 1\n"
       "If: A equals 1\n Set Variable: LOG $LOG$a\n"
       "Else If: B equals 1\n Set Variable: LOG $LOG$b\n"
       "Else If: LOG newer-than x.1\n Set Variable: LOG $LOG$c\n"
       "Else\n Set Variable: LOG $LOG$d\nEnd\n",
       "b"},
      {"nested blocks in a skipped branch",
       "Set Variable: A 0\nIf: A equals 1\n If: A equals 0\n  Set Variable: LOG x\n Else\n  Set Variable: LOG y\n End\n"
       "Else\n Set Variable: LOG $LOG$e\nEnd\n",
       "e"},
      {"While with Break and Continue",
       "Set Variable: N \"\"\nWhile: N defined\n Set Variable: N $N$x\n If: N equals x\n  Continue\n End\n"
       " Set Variable: LOG $LOG$w\n If: N equals xxx\n  Break\n End\nWend\n",
       "ww"},
      {"Repeat until true runs once",
       "Repeat\n Set Variable: LOG $LOG$r\nUntil: LOG contains r\n", "r"},
      {"GoTo clears pending skips",
       "Set Variable: A 0\nGoTo Label: there\nSet Variable: LOG no\nLabel: there\nSet Variable: LOG $LOG$t\n", "t"},
  };
  for (const auto& c : cases) {
    auto setup = TestSetup::FromScript("flow", Checked(c.body, c.log));
    EXPECT_EQ(setup->Run("/s").exitCode, 100u) << c.what;
  }
}

TEST(Interpreter, TraceOfANormalRun) {
  auto setup = TestSetup::FromScript("normal", Checked("Terminate with Exit Code: 3010\n", "never"));
  EXPECT_EQ(setup->Run("/s").exitCode, 3010u);
  TextList expected = test::TraceBeforeScript();
  for (const char* l : {"    <Variables>", "    </Variables>", "    <CompileScript>", "    </CompileScript>",
                        "    <BootStrap>", "    </BootStrap>", "    <vesk>", "    </vesk>", "    <ExitScript>",
                        "    </ExitScript>"})
    expected.push_back(l);
  for (const auto& l : test::TraceAfterScript()) expected.push_back(l);
  EXPECT_EQ(setup->Trace(), expected);
  // the support folder is gone
  EXPECT_EQ(GetFileAttributesA((setup->Temp() + "zel1").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Interpreter, RuntimeErrorShowsFileAndLineAndEndsTheScript) {
  auto setup = TestSetup::FromScript(
      "error", "@title Err\nComment: one\n@include part.zel\nTerminate with Exit Code: 9\n",
      {{"part.zel", "Comment: a\nComment: b\nTerminate with Exit Code: \"not a number\"\n"}});
  test::AnsweredBox box = test::AnswerMessageBox(setup->Start(""));
  EXPECT_EQ(box.text,
            "Runtime error in setup script:\r\rSource File: part\rLine Number: 3\r\r"
            "'not a number' is not a valid integer value");
  EXPECT_EQ(box.caption, "Err - Vornik Wizard");
  EXPECT_EQ(box.exitCode, 0u);  // the exit code as set so far
  TextList expected = test::TraceBeforeScript();
  for (const char* l : {"    <Variables>", "    </Variables>", "    <CompileScript>", "    </CompileScript>",
                        "    <BootStrap>", "    </BootStrap>", "    <vesk>"})
    expected.push_back(l);
  for (const auto& l : test::TraceAfterScript()) expected.push_back(l);
  EXPECT_EQ(setup->Trace(), expected);
}

TEST(Interpreter, VerificationFailureEndsWith314AndNoWindow) {
  using test::Stmt;
  const std::vector<Stmt> malformed[] = {
      {{"If", {"TITLE", "0", "x", "FALSE"}}},
      {{"Label", {"a"}}, {"Label", {"A"}}},
      {{"Break", {}}},
      {{"Wizard Loop", {}}, {"Set Variable", {"X", "1"}}, {"End", {}}},
      {{"GoTo Label", {"nowhere"}}},
  };
  for (const auto& script : malformed) {
    Payload p = test::MakeScript(script);
    p.productTitle = "Bad";
    auto setup = TestSetup::FromPayload("verify", p);
    test::RunResult r = setup->Run("", 30000);  // not silent: still no window
    EXPECT_EQ(r.exitCode, 314u);
    TextList trace = setup->Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "    <CompileScript>");
  }
}

TEST(Interpreter, CommandLineValuesWinOnlyInSilentRuns) {
  auto setup = TestSetup::FromScript("override",
                                     "@title Ovr\n"
                                     "Set Variable: TARGETDIR C:\\Other\n"
                                     "If: TARGETDIR equals \"D:\\App\"\n  Terminate with Exit Code: 10\nEnd\n"
                                     "If: TARGETDIR equals C:\\Other\n  Terminate with Exit Code: 20\nEnd\n"
                                     "Terminate with Exit Code: 30\n");
  EXPECT_EQ(setup->Run("/s TARGETDIR=D:\\App").exitCode, 10u);
  EXPECT_EQ(setup->Run("TARGETDIR=D:\\App").exitCode, 20u);
  // NAME=VALUE keeps the letter case of the value
  // (a variable only the command line defines is set somewhere in the script, so that the
  // load-time verification knows it; here after the end, where it never runs)
  auto value = TestSetup::FromScript("case",
                                     "@title Case\nIf: MYVALUE equals MixedCase\n Terminate with Exit Code: 5\nEnd\n"
                                     "Terminate with Exit Code: 6\nSet Variable: MYVALUE unused\n");
  EXPECT_EQ(value->Run("/s myvalue=MixedCase").exitCode, 5u);
}

TEST(Interpreter, SecondSingleInstanceRunDoesNothing) {
  const std::string script =
      "@title Single\n@revision-code {51515151-0000-4000-8000-000000000001}\n@setting SINGLEINSTANCE TRUE\n"
      "If: HOLD defined\n  While: HOLD equals 1\n  Wend\nEnd\nTerminate with Exit Code: 7\nSet Variable: HOLD unused\n";
  auto setup = TestSetup::FromScript("single", script);
  // the first run holds its marker while it loops
  HANDLE first = test::StartProgram("\"" + setup->Exe() + "\" /s HOLD=1",
                                    test::RunOptions{"", {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}}, 0});
  ASSERT_NE(first, nullptr);
  std::string marker = setup->Temp() + "{51515151-0000-4000-8000-000000000001}.zel";
  for (int i = 0; i < 300 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  ASSERT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  test::RunResult second = setup->Run("/s");
  EXPECT_EQ(second.exitCode, 0u);  // the script did not run
  TextList expected = test::TraceBeforeScript();
  for (const char* l : {"    <Variables>", "    </Variables>", "    <CompileScript>", "    </CompileScript>",
                        "    <BootStrap>", "    </BootStrap>"})
    expected.push_back(l);
  for (const auto& l : test::TraceAfterScript()) expected.push_back(l);
  EXPECT_EQ(setup->Trace(), expected);
  EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);  // still the first run's
  TerminateProcess(first, 0);
  WaitForSingleObject(first, 10000);
  CloseHandle(first);
  DeleteFileA(marker.c_str());
  // alone, the run removes its marker at the end
  EXPECT_EQ(setup->Run("/s").exitCode, 7u);
  EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vornik
