// Built setups start, wait for and end small test programs of our own under Wine: exit
// codes, arguments with blanks and quotes, a program path with blanks and non-ASCII letters,
// no-wait starts, processes and windows ended by name, and a cancel during a wait.
#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "formats/text_lines.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// The test program, copied to `path`.
void PlaceProgram(const std::string& path) {
  CreateDirectoryA(path.substr(0, path.rfind('\\')).c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(test::BuildFile("tests/e2e/vornik_test_program.exe").c_str(), path.c_str(), FALSE)) << path;
}

// A script that fails with 1000 + n at the first check n (a statement, then the value R must
// hold) that does not hold, else ends with 100.
std::string Checked(const std::string& head, const std::vector<std::pair<std::string, std::string>>& checks) {
  std::string s = "@title Programs\n@product-code {5E5E5E5E-0000-4000-8000-000000000015}\n" + head;
  for (size_t i = 0; i < checks.size(); ++i)
    s += checks[i].first + "\nIf: not R equals \"" + checks[i].second +
         "\"\n  Terminate with Exit Code: " + std::to_string(1000 + i) + "\nEnd\n";
  return s + "Terminate with Exit Code: 100\n";
}

bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

// The program's folder has a blank and an "é" (the script is UTF-8, the engine's texts
// Windows-1252), and so has its name.
const char kFolderUtf8[] = "prog dir \xc3\xa9", kFolderAnsi[] = "prog dir \xe9";

TEST(ProgramStatements, ExitCodesArgumentsAndProcesses) {
  const std::string head = std::string("Set Variable: P \"$TEMPDIR$") + kFolderUtf8 + "\\run me.exe\"\n";
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"Run Program: $P$ FALSE \"exit 42\" TRUE R", "42"},
      {"Run Program: $P$ TRUE \"exit -3\" TRUE R", "-3"},
      {"Run Program: $TEMPDIR$missing.exe FALSE \"\" TRUE R", "-1"},
      // without waiting: the program still runs
      {"Run Program: $P$ TRUE \"sleep 60000 5\" FALSE R", "259"},
      {"Check Process: \"run me.exe\" R", "TRUE"},
      {"Check Process: \"RUN ME.EXE\" R", "TRUE"},
      {"Check Process: $P$ R", "FALSE"},  // a full path never matches
      {"Terminate Process: \"run me.exe\" R", "TRUE"},
      {"Check Process: \"run me.exe\" R", "FALSE"},
      {"Terminate Process: vornik-not-running.exe R", "TRUE"},
      {"Run Program: $P$ TRUE \"args \"\"$TEMPDIR$shell.txt\"\" \"\"a b\"\" \"\"c\\\"\"d\"\"\" TRUE R", "3"},
      {"Run Program As: $P$ $TEMPDIR$ \"args \"\"$TEMPDIR$as.txt\"\" \"\"x y\"\" \xc3\xa9\" 1 \"\" pw-secret-1 \"\" R "
       "TRUE \"VORNIK_ENV=from the script\"",
       "3"},
      {"Run Program As: $P$ \"\" \"exit 9\" 1 $VESK_UAC$ \"\" \"\" R TRUE", "9"},
      {"Run Program As: $P$ \"\" \"sleep 60000 1\" 1 \"\" \"\" \"\" R FALSE", "259"},
      {"Terminate Process: \"run me.exe\" R", "TRUE"},
      {"Run Program As: $TEMPDIR$missing.exe \"\" \"\" 1 \"\" \"\" \"\" R TRUE", "-11"},
  };
  auto setup = TestSetup::FromScript("programs", Checked(head, checks));
  const std::string folder = setup->Temp() + kFolderAnsi;
  PlaceProgram(folder + "\\run me.exe");
  DWORD code = setup->Run("/s").exitCode;
  if (code >= 1000 && code < 1000 + checks.size())
    ADD_FAILURE() << "failed: " << checks[code - 1000].first << " expected " << checks[code - 1000].second;
  else
    EXPECT_EQ(code, 100u);
  // each argument arrives as the script gave it; the shell starts the program in its folder
  EXPECT_EQ(native_test::Read(setup->Temp() + "shell.txt"), "cwd=" + folder + "\nenv=\n[a b]\n[c\"d]\n");
  EXPECT_EQ(native_test::Read(setup->Temp() + "as.txt"),
            "cwd=" + setup->Temp().substr(0, setup->Temp().size() - 1) + "\nenv=from the script\n[x y]\n[\xe9]\n");
  // the password is nowhere in the trace
  for (const std::string& line : setup->Trace()) EXPECT_EQ(line.find("pw-secret-1"), std::string::npos) << line;
}

TEST(ProgramStatements, BadShowStateIsARuntimeError) {
  auto setup = TestSetup::FromScript("programs-bad",
                                     Checked("Run Program As: x.exe \"\" \"\" hidden \"\" \"\" \"\" R TRUE\n", {}));
  EXPECT_EQ(setup->Run("/s").exitCode, 1603u);
  bool reported = false;
  for (const std::string& line : setup->Trace())
    reported = reported || line.find("'hidden' is not a valid integer value") != std::string::npos;
  EXPECT_TRUE(reported);
}

// Of two running programs, exactly the named one ends; of two windows, exactly the one whose
// title and class match.
TEST(ProgramStatements, TerminateEndsOnlyTheNamedProcessAndWindow) {
  auto setup = TestSetup::FromScript(
      "programs-end", Checked("", {{"Terminate Process: victim.exe R", "TRUE"},
                                   {"Check Process: bystander.exe R", "TRUE"},
                                   {"Terminate Program: \"Target One\" TestWindow\nSet Variable: R done", "done"}}));
  const std::string victim = setup->Temp() + "victim.exe", bystander = setup->Temp() + "bystander.exe";
  PlaceProgram(victim);
  PlaceProgram(bystander);
  HANDLE v = test::StartProgram("\"" + victim + "\" sleep 60000 0");
  HANDLE b = test::StartProgram("\"" + bystander + "\" sleep 60000 0");
  HANDLE w1 = test::StartProgram("\"" + bystander + "\" window \"Vornik Target One\"");
  HANDLE w2 = test::StartProgram("\"" + bystander + "\" window \"Vornik Target Two\"");
  // both windows exist before the setup looks for them
  for (int i = 0; i < 100 && (!FindWindowA("VornikTestWindow", "Vornik Target One") ||
                              !FindWindowA("VornikTestWindow", "Vornik Target Two"));
       ++i)
    Sleep(50);
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  EXPECT_EQ(WaitForSingleObject(v, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(Running(b));
  EXPECT_EQ(WaitForSingleObject(w1, 10000), WAIT_OBJECT_0);
  DWORD closed = 0;
  GetExitCodeProcess(w1, &closed);
  EXPECT_EQ(closed, 7u);  // closed through its window, not killed
  EXPECT_TRUE(Running(w2));
  for (HANDLE h : {v, b, w1, w2}) {
    TerminateProcess(h, 0);
    CloseHandle(h);
  }
}

// Wakes every thread of a process (its interpreter waits for a message or its worker).
void WakeThreads(DWORD processId) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 t{};
  t.dwSize = sizeof t;
  for (BOOL more = Thread32First(snap, &t); more; more = Thread32Next(snap, &t))
    if (t.th32OwnerProcessID == processId) PostThreadMessageA(t.th32ThreadID, WM_NULL, 0, 0);
  CloseHandle(snap);
}

// A cancel while the engine waits for a program: the wait ends (the program keeps running),
// the exit code is -314 and what the run installed is rolled back.
TEST(ProgramStatements, CancelDuringTheWaitRollsBack) {
  const char key[] = "Software\\VornikPrograms\\RunCancel";
  test::DeleteKeyTree(HKEY_CURRENT_USER, key, KEY_WOW64_32KEY);
  const std::string script = std::string(
                                 "Set Variable: ABORTONERROR TRUE\n"
                                 "Set Variable: ABORTEDONERROR TRUE\n"
                                 "Write Registry: \"\" 1 ") +
                             key +
                             " Value made TRUE FALSE\n"
                             "Set Variable: VESK_IsCancelled TRUE\n"
                             "Run Program: $TEMPDIR$waited.exe TRUE \"sleep 60000 0\" TRUE R\n"
                             "Terminate with Exit Code: 50\n";
  auto setup = native_test::NativeSetup("programs-cancel", script, {});
  PlaceProgram(setup->Temp() + "waited.exe");
  HANDLE engine = setup->Start("\"OVERRIDECACHE=" + setup->Temp() + "cache\"");
  ASSERT_TRUE(engine);
  DWORD id = GetProcessId(engine);
  // not silent, so the interpreter waits for window messages: a message wakes it to see the cancel
  for (int i = 0; i < 300 && WaitForSingleObject(engine, 100) == WAIT_TIMEOUT; ++i) WakeThreads(id);
  if (WaitForSingleObject(engine, 0) != WAIT_OBJECT_0) {
    TerminateProcess(engine, 1);
    CloseHandle(engine);
    std::string trace;
    for (const std::string& line : setup->Trace()) trace += line + "\n";
    FAIL() << "the engine still waits; its trace:\n" << trace;
  }
  DWORD code = 0;
  GetExitCodeProcess(engine, &code);
  CloseHandle(engine);
  EXPECT_NE(code, 50u);  // the script ended at the cancel
  EXPECT_EQ(native_test::RegString(HKEY_CURRENT_USER, key, "Value"), "<no key>");
  // the program itself was not ended
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32 p{};
  p.dwSize = sizeof p;
  bool still = false;
  for (BOOL more = Process32First(snap, &p); more; more = Process32Next(snap, &p))
    if (_stricmp(p.szExeFile, "waited.exe") == 0) {
      still = true;
      HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, p.th32ProcessID);
      TerminateProcess(h, 0);
      CloseHandle(h);
    }
  CloseHandle(snap);
  EXPECT_TRUE(still);
}

}  // namespace
}  // namespace vornik
