// The predefined variables of a built setup's run, and what initialisation reads from the
// machine, seen by the script itself: each check that fails ends the run with its number.
#include <gtest/gtest.h>

#include <array>

#include "engine/common/handles.h"
#include "formats/text_lines.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// A script that tests NAME OP VALUE for each check in turn and ends with 0 when all hold.
std::string Checks(const std::vector<std::array<std::string, 3>>& checks, const std::string& header) {
  // The script has one If block per check, testing the negated condition, and the value is always
  // quoted, so a value with blanks such as "Init Test" stays one argument.
  std::string s = header;
  int n = 1;
  for (const auto& c : checks) {
    // Check numbers start at 1, so a run that fails the third check in the list ends with exit
    // code 3.
    s += "If: not " + c[0] + " " + c[1] + " \"" + c[2] + "\"\n  Terminate with Exit Code: " + std::to_string(n++) +
         "\nEnd\n";
  }
  // It is reached only when no check terminated first, so exit code 0 means every check held.
  return s + "Terminate with Exit Code: 0\n";
}

// The title, company, version and both codes given here are what the runs below expect to see in
// TITLE, STARTMENU, TARGETDIR, PRODUCTCODE, REVISIONCODE and ENGINECACHE.
const std::string kHeader =
    "@title Init Test\n@company Pellory\n@version 3.2.1\n"
    "@product-code {1A1A1A1A-0000-4000-8000-000000000001}\n@revision-code {1A1A1A1A-0000-4000-8000-000000000002}\n";

TEST(Initialise, PredefinedVariablesOfAFirstRun) {
  // Values holding $NAME$ are expanded by the script before it compares them. SFXPATH and SFXFILE
  // are expected to be the folder and name split from the /m= path passed below, and SUPPORTDIR is
  // expected to be the folder zel1 in the temporary folder.
  auto setup = TestSetup::FromScript(
      "init", Checks({{"TITLE", "equals", "Init Test"},
                      {"STARTMENU", "equals", "Init Test"},
                      {"COMPANY", "equals", "Pellory"},
                      {"VERSION", "equals", "3.2.1"},
                      {"PRODUCTCODE", "equals", "{1A1A1A1A-0000-4000-8000-000000000001}"},
                      {"REVISIONCODE", "equals", "{1A1A1A1A-0000-4000-8000-000000000002}"},
                      {"MAINTENANCE", "equals", "FALSE"},
                      {"NEEDSUPGRADE", "equals", "FALSE"},
                      {"NEWINSTANCE", "equals", "FALSE"},
                      {"ALLUSERS", "equals", "TRUE"},  // Wine runs programs as an administrator
                      {"TARGETDIR", "equals-ignore-case", "C:\\Program Files (x86)\\Init Test\\"},
                      {"SILENT", "equals", "TRUE"},
                      {"EXEDIR", "equals-ignore-case", "$ROOTDIR$"},
                      {"EXEFILE", "equals-ignore-case", "$EXEDIR$setup.exe"},
                      {"SUPPORTDIR", "equals-ignore-case", "$TEMPDIR$zel1\\"},
                      {"MSIFILE", "equals-ignore-case", "$SUPPORTDIR$setup.msi"},
                      {"DATADIR", "equals-ignore-case", "$EXEDIR$data\\"},
                      {"SETUPPATH", "equals-ignore-case", "$SFXPATH$"},  // compares the expanded texts
                      {"SFXPATH", "equals-ignore-case", "c:\\sfx folder\\"},
                      {"SFXFILE", "equals", "self.exe"},
                      {"CMDLINE", "contains", "/m=C:\\Sfx Folder\\self.exe"},
                      {"ENGINECACHE", "contains-ignore-case", "{1A1A1A1A-0000-4000-8000-000000000002}\\"},
                      {"UNINSTALLLINK", "equals-ignore-case", "$ENGINECACHE$setup.exe"},
                      {"NEWLINE", "contains", "$NEWLINE$"},
                      {"WIZARD", "equals", "NEXT"},
                      {"NATIVE_ERROR", "equals", "PROMPT"},
                      {"IISHOST", "equals", "localhost"},
                      {"VESK_IsCancelled", "defined", ""},
                      {"DATE", "defined", ""},
                      {"TIME", "defined", ""},
                      {"LANGUAGE", "defined", ""}},
             kHeader));
  // The /m= argument is quoted because its path has a blank. CMDLINE must contain it with its case
  // kept, while SFXPATH is compared ignoring case.
  test::RunResult r = setup->Run("/s \"/m=C:\\Sfx Folder\\self.exe\"");
  EXPECT_EQ(r.exitCode, 0u) << "the check of that number failed";
}

// The values refreshed before every statement follow what they are made of at once, a
// script's own assignment to them lasts one statement, and TIME moves on inside a loop.
TEST(Initialise, PerStatementValuesFollowTheirInputs) {
  // the statements of the loop at the end touch nothing outside the script
  std::string script = kHeader + R"(Set Variable: ALLUSERS FALSE
If: not ENGINECACHE contains-ignore-case "AppData\Local\{REV}\"
  Terminate with Exit Code: 1
End
Set Variable: ALLUSERS TRUE
If: ENGINECACHE contains-ignore-case AppData\Local
  Terminate with Exit Code: 2
End
Set Variable: OVERRIDECACHE $TEMPDIR$cache-a
If: not ENGINECACHE equals-ignore-case "$TEMPDIR$cache-a\{REV}\"
  Terminate with Exit Code: 3
End
If: not UNINSTALLLINK equals-ignore-case "$ENGINECACHE$setup.exe"
  Terminate with Exit Code: 4
End
Set Variable: ENGINECACHE mine
Set Variable: TIME mine
Set Variable: DATE mine
If: ENGINECACHE equals mine
  Terminate with Exit Code: 5
End
If: TIME equals mine
  Terminate with Exit Code: 6
End
If: DATE equals mine
  Terminate with Exit Code: 7
End
Set Variable: OVERRIDECACHE $TEMPDIR$cache-b
If: not ENGINECACHE contains-ignore-case "cache-b\{REV}"
  Terminate with Exit Code: 8
End
Set Variable: T0 $TIME$
Set Variable: N 0
While: TIME equals $T0$
  Mathematics: $N$ 1 add N
  If: N greater-than 2000000
    Terminate with Exit Code: 9
  End
Wend
Terminate with Exit Code: 0
)";
  // Every {REV} in the raw script is replaced by the header's revision code. The search starts
  // again from the front each time, which ends because the code put in holds no {REV}.
  for (size_t at; (at = script.find("{REV}")) != std::string::npos;)
    script.replace(at, 5, "{1A1A1A1A-0000-4000-8000-000000000002}");
  // By the script's own checks, ALLUSERS FALSE puts ENGINECACHE under AppData\Local, OVERRIDECACHE
  // moves it into the given folder, and an assignment to ENGINECACHE, TIME or DATE no longer shows
  // at the next statement. The loop ends with code 9 if TIME never changes within 2,000,000
  // rounds.
  auto setup = TestSetup::FromScript("refresh", script);
  EXPECT_EQ(setup->Run("/s").exitCode, 0u) << "the check of that number failed";
}

TEST(Initialise, InstanceFileNamesTheProductAndCompatibilityMarkIsWritten) {
  auto setup = TestSetup::FromScript(
      "instance", Checks({{"PRODUCTCODE", "equals", "{2B2B2B2B-0000-4000-8000-000000000001}"},
                          {"REVISIONCODE", "equals", "{2B2B2B2B-0000-4000-8000-000000000002}"},
                          {"TITLE", "equals", "Other Instance"},
                          {"NEWINSTANCE", "equals", "FALSE"}},
                         kHeader));
  // The three lines of instance.dat beside the setup replace the header's product code, revision
  // code and title for this run; NEWINSTANCE is still expected to stay FALSE.
  ASSERT_TRUE(WriteFileBytes(setup->Folder() + "instance.dat",
                             "{2B2B2B2B-0000-4000-8000-000000000001}\r\n{2B2B2B2B-0000-4000-8000-000000000002}\r\n"
                             "Other Instance\r\n"));
  EXPECT_EQ(setup->Run("/s").exitCode, 0u);
  // Windows 7: the engine marks itself as a host application
  UniqueKey key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Applications\\setup.exe", 0, KEY_QUERY_VALUE, key.put()), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // Passing no data buffer asks only for the value's type and size, which is enough to prove that
  // IsHostApp exists as a string.
  EXPECT_EQ(RegQueryValueExA(key.get(), "IsHostApp", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, DWORD(REG_SZ));
}

TEST(Initialise, AnEnginePathOutsideTheAnsiCodePageIsUsedInItsShortForm) {
  auto setup = TestSetup::FromScript("wide", Checks({{"EXEDIR", "contains", "~"}}, kHeader));
  // move the setup into a folder whose name Windows-1252 cannot spell
  const std::string folder = setup->Folder(), tempFolder = setup->Temp();
  // Each byte is widened into one wide character, which spells the same path as long as that path
  // is plain ASCII.
  std::wstring from(folder.begin(), folder.end());
  // Folder() ends in a backslash, which is dropped here so that MoveFileW gets a plain folder path
  // to rename.
  from.pop_back();
  std::wstring to = from + L"-\u4E2D\u6587";
  ASSERT_TRUE(MoveFileW(from.c_str(), to.c_str()));
  std::wstring exe = to + L"\\setup.exe";
  std::wstring temp(tempFolder.begin(), tempFolder.end());
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + exe + L"\" /s";
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
  // The wide call is needed because the renamed folder cannot be named in the ANSI code page. TMP
  // and TEMP, set just above, send the run's temporary files into the test's own folder.
  ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  WaitForSingleObject(pi.hProcess, 60000);
  // If the exit code cannot be read, it stays 99 and the check below fails.
  DWORD code = 99;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  EXPECT_EQ(code, 0u);
  // Renaming the folder back puts the setup at the path its TestSetup object still reports.
  MoveFileW(to.c_str(), from.c_str());
}

}  // namespace
}  // namespace vornik
