// The UI statements run in the test's own process under Wine: the wizard loop's dialogs, the
// modeless dialog and its window handle, message boxes answered by the test, the tray.
#include "engine/ui/ui_statements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/script_error.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/script/verify.h"
#include "engine/ui/main_window.h"
#include "tests/support/script_fixture.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using test::Stmt;

// Each case starts as a fresh run: engine, variables and UI state are reset and both statement
// sets are registered. TITLE is what "$TITLE$" expands to in texts and tray calls.
void FreshState(bool silent) {
  Engine().Reset();
  Engine().Silent = silent;
  ClearVariables();
  DefineVariable("SILENT", silent ? "TRUE" : "FALSE", "test");
  DefineVariable("VESK_IsCancelled", "FALSE", "test");
  DefineVariable("PROGRESSMODE", "", "test");
  DefineVariable("TITLE", "Acme Tool", "test");
  ResetUiStatementState();
  RegisterScriptStatements();
  RegisterUiStatements();
}

// Runs the statements through the interpreter.
Interpreter::Outcome RunStatements(const std::vector<Stmt>& statements) {
  // The script must pass the load-time check; a failure is reported with the statement index and
  // message, but the run still goes ahead.
  Payload p = test::MakeScript(statements);
  CompiledScript s(p);
  TextList states;
  VerifyResult v = VerifyScript(s, states);
  EXPECT_TRUE(v.Ok()) << v.index << ": " << v.message;
  Interpreter interpreter(s);
  interpreter.BuildLabels();
  return interpreter.Run();
}

// Runs one statement's handler directly.
void RunOne(const Stmt& statement) {
  // Skips verification and the interpreter: the handler is called for statement 0, so no wizard
  // loop is active.
  Payload p = test::MakeScript({statement});
  CompiledScript s(p);
  FindStatementHandler(statement.name)(s, 0);
}

// Parameters in the handler's order: 1 name, 2 result variable, 3 modal, 4 skip variable, 5 left
// empty, 6 the value that skips.
Stmt Dialog(const std::string& name, const std::string& result, const std::string& modal, const std::string& skip = "",
            const std::string& skipValue = "") {
  return {"Display Dialog", {name, result, modal, skip, "", skipValue}};
}

// The same script runs silent and not, and the same results are expected both ways.
TEST(DisplayDialog, SilentWizardWalksForwardAndModelessPublishesNoWindow) {
  for (bool silent : {true, false}) {
    FreshState(silent);
    auto outcome = RunStatements({
        {"Set Variable", {"RC", "kept"}},
        {"Set Variable", {"SKIPWELCOME", "true"}},
        {"If", {"SKIPWELCOME", "0", "never", "FALSE"}},  // defined for the load-time check, never set
        {"Set Variable", {"NOSUCHVARIABLE", "TRUE"}},
        {"End", {}},
        {"Wizard Loop", {}},
        Dialog("Welcome", "RW", "TRUE", "$SKIPWELCOME$", "TRUE"),  // skipped: holds
        Dialog("A", "RA", "FALSE"),                                // inside the loop: modal all the same
        Dialog("B", "RB", "TRUE", "NOSUCHVARIABLE", "TRUE"),       // a missing variable is not true: shown
        Dialog("C", "RC", "TRUE", "NOSUCHVARIABLE", "FALSE"),      // ... and so this one is skipped
        {"End", {}},
        Dialog("Progress", "RP", "FALSE"),
        {"Set Variable", {"AFTER", "$WINDOWHANDLE$"}},
        {"Hide Dialog", {}},
        {"Hide Dialog", {}},  // a second hide finds nothing to hide
    });
    EXPECT_EQ(outcome, Interpreter::Outcome::Ended) << silent;
    EXPECT_EQ(GetVariable("RW"), "");  // defined by the load-time check, never written
    EXPECT_EQ(GetVariable("RA"), "NEXT");
    EXPECT_EQ(GetVariable("RB"), "NEXT");
    // C is skipped, so RC keeps "kept" from the first statement.
    EXPECT_EQ(GetVariable("RC"), "kept");
    EXPECT_EQ(GetVariable("RP"), "NOTMODAL");
    EXPECT_EQ(GetVariable("AFTER"), "0");  // the runtime showed no window
    EXPECT_EQ(GetVariable("WINDOWHANDLE"), "0");
    EXPECT_EQ(ModelessDialogWindow(), nullptr);
  }
  DestroyMainWindow();
}

TEST(DisplayDialog, ResultTexts) {
  EXPECT_EQ(DialogResultText(0, ""), "NOTMODAL");
  EXPECT_EQ(DialogResultText(2, ""), "CANCEL");
  EXPECT_EQ(DialogResultText(6, ""), "NEXT");
  EXPECT_EQ(DialogResultText(7, ""), "BACK");
  EXPECT_EQ(DialogResultText(8, "btnRepair"), "BTNREPAIR");
  EXPECT_EQ(DialogResultText(-1, "x"), "");  // a dialog that never ran, a result it does not know
  EXPECT_EQ(DialogResultText(1603, ""), "");
}

// Answers the next message box of the thread with the button `id`; the button identifiers
// the box had.
struct BoxAnswer {
  std::vector<int> buttons;
  bool hadIcon = false;
  bool found = false;
};

// Waits up to 10 seconds for a standard dialog window of the thread, collects the sorted
// identifiers of its visible buttons and notes any static holding an icon. The click is posted,
// not sent, so this thread never waits on the box's own message loop.
BoxAnswer AnswerBoxOf(DWORD thread, int id) {
  BoxAnswer answer;
  HWND box = test::WaitForThreadWindow(thread, "#32770", 10000);
  if (!box) return answer;
  answer.found = true;
  HWND button = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char cls[32] = {};
    GetClassNameA(child, cls, sizeof cls);
    int childId = GetDlgCtrlID(child);
    if (lstrcmpiA(cls, "Button") == 0 && IsWindowVisible(child)) {
      answer.buttons.push_back(childId);
      if (childId == id) button = child;
    }
    if (lstrcmpiA(cls, "Static") == 0 && SendMessageA(child, STM_GETICON, 0, 0)) answer.hadIcon = true;
  }
  std::sort(answer.buttons.begin(), answer.buttons.end());
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(button));
  return answer;
}

// Each case presses one button from another thread while MessageBox blocks, then checks the
// buttons shown, the result text and the recorded taskbar states.
TEST(MessageBoxStatement, EachButtonSetReturnsThePressedButton) {
  struct Case {
    int icon, buttons, press;
    std::vector<int> shown;
    const char* result;
    int taskbarState;  // while the box is open
  } cases[] = {
      {0, 0, IDRETRY, {IDABORT, IDRETRY, IDIGNORE}, "RETRY", 8},
      {1, 0, IDABORT, {IDABORT, IDRETRY, IDIGNORE}, "ABORT", 8},
      {2, 0, IDIGNORE, {IDABORT, IDRETRY, IDIGNORE}, "IGNORE", 8},
      {3, 1, IDOK, {IDOK}, "OK", 4},
      {0, 1, IDOK, {IDOK}, "OK", 8},
      {1, 2, IDCANCEL, {IDOK, IDCANCEL}, "CANCEL", 8},
      {2, 3, IDRETRY, {IDRETRY, IDCANCEL}, "RETRY", 8},
      {3, 4, IDNO, {IDYES, IDNO}, "NO", 8},
      {0, 5, IDYES, {IDYES, IDNO, IDCANCEL}, "YES", 8},
      {2, 5, IDCANCEL, {IDYES, IDNO, IDCANCEL}, "CANCEL", 8},
  };
  // Static so the capture-less lambda can return it; the taskbar calls need a non-null window to
  // record anything.
  static HWND target = nullptr;
  target = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetTaskbarTargetSource([] { return target; });
  for (const auto& c : cases) {
    FreshState(false);
    RecordShellCalls(true);
    // The mode in force before the box; after the box it is restored and recorded as state 1,
    // indeterminate.
    DefineVariable("PROGRESSMODE", "MARQUEE", "test");
    const DWORD self = GetCurrentThreadId();
    BoxAnswer answer;
    // The answering thread must start before RunOne, which blocks in MessageBoxA until the posted
    // click arrives.
    std::thread answering([&] { answer = AnswerBoxOf(self, c.press); });
    RunOne({"MessageBox", {"Question of $TITLE$", "Go on?", std::to_string(c.icon), std::to_string(c.buttons), "res"}});
    answering.join();
    const std::string what = std::to_string(c.icon) + "/" + std::to_string(c.buttons);
    ASSERT_TRUE(answer.found) << what;
    std::vector<int> shown = c.shown;
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(answer.buttons, shown) << what;
    EXPECT_TRUE(answer.hadIcon) << what;
    EXPECT_EQ(GetVariable("RES"), c.result) << what;
    auto calls = RecordedShellCalls();
    std::vector<std::string> states;
    for (const auto& call : calls)
      if (call.rfind("SetProgressState", 0) == 0) states.push_back(call);
    // the alert while the box is open, then the mode from before it
    EXPECT_EQ(states,
              (std::vector<std::string>{"SetProgressState " + std::to_string(c.taskbarState), "SetProgressState 1"}))
        << what;
    // The box leaves the script's progress mode as it was.
    EXPECT_EQ(GetVariable("PROGRESSMODE"), "MARQUEE");
  }
  RecordShellCalls(false);
  SetTaskbarTargetSource(nullptr);
  DestroyWindow(target);
  DestroyMainWindow();
}

// The silent return comes before the box, so RES keeps YES.
TEST(MessageBoxStatement, SilentShowsNothingAndKeepsTheDefault) {
  FreshState(true);
  DefineVariable("RES", "YES", "test");
  RunOne({"MessageBox", {"c", "t", "1", "4", "RES"}});
  EXPECT_EQ(GetVariable("RES"), "YES");
}

// Non-integer icon, empty buttons and non-integer seconds throw whether silent or not, because
// they are read before the silent check.
TEST(MessageBoxStatement, NumbersThatAreNotIntegersAreRuntimeErrors) {
  for (bool silent : {true, false}) {
    FreshState(silent);
    EXPECT_THROW(RunOne({"MessageBox", {"c", "t", "x", "1", ""}}), ScriptError);
    EXPECT_THROW(RunOne({"MessageBox", {"c", "t", "0", "", ""}}), ScriptError);
    EXPECT_THROW(RunOne({"MessageBalloon", {"c", "t", "0", "ten"}}), ScriptError);
  }
  // numbers outside the lists still give a box that can be closed
  EXPECT_EQ(MessageBoxStyle(9, 9) & (MB_TYPEMASK | MB_ICONMASK), UINT(MB_OK));
}

// Seconds 5 and 45 are clamped to 10000 and 30000 ms; icon 7 is neither 1 nor 2 and is recorded as
// 0, information.
TEST(Tray, BalloonTimesAndTrayFlags) {
  FreshState(false);
  RecordShellCalls(true);
  RunOne({"MessageBalloon", {"Hello $TITLE$", "five seconds", "1", "5"}});
  RunOne({"MessageBalloon", {"t", "long", "2", "45"}});
  RunOne({"MessageBalloon", {"t", "twenty", "7", "20"}});
  auto calls = RecordedShellCalls();
  for (const char* c :
       {"balloon Hello Acme Tool|five seconds|1|10000", "balloon t|long|2|30000", "balloon t|twenty|0|20000"})
    EXPECT_EQ(std::count(calls.begin(), calls.end(), c), 1) << c;

  FreshState(false);
  RecordShellCalls(true);
  // Starts with no icon and drains the record, so later checks see only the statements' own calls.
  HideTrayIcon();
  RecordedShellCalls();
  RunOne({"System Tray", {"true", "", "", ""}});  // compared exactly: not a request
  EXPECT_FALSE(MinimisedToTray());
  EXPECT_TRUE(RecordedShellCalls().empty());
  RunOne({"System Tray", {"TRUE", "", "", ""}});
  EXPECT_TRUE(MinimisedToTray());
  EXPECT_TRUE(TrayIconVisible());
  calls = RecordedShellCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "NIM_ADD Acme Tool"), 1);
  // Flag 3 restores the window but keeps the icon; flag 4 then removes it, with exactly one delete
  // recorded.
  RunOne({"System Tray", {"", "", "TRUE", ""}});
  EXPECT_FALSE(MinimisedToTray());
  EXPECT_TRUE(TrayIconVisible());
  RunOne({"System Tray", {"", "", "", "TRUE"}});
  EXPECT_FALSE(TrayIconVisible());
  calls = RecordedShellCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "NIM_DELETE"), 1);

  // silent: no icon, but the minimised state all the same
  FreshState(true);
  // Silent: flags 1 and 2 mark the minimised state but add no icon, and the balloon is dropped, so
  // nothing is recorded.
  RunOne({"System Tray", {"TRUE", "TRUE", "", ""}});
  RunOne({"MessageBalloon", {"t", "x", "0", "10"}});
  EXPECT_TRUE(MinimisedToTray());
  EXPECT_TRUE(RecordedShellCalls().empty());
  MinimisedToTray() = false;
  RecordShellCalls(false);
  DestroyMainWindow();
}

}  // namespace
}  // namespace vornik
