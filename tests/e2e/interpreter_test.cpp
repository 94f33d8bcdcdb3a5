// Built setups run their scripts under Wine: control flow, the trace of whole runs, runtime
// errors, verification failures, command-line values and single-instance runs.
#include <gtest/gtest.h>

#include "engine/common/file_ops.h"
#include "formats/text_lines.h"
#include "tests/support/script_fixture.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// A script whose LOG must end as `expected`: exit code 100 when it does, 1 when not.
std::string Checked(const std::string& body, const std::string& expected) {
  // LOG is emptied before the body runs, so every case builds its LOG from nothing. The expected
  // text is quoted in the final If, so a value with spaces or an empty one is compared whole. Any
  // path that skips that If, such as an earlier Terminate, yields the body's own exit code
  // instead.
  return "@title Flow\n@product-code {F10F10F1-0000-4000-8000-000000000001}\n"
         "@revision-code {F10F10F1-0000-4000-8000-000000000002}\n"
         "Set Variable: LOG \"\"\n" +
         body + "If: LOG equals \"" + expected + "\"\n  Terminate with Exit Code: 100\nEnd\nTerminate with Exit Code: 1\n";
}

// Each case passes only if its built setup exits with 100, which means the body left LOG exactly
// as listed. A runtime error or a wrong branch gives 1603 or 1 instead.
TEST(Interpreter, ControlFlowOfBuiltSetups) {
  // what names the case in failure messages, body is the script text placed after the preamble,
  // and log is the value LOG must hold at the end.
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
  // Worked case, While with Break and Continue: N starts as "" and so is defined. Pass one makes N
  // x and hits Continue, so no w is added. Pass two makes N xx and adds w. Pass three makes N xxx,
  // adds w, then breaks, giving "ww". In the GoTo case, running the skipped line would have left
  // LOG as "not" rather than "t".
  for (const auto& c : cases) {
    // Every case builds its own setup from its own script and runs it silently.
    auto setup = TestSetup::FromScript("flow", Checked(c.body, c.log));
    EXPECT_EQ(setup->Run("/s").exitCode, 100u) << c.what;
  }
}

TEST(Interpreter, TraceOfANormalRun) {
  // The script ends at once with 3010, so the If that Checked appends never runs and its expected
  // value "never" is unreachable.
  auto setup = TestSetup::FromScript("normal", Checked("Terminate with Exit Code: 3010\n", "never"));
  EXPECT_EQ(setup->Run("/s").exitCode, 3010u);
  // The whole trace must match line for line: the shared opening lines, the five section pairs in
  // this order, then the shared closing lines. An added, missing or reordered line fails the test.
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
  // The error sits on the third line of the included part.zel. It is reported as Source File
  // "part", Line Number 3, counted within that file and not within the main script. The main
  // script's "Terminate with Exit Code: 9" after the include never runs.
  auto setup = TestSetup::FromScript(
      "error", "@title Err\nComment: one\n@include part.zel\nTerminate with Exit Code: 9\n",
      {{"part.zel", "Comment: a\nComment: b\nTerminate with Exit Code: \"not a number\"\n"}});
  // The run is not silent, so the error appears in a message box. AnswerMessageBox answers it and
  // returns the box's text and caption along with the process exit code.
  test::AnsweredBox box = test::AnswerMessageBox(setup->Start(""));
  EXPECT_EQ(box.text,
            "Runtime error in setup script:\r\rSource File: part\rLine Number: 3\r\r"
            "'not a number' is not a valid integer value");
  EXPECT_EQ(box.caption, "Err - Vornik Wizard");
  EXPECT_EQ(box.exitCode, 1603u);  // the script set no code of its own: a failed run
  // In the trace the error is one line with "; " separators rather than the box's lone carriage
  // returns. It follows the opened <vesk>, which is never closed.
  TextList expected = test::TraceBeforeScript();
  for (const char* l : {"    <Variables>", "    </Variables>", "    <CompileScript>", "    </CompileScript>",
                        "    <BootStrap>", "    </BootStrap>", "    <vesk>",
                        "    <RuntimeError>Runtime error in setup script: Source File: part; Line Number: 3; "
                        "'not a number' is not a valid integer value</RuntimeError>"})
    expected.push_back(l);
  for (const auto& l : test::TraceAfterScript()) expected.push_back(l);
  EXPECT_EQ(setup->Trace(), expected);
}

TEST(Interpreter, RuntimeErrorOfASilentRunEndsWith1603AndTracesWhy) {
  struct Case {
    const char* what;
    std::string statement, traced;
  } cases[] = {
      {"a letter O for a zero", "Terminate with Exit Code: 1O", "Line Number: 4; '1O' is not a valid integer value"},
      {"a folder number that is no number", "Get Folder Location: WHERE \"twenty six\" FALSE",
       "Line Number: 4; 'twenty six' is not a valid integer value"},
      {"a code made of an undefined variable", "Set Variable: CODE $MISSING$\nTerminate with Exit Code: $CODE$",
       "Line Number: 5; '$MISSING$' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    auto setup = TestSetup::FromScript("silent-error", "@title Err\nSet Variable: A 1\nSet Variable: B 2\n" +
                                                           c.statement + "\nTerminate with Exit Code: 0\n");
    EXPECT_EQ(setup->Run("/s").exitCode, 1603u) << c.what;
    TextList trace = setup->Trace();
    // the line stands where the script stopped: after <vesk>, before the closing lines
    TextList after = test::TraceAfterScript();
    // At least after.size() + 2 lines are needed, so both indexes below stay inside the trace.
    ASSERT_GT(trace.size(), after.size() + 1) << c.what;
    // The error line stands just before the closing lines, and <vesk> just before it.
    const std::string& line = trace[trace.size() - after.size() - 1];
    EXPECT_EQ(line,
              "    <RuntimeError>Runtime error in setup script: Source File: main; " + c.traced + "</RuntimeError>")
        << c.what;
    EXPECT_EQ(trace[trace.size() - after.size() - 2], "    <vesk>") << c.what;
    EXPECT_EQ(TextList(trace.end() - after.size(), trace.end()), after) << c.what;
  }
}

TEST(Interpreter, VerificationFailureEndsWith314AndNoWindow) {
  using test::Stmt;
  // Each script must fail the load-time check. The set includes two labels that differ only in
  // letter case, a Break outside any loop, and a GoTo to a label that does not exist.
  const std::vector<Stmt> malformed[] = {
      {{"If", {"TITLE", "0", "x", "FALSE"}}},
      {{"Label", {"a"}}, {"Label", {"A"}}},
      {{"Break", {}}},
      {{"Wizard Loop", {}}, {"Set Variable", {"X", "1"}}, {"End", {}}},
      {{"GoTo Label", {"nowhere"}}},
  };
  for (const auto& script : malformed) {
    // The payload is built from statements and not from script text, and the title is set on it
    // directly.
    Payload p = test::MakeScript(script);
    p.productTitle = "Bad";
    auto setup = TestSetup::FromPayload("verify", p);
    test::RunResult r = setup->Run("", 30000);  // not silent: still no window
    EXPECT_EQ(r.exitCode, 314u);
    TextList trace = setup->Trace();
    ASSERT_GE(trace.size(), 2u);
    // The trace ends with an opened <CompileScript> followed by a single ExitCode line.
    // rfind(prefix, 0) == 0 checks that this line starts with the given text.
    EXPECT_EQ(trace[trace.size() - 2], "    <CompileScript>");
    EXPECT_EQ(trace.back().rfind("    <ExitCode>314: the script failed the load-time check: ", 0), 0u) << trace.back();
  }
}

// In the silent run TARGETDIR=D:\App outranks the script's own Set Variable, so the first If
// matches and the run exits with 10. Without /s the script's C:\Other stands and the run exits
// with 20. An exit of 30 would mean neither value held.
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
  // The name is given in lower case yet sets MYVALUE, while the value keeps its case. A 6 would
  // mean the comparison failed.
  EXPECT_EQ(value->Run("/s myvalue=MixedCase").exitCode, 5u);
}

// The value under HKCU\Software\VornikAbort\Sub, or "<none>".
std::string AbortValue() {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VornikAbort\\Sub", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\VornikAbort", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS
               ? (RegCloseKey(key), "<key left>")
               : "<none>";
  char data[64] = {};
  // The buffer starts zeroed and one byte is held back, so the data read stays terminated.
  DWORD size = sizeof data - 1;
  LONG r = RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::string(data) : "<value missing>";
}

// Only the runtime error, caused by "soon" not being an integer, rolls back the registry value
// that was written at once, removing both keys. Every other way of ending keeps "made". With
// END=none no If matches, and the GoTo skips the Set Variable that exists only so the check knows
// END.
TEST(Interpreter, ARuntimeErrorRollsBackWhatTheScriptChanged) {
  // a change made at once, then the way the script ends (END from the command line)
  auto setup = TestSetup::FromScript("abort",
                                     "@title Abort\n"
                                     "@product-code {F10F10F1-0000-4000-8000-0000000000A1}\n"
                                     "@revision-code {F10F10F1-0000-4000-8000-0000000000A2}\n"
                                     "Set Variable: NATIVE_ENGINE TRUE\n"
                                     "Set Variable: DELAYUNTIL_APPLYCHANGES FALSE\n"
                                     "Write Registry: \"\" 1 Software\\VornikAbort\\Sub Name made TRUE FALSE\n"
                                     "If: END equals error\n  Terminate with Exit Code: soon\nEnd\n"
                                     "If: END equals terminate\n  Terminate Install\nEnd\n"
                                     "If: END equals code\n  Terminate with Exit Code: 4\nEnd\n"
                                     "If: END equals applied\n"
                                     "  Apply Changes: \"\" RESULT TRUE FALSE\n"
                                     "  Terminate with Exit Code: 5\n"
                                     "End\n"
                                     "GoTo Label: done\nSet Variable: END unused\nLabel: done\n");
  struct Case {
    const char* end;
    uint32_t exitCode;
    const char* value;
  } cases[] = {
      {"error", 1603, "<none>"},  // a runtime error
      {"terminate", 0, "made"},   // "Terminate Install" ends the script as its end does
      {"code", 4, "made"},        // and so does "Terminate with Exit Code"
      {"applied", 5, "made"},     // a completed installation stays
      {"none", 0, "made"},        // the script ran to its end
  };
  const std::string cache = setup->Temp() + "cache";
  // base is the path prefix of the engine's log files, made of the revision code folder and then
  // the product code.
  const std::string base = cache + "\\{F10F10F1-0000-4000-8000-0000000000A2}\\{F10F10F1-0000-4000-8000-0000000000A1}";
  for (const Case& c : cases) {
    // Sub is deleted before its parent, because RegDeleteKeyA does not remove a key that still has
    // subkeys. Clearing the cache too makes every case a first install.
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikAbort\\Sub");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikAbort");
    DeleteFolderTree(cache + "\\");
    EXPECT_EQ(setup->Run("/s \"OVERRIDECACHE=" + cache + "\" END=" + c.end).exitCode, c.exitCode) << c.end;
    EXPECT_EQ(AbortValue(), c.value) << c.end;
    // Only the rolled-back case, a first install, must leave no elements or journal log.
    if (std::string(c.value) == "<none>") {
      // a first install rolled back leaves no log behind
      EXPECT_EQ(GetFileAttributesA((base + ".native.elements.log").c_str()), INVALID_FILE_ATTRIBUTES) << c.end;
      EXPECT_EQ(GetFileAttributesA((base + ".native.journal.log").c_str()), INVALID_FILE_ATTRIBUTES) << c.end;
    }
  }
  // Both keys are removed again so that later tests start with neither one.
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikAbort\\Sub");
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikAbort");
}

TEST(Interpreter, SecondSingleInstanceRunDoesNothing) {
  const std::string script =
      "@title Single\n@revision-code {51515151-0000-4000-8000-000000000001}\n@setting SINGLEINSTANCE TRUE\n"
      "If: HOLD defined\n  While: HOLD equals 1\n  Wend\nEnd\nTerminate with Exit Code: 7\nSet Variable: HOLD unused\n";
  auto setup = TestSetup::FromScript("single", script);
  // the first run holds its marker while it loops
  HANDLE first = test::StartProgram("\"" + setup->Exe() + "\" /s HOLD=1",
                                    test::RunOptions{"", {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}}, 0, ""});
  ASSERT_NE(first, nullptr);
  std::string marker = setup->Temp() + "{51515151-0000-4000-8000-000000000001}.zel";
  // The loop waits up to 300 × 50 ms, about 15 seconds, for the first run to create its marker.
  for (int i = 0; i < 300 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
  ASSERT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  // The second run stops after BootStrap with 1618, so its trace has no <vesk> section.
  test::RunResult second = setup->Run("/s");
  EXPECT_EQ(second.exitCode, 1618u);  // the script did not run
  TextList expected = test::TraceBeforeScript();
  for (const char* l : {"    <Variables>", "    </Variables>", "    <CompileScript>", "    </CompileScript>",
                        "    <BootStrap>", "    </BootStrap>"})
    expected.push_back(l);
  expected.push_back("    <ExitCode>1618: another run of this setup is in progress (" + marker +
                     " is held)</ExitCode>");
  for (const auto& l : test::TraceAfterScript()) expected.push_back(l);
  EXPECT_EQ(setup->Trace(), expected);
  EXPECT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);  // still the first run's
  // the first run is killed: its marker stays behind, held by nobody
  TerminateProcess(first, 0);
  WaitForSingleObject(first, 10000);
  CloseHandle(first);
  ASSERT_NE(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
  // the next run takes the marker over, runs, and removes it at the end
  EXPECT_EQ(setup->Run("/s").exitCode, 7u);
  EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Interpreter, SingleInstanceMarkerIsHeldForTheWholeRun) {
  const std::string script =
      "@title Held\n@revision-code {52525252-0000-4000-8000-000000000001}\n@setting SINGLEINSTANCE TRUE\n"
      "If: HOLD defined\n  While: HOLD equals 1\n  Wend\nEnd\nTerminate with Exit Code: 8\nSet Variable: HOLD unused\n";
  auto setup = TestSetup::FromScript("held", script);
  const std::string marker = setup->Temp() + "{52525252-0000-4000-8000-000000000001}.zel";
  // a marker left by a run that crashed long ago: nobody holds it
  ASSERT_TRUE(WriteFileBytes(marker, ""));
  HANDLE first = test::StartProgram("\"" + setup->Exe() + "\" /s HOLD=1",
                                    test::RunOptions{"", {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}}, 0, ""});
  ASSERT_NE(first, nullptr);
  // the run takes it over and holds it open: nobody else may open it while the run lasts
  bool held = false;
  // Opening with every share flag succeeds until the run holds the marker without sharing. Only
  // ERROR_SHARING_VIOLATION counts as held; any other failure is retried, up to 300 times.
  for (int i = 0; i < 300 && !held; ++i) {
    HANDLE h = CreateFileA(marker.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
      Sleep(50);
    } else {
      held = GetLastError() == ERROR_SHARING_VIOLATION;
      if (!held) Sleep(50);
    }
  }
  EXPECT_TRUE(held);
  // A zero timeout returns WAIT_TIMEOUT while the process is still running.
  EXPECT_EQ(WaitForSingleObject(first, 0), DWORD(WAIT_TIMEOUT));  // the run went on
  EXPECT_EQ(setup->Run("/s").exitCode, 1618u);                    // a second run is stopped
  TerminateProcess(first, 0);
  WaitForSingleObject(first, 10000);
  CloseHandle(first);
  // After the kill, a run without HOLD exits with 8 and removes the marker.
  EXPECT_EQ(setup->Run("/s").exitCode, 8u);
  EXPECT_EQ(GetFileAttributesA(marker.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace vornik
