// Built setups with the UI statements run under Wine: a silent run makes no window at all
// and walks its wizard forward; an interactive run's message box is answered by the test.
#include <gtest/gtest.h>

#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

constexpr char kHeader[] =
    "@title Ui\n@product-code {F10F10F1-0000-4000-8000-0000000000A1}\n"
    "@revision-code {F10F10F1-0000-4000-8000-0000000000A2}\n";

// Every UI statement, many times over: the run lasts long enough for the test to look at its
// windows while it goes on. Exit code 100 when the wizard answered Next, a skipped page kept
// its value, the modeless page left no window handle and message boxes kept their defaults.
constexpr char kSilentScript[] =
    "Set Variable: N 0\n"
    "Set Variable: ANSWER YES\n"
    "Set Variable: SKIPPED kept\n"
    "Set Variable: NEVER FALSE\n"
    "If: NEVER equals TRUE\n  Set Variable: GHOST TRUE\nEnd\n"
    "While: N greater-than -1\n"
    "  Wizard Loop\n"
    "    Display Dialog: Welcome RW TRUE \"\" \"\" FALSE\n"
    "    Display Dialog: Licence SKIPPED TRUE GHOST \"\" FALSE\n"
    "    Display Dialog: Finish RM FALSE\n"
    "  End\n"
    "  Display Dialog: Progress RP FALSE\n"
    "  MessageBox: Question \"Go on?\" 1 4 ANSWER\n"
    "  MessageBalloon: Note \"Copying\" 0 10\n"
    "  System Tray: TRUE TRUE \"\" \"\"\n"
    "  System Tray: \"\" \"\" TRUE TRUE\n"
    "  Hide Dialog\n"
    "  Hide Dialog\n"
    "  Mathematics: $N$ 1 add N\n"
    "  If: N equals 300\n    Break\n  End\n"
    "Wend\n"
    "If: RW equals NEXT\n If: RM equals NEXT\n  If: SKIPPED equals kept\n   If: RP equals NOTMODAL\n"
    "    If: WINDOWHANDLE equals 0\n     If: ANSWER equals YES\n      Terminate with Exit Code: 100\n"
    "     End\n    End\n   End\n  End\n End\nEnd\n"
    "Terminate with Exit Code: 1\n";

TEST(UiStatements, SilentRunCreatesNoWindowAndWalksTheWizardForward) {
  auto setup = TestSetup::FromScript("uisilent", std::string(kHeader) + kSilentScript);
  HANDLE process = setup->Start("/s");
  ASSERT_NE(process, nullptr);
  const DWORD pid = GetProcessId(process);
  size_t looks = 0;
  std::vector<std::string> seen;
  while (WaitForSingleObject(process, 2) == WAIT_TIMEOUT) {
    ++looks;
    for (HWND w : test::WindowsOfProcess(pid, "")) {
      char cls[128] = {};
      GetClassNameA(w, cls, sizeof cls);
      seen.push_back(cls);
    }
    if (looks > 30000) TerminateProcess(process, 999);
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 100u);
  EXPECT_TRUE(seen.empty()) << seen.front();
  EXPECT_GT(looks, 3u) << "the run was over before the windows were looked at";
}

TEST(UiStatements, InteractiveMessageBoxReturnsThePressedButton) {
  auto setup =
      TestSetup::FromScript("uibox", std::string(kHeader) +
                                         "Set Variable: ANSWER \"\"\n"
                                         "MessageBox: \"Question of $TITLE$\" \"Keep the old files?\" 1 5 ANSWER\n"
                                         "If: ANSWER equals NO\n  Terminate with Exit Code: 100\nEnd\n"
                                         "Terminate with Exit Code: 1\n");
  HANDLE process = setup->Start("");
  ASSERT_NE(process, nullptr);
  HWND box = test::WaitForMessageBox(GetProcessId(process), 30000);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(test::MessageBoxText(box), "Keep the old files?");
  EXPECT_EQ(test::WindowText(box), "Question of Ui");
  for (int id : {IDYES, IDNO, IDCANCEL}) EXPECT_NE(GetDlgItem(box, id), nullptr) << id;
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), LPARAM(GetDlgItem(box, IDNO)));
  DWORD code = 0;
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 999);
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 100u);
}

}  // namespace
}  // namespace vornik
