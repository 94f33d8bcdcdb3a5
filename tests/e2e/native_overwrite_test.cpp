// The overwrite policy of the native installation in built setups: NATIVE_OVERWRITE
// "NEVER", "ALWAYS" with and without NATIVE_OVERWRITE_OLDER, only-if-absent files, versioned
// programs, and the question of "PROMPT" answered in its dialog.
#include <gtest/gtest.h>

#include "formats/text_lines.h"
#include "tests/support/native_setup.h"

namespace vornik {
namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be read, so an absent target
// shows up plainly in a failed comparison.
std::string Read(const std::string& path) {
  std::string s;
  return ReadFileBytes(path, s) ? s : "<missing>";
}

// The file's write time set to 1 January of the year.
void SetYear(const std::string& path, int year) {
  // Zero-initialised, so the time of day is midnight and only year, month and day are set.
  SYSTEMTIME st{};
  st.wYear = WORD(year);
  st.wMonth = 1;
  st.wDay = 1;
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
  // Only the last-write time is changed; the creation and access times are passed as nullptr and
  // left as they are.
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
}

// Puts a target in place before the run, with content and a write date the policy compares against
// the source, which is dated 2010.
void Existing(const std::string& path, const std::string& content, int year) {
  ASSERT_TRUE(WriteFileBytes(path, content));
  SetYear(path, year);
}

// For example, InstallLine("b", "$TEMPDIR$absent", true) gives "Install Files: b to
// $TEMPDIR$absent only-if-absent" plus a newline.
std::string InstallLine(const std::string& sources, const std::string& folder, bool onlyIfAbsent = false) {
  return "Install Files: " + sources + " to " + folder + (onlyIfAbsent ? " only-if-absent" : "") + "\n";
}

TEST(NativeOverwrite, ThePolicyTable) {
  std::string v1, v2;
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/versioned_v1.exe"), v1));
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/versioned_v2.exe"), v2));
  // Each Set Variable holds for the install lines after it until changed: "older" and "absent" run
  // under ALWAYS with NATIVE_OVERWRITE_OLDER TRUE, and "versions" under ALWAYS with it FALSE.
  const std::string script = "Set Variable: NATIVE_OVERWRITE NEVER\n" + InstallLine("n", "$TEMPDIR$never") +
                             "Set Variable: NATIVE_OVERWRITE ALWAYS\n" + InstallLine("w", "$TEMPDIR$always") +
                             "Set Variable: NATIVE_OVERWRITE_OLDER TRUE\n" + InstallLine("o", "$TEMPDIR$older") +
                             InstallLine("b", "$TEMPDIR$absent", true) +
                             "Set Variable: NATIVE_OVERWRITE_OLDER FALSE\n" +
                             InstallLine("v2\\up.exe v1\\down.exe v1\\unversioned.exe", "$TEMPDIR$versions") +
                             "Terminate with Exit Code: 100\n";
  const std::vector<test::SourceFile> files = {{"n\\a.txt", "new"},
                                               {"w\\newer-target.txt", "new"},
                                               {"w\\older-target.txt", "new"},
                                               {"o\\newer-target.txt", "new"},
                                               {"b\\present.txt", "new"},
                                               {"b\\missing.txt", "new"},
                                               {"v2\\up.exe", v2},
                                               {"v1\\down.exe", v1},
                                               {"v1\\unversioned.exe", v1}};
  auto setup = test::NativeSetup("native-overwrite", script, files);
  const std::string t = setup->Temp();
  // Every source is dated 2010, between the 2000 and 2020 targets, so each date case turns on
  // whether the target is older or newer.
  for (const auto& f : files) SetYear(setup->DataCopy(f.first), 2010);
  for (const char* d : {"never", "always", "older", "absent", "versions"}) CreateDirectoryA((t + d).c_str(), nullptr);
  Existing(t + "never\\a.txt", "old", 2000);
  Existing(t + "always\\newer-target.txt", "old", 2020);
  Existing(t + "always\\older-target.txt", "old", 2000);
  Existing(t + "older\\newer-target.txt", "old", 2020);
  Existing(t + "absent\\present.txt", "old", 2000);
  Existing(t + "versions\\up.exe", v1, 2020);    // an older version with a newer date
  Existing(t + "versions\\down.exe", v2, 2000);  // a newer version with an older date
  Existing(t + "versions\\unversioned.exe", "no version here", 2000);

  ASSERT_EQ(test::RunNative(*setup, t + "cache").exitCode, 100u);
  EXPECT_EQ(Read(t + "never\\a.txt"), "old");
  // Under ALWAYS alone, a target dated after the source is kept.
  EXPECT_EQ(Read(t + "always\\newer-target.txt"), "old");
  EXPECT_EQ(Read(t + "always\\older-target.txt"), "new");
  // With NATIVE_OVERWRITE_OLDER TRUE, the 2020 target is replaced by the 2010 source.
  EXPECT_EQ(Read(t + "older\\newer-target.txt"), "new");
  // only-if-absent keeps a present file even when it is older than the source.
  EXPECT_EQ(Read(t + "absent\\present.txt"), "old");
  EXPECT_EQ(Read(t + "absent\\missing.txt"), "new");
  EXPECT_EQ(Read(t + "versions\\up.exe"), v2) << "a newer version replaces a newer date";
  EXPECT_EQ(Read(t + "versions\\down.exe"), v2) << "an older version never replaces a newer one";
  EXPECT_EQ(Read(t + "versions\\unversioned.exe"), v1) << "a target without version: the dates decide";
}

// Presses a button of the overwrite question and returns its text.
std::string Answer(DWORD processId, int button) {
  // Waits up to 30 seconds and returns a marker instead of failing, so the later expectations
  // report which dialog was absent.
  HWND box = test::WaitForMessageBox(processId, 30000);
  if (!box) return "<no dialog>";
  // Message text and caption are joined with "|", the form the test checks as "...overwrite this
  // file?|Overwrite".
  std::string text = test::MessageBoxText(box) + "|" + test::WindowText(box);
  PostMessageA(box, WM_COMMAND, WPARAM(button), 0);
  // wait until it has gone
  for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(25);
  return text;
}

TEST(NativeOverwrite, PromptAsksInItsDialog) {
  // Exit code 100 is reached only if NATIVE_OVERWRITE reads NEVER after the install, so it checks
  // that the second answer changed the policy for the rest of the run.
  const std::string script = InstallLine("ask", "$TEMPDIR$ask") +
                             "If: not NATIVE_OVERWRITE equals NEVER\n  Terminate with Exit Code: 1\nEnd\n"
                             "Terminate with Exit Code: 100\n";
  auto setup = test::NativeSetup("native-prompt", script,
                                 {{"ask\\a.txt", "new a"}, {"ask\\b.txt", "new b"}, {"ask\\c.txt", "new c"}});
  const std::string t = setup->Temp();
  CreateDirectoryA((t + "ask").c_str(), nullptr);
  for (const std::string f : {"a.txt", "b.txt", "c.txt"}) {
    SetYear(setup->DataCopy("ask\\" + f), 2010);
    Existing(t + "ask\\" + f, "old", 2000);
  }
  // Started without the /s switch the other runs use, so the overwrite question can appear.
  HANDLE process = setup->Start("\"OVERRIDECACHE=" + t + "cache\"");
  ASSERT_NE(process, nullptr);
  const DWORD id = GetProcessId(process);
  std::string first = Answer(id, 6);    // Yes
  std::string second = Answer(id, 11);  // No to All: the third is not asked
  DWORD exitCode = 999;
  // A process still running after 30 seconds is ended with 999, so the exit-code expectation fails
  // instead of the test blocking.
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 999);
  GetExitCodeProcess(process, &exitCode);
  CloseHandle(process);
  // The old a.txt is plain text with no version resource, so the dialog reports "<no version
  // information>".
  EXPECT_NE(first.find(t + "ask\\a.txt\r\n\r\nOld file version: <no version information>\r\nOld file date: "),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("Would you like to overwrite this file?|Overwrite"), std::string::npos) << first;
  EXPECT_NE(second.find("b.txt"), std::string::npos) << second;
  EXPECT_EQ(exitCode, 100u);
  EXPECT_EQ(Read(t + "ask\\a.txt"), "new a");
  EXPECT_EQ(Read(t + "ask\\b.txt"), "old");
  // c.txt stays old although no dialog was answered for it, which shows it was never asked.
  EXPECT_EQ(Read(t + "ask\\c.txt"), "old");
}

}  // namespace
}  // namespace vornik
