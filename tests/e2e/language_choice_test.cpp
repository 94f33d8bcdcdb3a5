// A translated setup built with a language choice, run under Wine: the start-up asks for the
// language with the setup's translations (the engine-text files left out), the answer reaches
// the script as LANGUAGE, Cancel ends the setup before its first statement, and a silent run
// takes the preselected language without a window.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

// Exit code 101 for French, 102 for German, 100 for any other language.
constexpr char kScript[] =
    "@title Lingo\n@product-code {F10F10F1-0000-4000-8000-0000000000B1}\n"
    "@revision-code {F10F10F1-0000-4000-8000-0000000000B2}\n"
    "@language-choice TRUE\n@default-language German\n"
    "If: LANGUAGE equals French\n  Terminate with Exit Code: 101\nEnd\n"
    "If: LANGUAGE equals German\n  Terminate with Exit Code: 102\nEnd\n"
    "Terminate with Exit Code: 100\n";

std::unique_ptr<TestSetup> TranslatedSetup(const std::string& name) {
  return TestSetup::FromScript(name, kScript, {},
                               {{"Lingo.mtx", "Welcome\r\n"},
                                {"translations.Map", "Welcome\r\n"},
                                {"translations.Original", "Hello\r\n"},
                                {"translations.French", "Bonjour\r\n"},
                                {"translations.German", "Hallo\r\n"},
                                {"shared.translations.German", "Fehler\r\n"}});
}

HWND WaitForLanguageDialog(DWORD processId, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    for (HWND w : test::WindowsOfProcess(processId, "TSetLanguage"))
      if (IsWindowVisible(w)) return w;
    Sleep(50);
  }
  return nullptr;
}

// An item of another process's combo box. (Wine passes the ANSI form of the text between
// processes cut after its first character; the wide form arrives whole.)
std::string ComboItem(HWND combo, LRESULT index) {
  wchar_t text[256] = {};
  if (index < 0 || SendMessageW(combo, CB_GETLBTEXTLEN, WPARAM(index), 0) >= 256) return "?";
  SendMessageW(combo, CB_GETLBTEXT, WPARAM(index), LPARAM(text));
  char ansi[512] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
  return ansi;
}

TEST(LanguageChoice, TheAnswerReachesTheScriptAndCancelEndsTheSetup) {
  struct Case {
    const char* pick;  // nullptr: Cancel
    DWORD exitCode;
  };
  for (const Case& c : {Case{"French", 101}, Case{nullptr, 1602}}) {
    SCOPED_TRACE(c.pick ? c.pick : "Cancel");
    auto setup = TranslatedSetup("langask");
    HANDLE process = setup->Start("");
    ASSERT_NE(process, nullptr);
    HWND dialog = WaitForLanguageDialog(GetProcessId(process), 30000);
    if (!dialog) TerminateProcess(process, 999);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(test::WindowText(dialog), "Select Setup Language");
    HWND combo = FindWindowExA(dialog, nullptr, "COMBOBOX", nullptr);
    ASSERT_NE(combo, nullptr);
    std::vector<std::string> offered;
    for (LRESULT i = 0; i < SendMessageA(combo, CB_GETCOUNT, 0, 0); ++i) offered.push_back(ComboItem(combo, i));
    std::sort(offered.begin(), offered.end());
    EXPECT_EQ(offered, (std::vector<std::string>{"French", "German"}));
    // the setup's default language, the user's (English) not being offered
    EXPECT_EQ(ComboItem(combo, SendMessageA(combo, CB_GETCURSEL, 0, 0)), "German");
    if (c.pick) {
      LRESULT at = SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(c.pick));
      SendMessageA(combo, CB_SETCURSEL, WPARAM(at), 0);
    }
    const int button = c.pick ? IDOK : IDCANCEL;
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(dialog, button)));
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 999);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    EXPECT_EQ(code, c.exitCode);
    // a cancelled setup never reaches its first statement, and still removes its support folder
    TextList trace = setup->Trace();
    EXPECT_EQ(std::find(trace.begin(), trace.end(), "    </vesk>") != trace.end(), c.pick != nullptr);
    EXPECT_EQ(trace.empty() ? "" : trace.back(), "</Vornik>");
    if (!c.pick) {
      EXPECT_NE(std::find(trace.begin(), trace.end(),
                          "    <ExitCode>1602: the user cancelled the choice of the setup's language</ExitCode>"),
                trace.end());
    }
  }
}

TEST(LanguageChoice, SilentRunTakesThePreselectedLanguageWithoutAWindow) {
  auto setup = TranslatedSetup("langsilent");
  HANDLE process = setup->Start("/s");
  ASSERT_NE(process, nullptr);
  const DWORD pid = GetProcessId(process);
  std::vector<HWND> seen;
  while (WaitForSingleObject(process, 2) == WAIT_TIMEOUT && seen.empty()) seen = test::WindowsOfProcess(pid, "");
  if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 999);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  EXPECT_EQ(code, 102u);
  EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace vornik
