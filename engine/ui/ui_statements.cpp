/*
 * Implements the five UI statements and registers their handlers by statement name. They share one
 * DisplayState per process. Display Dialog records the key of the dialog it shows and the modeless
 * window it publishes. Hide Dialog marks the last shown key for detaching. MessageBox uses the
 * published window as owner, while System Tray hides and restores that window.
 * ResetUiStatementState clears the state for a new run.
 */
#include "engine/ui/ui_statements.h"

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/interpreter.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/main_window.h"

namespace vornik {

namespace {

// What the statements keep between each other for one run of the script.
struct DisplayState {
  // Filled after a modal or wizard run, or by Hide Dialog, and cleared once the dialog has been
  // detached.
  std::string previousDialogKey;  // detached before the next dialog is prepared
  // The key of the last dialog that got past the skip test; Hide Dialog moves it into
  // previousDialogKey.
  std::string lastDisplayedKey;
  // Only what PublishModelessWindow last stored: null after a hide, after a silent run, or after a
  // modal run outside the wizard.
  HWND modelessWindow = nullptr;
};

// A function-local static, created on first use and living for the process, so a new script run
// depends on ResetUiStatementState.
DisplayState& Display() {
  static DisplayState state;
  return state;
}

// Keeps the handle and the variable WINDOWHANDLE in step; a null window is published as "0".
void PublishModelessWindow(HWND window, const char* origin) {
  Display().modelessWindow = window;
  DefineVariable("WINDOWHANDLE", std::to_string(reinterpret_cast<uintptr_t>(window)), origin);
}

// Parameter n of a text that a user reads: translated when a language is active, expanded.
std::string UserText(const CompiledScript& s, int32_t i, int n) {
  return ExpandVariables(TranslatedParameter(s, i, n, n));
}

void DisplayDialogStatement(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  DisplayState& d = Display();
  // 1. the skip test
  const std::string skip = RawParameter(s, i, 4);
  // The dialog is skipped when the boolean value of the variable named in parameter 4 equals
  // parameter 6. A missing variable reads as not true: with parameter 6 TRUE it is shown, with
  // FALSE it is skipped.
  if (!skip.empty() && ToBool(GetVariable(PlainOrWrappedName(skip))) == BoolParameter(s, i, 6)) return;
  // 2. to 4.
  const std::string key = std::to_string(i);
  d.lastDisplayedKey = key;
  if (!d.previousDialogKey.empty()) {
    DetachDialog(d.previousDialogKey);
    d.previousDialogKey.clear();
  }
  // Redraws of the visible modeless window are frozen while the next dialog is prepared. The catch
  // lifts the lock before rethrowing, so a failing PrepareDialog cannot leave the window unable to
  // repaint.
  const bool lock = d.modelessWindow && IsWindow(d.modelessWindow);
  if (lock) LockWindowUpdate(d.modelessWindow);
  try {
    PrepareDialog(key);
  } catch (...) {
    if (lock) LockWindowUpdate(nullptr);
    throw;
  }
  if (lock) LockWindowUpdate(nullptr);
  // 5. the run
  Interpreter* interpreter = CurrentInterpreter();
  const bool wizard = interpreter && interpreter->IsWizardLoopActive();
  std::string custom;
  intptr_t result = 0;
  // Inside the wizard loop every dialog runs modally, whatever parameter 3 says.
  if (wizard || BoolParameter(s, i, 3)) {
    result = RunDialog(key, custom, true);
    if (!wizard) PublishModelessWindow(nullptr, "Display Dialog");
    d.previousDialogKey = key;
  } else {
    // A modeless run returns the window handle in place of a result; the statement's result
    // becomes 0, which reads as NOTMODAL.
    intptr_t handle = RunDialog(key, custom, false);
    HWND window = reinterpret_cast<HWND>(handle);
    // a silent run shows nothing: what comes back is no window
    if (Engine().Silent || !IsWindow(window)) window = nullptr;
    PublishModelessWindow(window, "Display Dialog");
    result = 0;
  }
  // 6. the result variable
  const std::string resultName = RawParameter(s, i, 2);
  if (!resultName.empty()) {
    DefineFirst(resultName, origin);
    AssignVariable(resultName, DialogResultText(result, custom), origin);
  }
  // 7. the wizard's direction; any other result leaves it as it was, so the loop goes on
  if (wizard) {
    // These are the numbers DialogResultText turns into CANCEL, NEXT and BACK: cancel stops the
    // wizard with direction 0, next moves forward, back moves back.
    if (result == 2)
      interpreter->SetWizardDirection(0);
    else if (result == 6)
      interpreter->SetWizardDirection(+1);
    else if (result == 7)
      interpreter->SetWizardDirection(-1);
  }
}

// A second hide finds lastDisplayedKey empty and keeps the key already waiting to be detached.
void HideDialogStatement(const CompiledScript&, int32_t) {
  DisplayState& d = Display();
  HideShownDialog();
  if (!d.lastDisplayedKey.empty()) {
    d.previousDialogKey = d.lastDisplayedKey;
    d.lastDisplayedKey.clear();
  }
  PublishModelessWindow(nullptr, "Hide Dialog");
}

// Icon and button numbers are read before the silent check, so non-integers throw even in silent
// runs; a silent run returns before the box, and the result variable keeps its earlier value.
void MessageBoxStatement(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  const std::string caption = UserText(s, i, 1), text = UserText(s, i, 2);
  const int icon = IntegerOrError(RawParameter(s, i, 3));
  const int buttons = IntegerOrError(RawParameter(s, i, 4));
  if (Engine().Silent) return;
  // The second argument is true only for icon 3 with buttons 1, the error icon with a lone OK
  // button.
  SetTaskbarAlert(true, icon == 3 && buttons == 1, false);
  const UINT style = MessageBoxStyle(icon, buttons);
  HWND owner = Display().modelessWindow;
  // The published modeless window, if there is one, owns the box; a return of 0 means the box
  // failed, and it is then retried without an owner.
  int answer = MessageBoxA(owner, text.c_str(), caption.c_str(), style);
  if (answer == 0) answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);  // the owner is gone
  SetTaskbarAlert(false, false, false);
  const std::string resultName = RawParameter(s, i, 5);
  if (!resultName.empty()) {
    DefineFirst(resultName, origin);
    // a box that could not be shown at all leaves an empty answer
    AssignVariable(resultName, MessageBoxResultText(answer), origin);
  }
}

// The duration is clamped to 10..30 seconds before the silent check: 5 becomes 10000 ms and 45
// becomes 30000. Icon 1 is a warning, 2 an error, and anything else information.
void MessageBalloonStatement(const CompiledScript& s, int32_t i) {
  const std::string title = UserText(s, i, 1), text = UserText(s, i, 2);
  const int icon = IntegerOrError(RawParameter(s, i, 3));
  int seconds = IntegerOrError(RawParameter(s, i, 4));
  if (seconds < 10) seconds = 10;
  if (seconds > 30) seconds = 30;
  if (Engine().Silent) return;
  BalloonIcon kind = icon == 1 ? BalloonIcon::Warning : icon == 2 ? BalloonIcon::Error : BalloonIcon::Information;
  ShowTrayBalloon(title, text, kind, UINT(seconds) * 1000);
}

// Works only while the published window still exists; the minimised-to-tray flag is cleared even
// when there is no window.
void RestoreModelessWindow() {
  if (HWND w = Display().modelessWindow; w && IsWindow(w)) {
    ShowWindow(w, SW_SHOW);
    BringWindowToTop(w);
    SendMessageA(w, WM_SYSCOMMAND, SC_RESTORE, 0);
    SetForegroundWindow(w);
  }
  MinimisedToTray() = false;
}

// Each of the four flags counts only as exactly "TRUE": 1 adds the icon, hides the window and
// marks it minimised; 2 adds the icon; 3 restores; 4 removes the icon and restores. They are
// handled in that order, so flags 1 and 3 together end restored. Silent runs never add an icon but
// still hide and mark.
void SystemTrayStatement(const CompiledScript& s, int32_t i) {
  auto flag = [&](int n) { return RawParameter(s, i, n) == "TRUE"; };  // exactly, case-sensitive
  const bool silent = Engine().Silent;
  if (flag(1)) {
    if (!silent) ShowTrayIcon();
    if (HWND w = Display().modelessWindow; w && IsWindow(w)) ShowWindow(w, SW_HIDE);
    MinimisedToTray() = true;
  }
  if (flag(2) && !silent) ShowTrayIcon();
  if (flag(3)) RestoreModelessWindow();
  if (flag(4)) {
    HideTrayIcon();
    RestoreModelessWindow();
  }
}

}  // namespace

HWND ModelessDialogWindow() { return Display().modelessWindow; }

void ResetUiStatementState() { Display() = DisplayState{}; }

// 8 carries the custom button's text upper-cased, e.g. "btnRepair" gives "BTNREPAIR"; other
// numbers such as -1 or 1603 give an empty text.
std::string DialogResultText(intptr_t result, const std::string& customText) {
  switch (result) {
    case 0:
      return "NOTMODAL";
    case 2:
      return "CANCEL";
    case 6:
      return "NEXT";
    case 7:
      return "BACK";
    case 8:
      return AnsiUpperCase(customText);
    default:
      return std::string();
  }
}

std::string MessageBoxResultText(int answer) {
  switch (answer) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "CANCEL";
    case IDABORT:
      return "ABORT";
    case IDRETRY:
      return "RETRY";
    case IDIGNORE:
      return "IGNORE";
    case IDYES:
      return "YES";
    case IDNO:
      return "NO";
    default:
      return std::string();
  }
}

// Icon 0..3 picks information, question, warning or error; buttons 0..5 pick the six button sets,
// e.g. icon 1 with buttons 4 gives a question with Yes and No. MB_SETFOREGROUND is always added.
UINT MessageBoxStyle(int icon, int buttons) {
  static const UINT kIcons[] = {MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONWARNING, MB_ICONERROR};
  static const UINT kButtons[] = {MB_ABORTRETRYIGNORE, MB_OK, MB_OKCANCEL, MB_RETRYCANCEL, MB_YESNO, MB_YESNOCANCEL};
  // numbers outside the lists: no icon, and an OK button so that the box can be closed
  UINT style = (icon >= 0 && icon < 4) ? kIcons[icon] : 0;
  style |= (buttons >= 0 && buttons < 6) ? kButtons[buttons] : MB_OK;
  return style | MB_SETFOREGROUND;
}

void RegisterUiStatements() {
  RegisterStatement("Display Dialog", DisplayDialogStatement);
  RegisterStatement("Hide Dialog", HideDialogStatement);
  RegisterStatement("MessageBox", MessageBoxStatement);
  RegisterStatement("MessageBalloon", MessageBalloonStatement);
  RegisterStatement("System Tray", SystemTrayStatement);
}

}  // namespace vornik
