/*
 * Owns a hidden top-level window and everything hung on it: the tray icon and its balloons,
 * taskbar alerts, the overlay and the thumbnail button, the worker watchdog timers, and the
 * component popup menu. All state lives in one function-local MainWindowState. MainWindowHandle
 * creates the window on first need and never in a silent run; in that case watchdogs fall back to
 * thread timers. Taskbar requests are stored before they are applied, so ThumbnailTimerFired can
 * apply them again to whatever window TaskbarTarget currently returns. When RecordShellCalls has
 * switched recording on, NoteShellCall logs each shell call for RecordedShellCalls to collect.
 */
#include "engine/ui/main_window.h"

#include <shellapi.h>

#include <array>
#include <mutex>
#include <set>

#include "engine/common/os_version.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/engine_pictures.h"
#include "engine/ui/taskbar.h"
#include "engine/ui/wait_step.h"

namespace vornik {

namespace {

constexpr char kWindowClass[] = "TImageListPool";
constexpr UINT kTrayMessage = WM_APP + 1;
constexpr UINT kTrayId = 1;
// window timers: the watchdogs first, one per WatchdogTimer
constexpr UINT_PTR kWatchdogTimerBase = 100;
constexpr UINT_PTR kBalloonTimer = 200;    // Win7Timer: end of a balloon's paused state
constexpr UINT_PTR kThumbnailTimer = 201;  // TimerWin7: the thumbnail button
constexpr UINT kThumbnailDelay = 314;
// The index of a WatchdogTimer selects both its name here and its window timer id,
// kWatchdogTimerBase + index. For example, index 3 uses timer 103 and is logged as "tdemTimer".
constexpr size_t kWatchdogCount = 9;
constexpr const char* kWatchdogNames[kWatchdogCount] = {"thzTimer",  "thyTimer",   "thxTimer", "tdemTimer", "tfafTimer",
                                                        "plugTimer", "spoolTimer", "traTimer", "traxTimer"};

// localisable captions of the component popup
constexpr int kTextInstallOnly = 113, kTextInstallEntire = 114, kTextUnavailable = 115;

// active marks an armed watchdog. giveUp runs at most once, when the watchdog gives up, and
// DisableWorkerWatchdog clears it.
struct Watchdog {
  bool active = false;
  UINT_PTR threadTimer = 0;  // the timer's id when there is no main window (a silent run)
  std::function<void()> giveUp;
};

struct MainWindowState {
  HWND window = nullptr;
  bool classRegistered = false;
  bool trayAdded = false, trayVisible = false;
  // taskbar requests, re-applied to every new taskbar button
  bool alertOn = false, alertError = false, alertSaved = false;
  std::string savedProgressMode;
  bool overlayOn = false;
  std::set<HWND> buttonedWindows;  // windows that have their thumbnail button
  bool minimisedToTray = false;
  // The dialog that RestoreFromTray shows first when the wizard comes back from the tray.
  HWND pendingDialog = nullptr;
  std::function<void(const ProgressValues&)> refresher;
  std::array<Watchdog, kWatchdogCount> watchdogs;
  // Period of every watchdog in milliseconds; SetWatchdogPeriod turns 0 back into this default.
  UINT watchdogPeriod = 5000;
  // Supplies the window that taskbar calls act on; SetTaskbarTargetSource can replace it.
  HWND (*taskbarTarget)() = CurrentDialogWindow;
  ComponentTreeAccess tree;
};

MainWindowState& State() {
  static MainWindowState state;
  return state;
}

// The record of shell calls and its on/off flag, touched only under this lock by the three
// recording functions.
std::mutex g_recordLock;
bool g_recording = false;
std::vector<std::string> g_record;

HWND TaskbarTarget() { return State().taskbarTarget ? State().taskbarTarget() : nullptr; }

// The first picture of ImageList7, else the system's information icon.
HICON OverlayPicture() {
  HICON icon = OverlayIcon();
  return icon ? icon : LoadIconA(nullptr, IDI_INFORMATION);
}

void WatchdogTick(size_t index);

// Thread timers have no window, so the id that SetTimer returned is matched against each active
// watchdog. A tick that matches none is killed so it stops firing.
VOID CALLBACK ThreadTimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto& dogs = State().watchdogs;
  for (size_t i = 0; i < dogs.size(); ++i)
    if (dogs[i].active && dogs[i].threadTimer == id) return WatchdogTick(i);
  KillTimer(nullptr, id);  // a tick of a timer that has gone
}

// With a main window, the timer id is fixed per index. Without one, as in a silent run, SetTimer
// with a null window picks the id, which is kept in threadTimer for ThreadTimerProc and
// StopWatchdogTimer.
void StartWatchdogTimer(size_t index) {
  MainWindowState& s = State();
  Watchdog& dog = s.watchdogs[index];
  if (MainWindowHandle()) {
    SetTimer(s.window, kWatchdogTimerBase + index, s.watchdogPeriod, nullptr);
  } else {
    dog.threadTimer = SetTimer(nullptr, 0, s.watchdogPeriod, ThreadTimerProc);
  }
}

// Stops whichever kind of timer is set; if none is running it only clears threadTimer.
void StopWatchdogTimer(size_t index) {
  MainWindowState& s = State();
  Watchdog& dog = s.watchdogs[index];
  if (s.window) KillTimer(s.window, kWatchdogTimerBase + index);
  if (dog.threadTimer) KillTimer(nullptr, dog.threadTimer);
  dog.threadTimer = 0;
}

// Only watchdogs whose index is below WatchdogTimer::tra check for worker progress. The rest give
// up on the first tick after they are enabled.
bool HasProgressCheck(size_t index) { return index < size_t(WatchdogTimer::tra); }

// One tick: the timer stops itself; a worker that posted progress since the last look gets
// another period, any other is given up.
void WatchdogTick(size_t index) {
  Watchdog& dog = State().watchdogs[index];
  // Stopping first turns every timer into a one-shot; only a renewal starts a new full period.
  StopWatchdogTimer(index);
  if (!dog.active) return;
  const std::string name = kWatchdogNames[index];
  if (HasProgressCheck(index)) {
    // The worker advances VESK_LastDelegateTick, and VESK_LastActiveTick holds the value seen at
    // the last look. With "42" against "41" the watchdog renews and copies "42"; if the worker
    // does not tick again, the next tick finds them equal and gives up.
    std::string delegate = GetVariable("VESK_LastDelegateTick");
    if (delegate != GetVariable("VESK_LastActiveTick")) {
      AssignVariable("VESK_LastActiveTick", delegate, "Watchdog");
      NoteShellCall(name + " renewed");
      StartWatchdogTimer(index);
      return;
    }
  }
  NoteShellCall(name + " gave up");
  dog.active = false;
  // The handler is moved out and the watchdog is disarmed before the handler runs. A giveUp that
  // enables this watchdog again therefore installs a new handler that this call does not wipe.
  std::function<void()> giveUp = std::move(dog.giveUp);
  dog.giveUp = nullptr;
  if (giveUp) giveUp();
}

// A one-shot timer: it is killed on entry and set again after kThumbnailDelay while the taskbar is
// not ready or adding the button fails. buttonedWindows keeps a window from getting a second
// button. After that, the stored overlay and alert are applied to the new target.
void ThumbnailTimerFired() {
  MainWindowState& s = State();
  KillTimer(s.window, kThumbnailTimer);
  HWND target = TaskbarTarget();
  if (!target) return;
  if (!EnsureTaskbar()) {
    SetTimer(s.window, kThumbnailTimer, kThumbnailDelay, nullptr);
    return;
  }
  if (!s.buttonedWindows.count(target)) {
    if (!TaskbarAddThumbnailButton(target, ThumbnailImageList(), LoadIconA(nullptr, IDI_INFORMATION))) {
      SetTimer(s.window, kThumbnailTimer, kThumbnailDelay, nullptr);  // tried again
      return;
    }
    s.buttonedWindows.insert(target);
  }
  if (s.overlayOn) SetTaskbarOverlay(true, true);
  if (s.alertOn) SetTaskbarAlert(true, false, true);
}

// Only timer ticks and tray clicks are handled here; timer ids that are not known are still
// answered with 0, and every other message goes to DefWindowProcA.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    if (message == WM_TIMER) {
      if (wParam >= kWatchdogTimerBase && wParam < kWatchdogTimerBase + kWatchdogCount) {
        WatchdogTick(size_t(wParam - kWatchdogTimerBase));
      } else if (wParam == kBalloonTimer) {
        KillTimer(window, kBalloonTimer);
        SetTaskbarAlert(false, false, false);
      } else if (wParam == kThumbnailTimer) {
        ThumbnailTimerFired();
      }
      return 0;
    }
    if (message == kTrayMessage) {
      if (lParam == WM_LBUTTONUP || lParam == WM_LBUTTONDBLCLK) RestoreFromTray();
      return 0;
    }
  } catch (...) {
    // nothing crosses back into the system's dispatch
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The tray icon's record, as the shell keeps it.
NOTIFYICONDATAA TrayData(UINT flags) {
  NOTIFYICONDATAA data = {};
  data.cbSize = sizeof data;
  data.hWnd = State().window;
  data.uID = kTrayId;
  data.uFlags = flags;
  return data;
}

// A text longer than the field is cut to size - 1 characters, and the field is always terminated.
void CopyText(char* target, size_t size, const std::string& text) { lstrcpynA(target, text.c_str(), int(size)); }

// The icon visible with the hint TITLE (the shell may refuse it: a session without a
// notification area); false only when there is no window to own it.
bool ShowTray() {
  MainWindowState& s = State();
  if (!MainWindowHandle()) return false;
  NOTIFYICONDATAA data = TrayData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  const std::string hint = GetVariable("TITLE");
  CopyText(data.szTip, sizeof data.szTip, hint);
  // If a modify fails, the icon is added anew. trayVisible is set even when both shell calls fail,
  // so HideTrayIcon still sends the delete.
  DWORD op = s.trayAdded ? NIM_MODIFY : NIM_ADD;
  NoteShellCall(std::string(s.trayAdded ? "NIM_MODIFY " : "NIM_ADD ") + hint);
  if (Shell_NotifyIconA(op, &data) || (op == NIM_MODIFY && Shell_NotifyIconA(NIM_ADD, &data))) s.trayAdded = true;
  s.trayVisible = true;
  return true;
}

}  // namespace

void NoteShellCall(const std::string& call) {
  std::lock_guard<std::mutex> g(g_recordLock);
  if (g_recording) g_record.push_back(call);
}

// Switching recording either on or off empties the record.
void RecordShellCalls(bool on) {
  std::lock_guard<std::mutex> g(g_recordLock);
  g_recording = on;
  g_record.clear();
}

// The record is swapped out, so each call returns only the calls made since the previous one.
std::vector<std::string> RecordedShellCalls() {
  std::lock_guard<std::mutex> g(g_recordLock);
  std::vector<std::string> out;
  out.swap(g_record);
  return out;
}

void SetTaskbarTargetSource(HWND (*source)()) { State().taskbarTarget = source ? source : CurrentDialogWindow; }

// Later calls return the same window. In a silent run this returns null and creates nothing. A
// class already registered in the process counts as registered. If creation fails, the window
// stays null and the next call tries again.
HWND MainWindowHandle() {
  MainWindowState& s = State();
  if (s.window || Engine().Silent) return s.window;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  if (!s.classRegistered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kWindowClass;
    s.classRegistered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }
  // a hidden top-level window (not message-only: the taskbar and the tray talk to it)
  s.window =
      CreateWindowExA(WS_EX_TOOLWINDOW, kWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  return s.window;
}

void DestroyMainWindow() {
  MainWindowState& s = State();
  // The tray icon is deleted and the watchdogs are disabled while the window still exists, because
  // both use State().window; only then are the window and the stored taskbar requests dropped.
  HideTrayIcon();
  for (size_t i = 0; i < kWatchdogCount; ++i) DisableWorkerWatchdog(WatchdogTimer(i));
  if (s.window) DestroyWindow(s.window);
  s.window = nullptr;
  s.trayAdded = s.trayVisible = false;
  s.alertOn = s.alertError = s.alertSaved = s.overlayOn = false;
  s.savedProgressMode.clear();
  s.buttonedWindows.clear();
  s.minimisedToTray = false;
  s.pendingDialog = nullptr;
  ReleaseTaskbar();
}

// Mutable references, so callers can both read and set the tray-minimised flag and the pending
// dialog.
bool& MinimisedToTray() { return State().minimisedToTray; }
HWND& PendingDialog() { return State().pendingDialog; }

void SetDialogProgressRefresher(std::function<void(const ProgressValues&)> refresher) {
  State().refresher = std::move(refresher);
}

// ---- progress and taskbar ---------------------------------------------------------------

namespace {

int64_t ThreadNumber(const char* name) {
  auto v = ParseInt64(GetVariable(name));
  // A missing value also counts as 0.
  return v ? *v : 0;  // a value that is not a number counts as 0
}

// The taskbar takes unsigned values, so a negative value such as -5 is sent as 0.
uint64_t NonNegative(int64_t v) { return v < 0 ? 0 : uint64_t(v); }

void TaskbarFollowsMode(HWND target, const std::string& mode) {
  if (mode == "MARQUEE")
    TaskbarSetState(target, kTaskbarIndeterminate);
  else if (mode == "ERROR")
    TaskbarSetState(target, kTaskbarError);
  else if (mode == "PAUSE")
    TaskbarSetState(target, kTaskbarPaused);
  else
    TaskbarSetState(target, kTaskbarNormal);
}

}  // namespace

// Returns the cancel flag. When asked, it first copies the flag into VESK_thCancelled, which also
// happens in a silent run. The text "$VESK$" means the text and the numbers are read from the
// worker's thread variables instead of the arguments.
bool ReportProgress(const std::string& text, bool copyCancel, int64_t minimum, int64_t maximum, int64_t position) {
  const bool cancelled = ToBool(GetVariable("VESK_IsCancelled"));
  if (copyCancel) AssignVariable("VESK_thCancelled", cancelled ? "TRUE" : "FALSE", "Progress");
  if (Engine().Silent) return cancelled;
  ProgressValues values{text, minimum, maximum, position};
  if (text == "$VESK$") {
    values.text = GetVariable("VESK_thProgressText");
    values.position = ThreadNumber("VESK_thProgress");
    values.maximum = ThreadNumber("VESK_thMax");
    values.minimum = ThreadNumber("VESK_thMin");
  }
  HWND target = TaskbarTarget();
  if (target && TaskbarExists()) {
    const std::string mode = GetVariable("PROGRESSMODE");
    if (mode != "MARQUEE") {
      TaskbarSetState(target, kTaskbarNormal);
      // Either ToBool or a case-insensitive "TRUE" turns on the custom percentage. Both numbers
      // must parse; otherwise the taskbar value is left as it was.
      if (ToBool(GetVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED")) ||
          EqualsNoCase(GetVariable("CUSTOM_TASKBAR_PROGRESS_ENABLED"), "TRUE")) {
        auto done = ParseInt64(GetVariable("CUSTOM_TASKBAR_PROGRESS_PERCENT"));
        auto total = ParseInt64(GetVariable("CUSTOM_TASKBAR_PROGRESS_MAX"));
        if (done && total) TaskbarSetValue(target, NonNegative(*done), NonNegative(*total));
      } else {
        TaskbarSetValue(target, NonNegative(values.position), NonNegative(values.maximum));
      }
    } else {
      TaskbarSetState(target, kTaskbarIndeterminate);
    }
    // ERROR and PAUSE change the state after the value is set, so the bar keeps its position in
    // red or yellow.
    if (mode == "ERROR")
      TaskbarSetState(target, kTaskbarError);
    else if (mode == "PAUSE")
      TaskbarSetState(target, kTaskbarPaused);
  }
  // The dialog's refresher gets the values, whether or not a taskbar exists.
  if (State().refresher) State().refresher(values);
  return cancelled;
}

void SetTaskbarAlert(bool on, bool error, bool reapply) {
  MainWindowState& s = State();
  if (Engine().Silent) return;
  // With reapply, the arguments are ignored and the stored request is used; otherwise the request
  // is stored before the taskbar is checked, so it survives until a taskbar exists.
  if (reapply) {
    on = s.alertOn;
    error = s.alertError;
  } else {
    s.alertOn = on;
    s.alertError = error;
  }
  if (!EnsureTaskbar()) return;
  if (on) {
    // PROGRESSMODE is saved only by the first alert. A nested alert, such as a balloon shown
    // during the About box, does not save the alert's own PAUSE as the mode to restore.
    if (!s.alertSaved) {
      s.savedProgressMode = GetVariable("PROGRESSMODE");
      s.alertSaved = true;
    }
    AssignVariable("PROGRESSMODE", error ? "ERROR" : "PAUSE", "Taskbar Alert");
  } else {
    if (s.alertSaved) AssignVariable("PROGRESSMODE", s.savedProgressMode, "Taskbar Alert");
    s.alertSaved = false;
  }
  TaskbarFollowsMode(TaskbarTarget(), GetVariable("PROGRESSMODE"));
}

void SetTaskbarOverlay(bool on, bool reapply) {
  MainWindowState& s = State();
  if (Engine().Silent) return;
  if (reapply)
    on = s.overlayOn;
  else
    s.overlayOn = on;
  if (!EnsureTaskbar()) return;
  // The overlay carries TITLE as its description, and turning it off sends a null icon.
  TaskbarSetOverlay(TaskbarTarget(), on ? OverlayPicture() : nullptr, GetVariable("TITLE"));
}

void StartTaskbarButtonTimer() {
  // Skipped before Windows 7 (version 6.1), which has no thumbnail buttons; the timer leaves the
  // button to ThumbnailTimerFired.
  if (!GetOsVersion().AtLeast(6, 1)) return;
  if (HWND window = MainWindowHandle()) SetTimer(window, kThumbnailTimer, kThumbnailDelay, nullptr);
}

bool HandleMainWindowMessage(const MSG& msg) {
  // Takes only the thumbnail button's click, a WM_COMMAND with kThumbnailClicked in its high word
  // addressed to the current target. Everything else returns false for normal dispatch.
  if (msg.message != WM_COMMAND || HIWORD(msg.wParam) != kThumbnailClicked) return false;
  HWND target = TaskbarTarget();
  if (!target || msg.hwnd != target) return false;
  ShowAboutBox(target);
  return true;
}

void ShowAboutBox(HWND owner) {
  // The taskbar shows its paused state while the modal box is open and goes back afterwards.
  SetTaskbarAlert(true, false, false);
  const std::string text =
      "Vornik Wizard\r\n\r\nThe setup engine of this installation.\r\nVornik is open software, built with "
      "C++17 and the Windows API.";
  MessageBoxA(owner, text.c_str(), "Vornik Wizard", MB_OK | MB_ICONINFORMATION);
  SetTaskbarAlert(false, false, false);
}

// ---- tray -------------------------------------------------------------------------------

void ShowTrayIcon() {
  // The overlay is turned on only when there was a window to own the icon.
  if (ShowTray()) SetTaskbarOverlay(true, false);
}

void HideTrayIcon() {
  MainWindowState& s = State();
  // The delete is sent whenever the icon was added or only marked visible, and the overlay is
  // dropped only when it was visible.
  if (s.trayAdded || s.trayVisible) {
    NOTIFYICONDATAA data = TrayData(0);
    NoteShellCall("NIM_DELETE");
    Shell_NotifyIconA(NIM_DELETE, &data);
  }
  const bool wasVisible = s.trayVisible;
  s.trayAdded = s.trayVisible = false;
  if (wasVisible) SetTaskbarOverlay(false, false);
}

bool TrayIconVisible() { return State().trayVisible; }

void ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon, UINT timeoutMs) {
  if (!ShowTray()) return;
  NOTIFYICONDATAA data = TrayData(NIF_INFO);
  CopyText(data.szInfo, sizeof data.szInfo, text);
  CopyText(data.szInfoTitle, sizeof data.szInfoTitle, title);
  data.dwInfoFlags = icon == BalloonIcon::Error ? NIIF_ERROR : icon == BalloonIcon::Warning ? NIIF_WARNING : NIIF_INFO;
  data.uTimeout = timeoutMs;
  NoteShellCall("balloon " + title + "|" + text + "|" + std::to_string(int(icon)) + "|" + std::to_string(timeoutMs));
  // The balloon is attached by NIM_MODIFY to the icon that ShowTray has just put up. kBalloonTimer
  // later ends the alert that is set here.
  Shell_NotifyIconA(NIM_MODIFY, &data);
  SetTaskbarAlert(true, false, false);
  SetTimer(State().window, kBalloonTimer, timeoutMs, nullptr);
}

void RestoreFromTray() {
  MainWindowState& s = State();
  HWND current = TaskbarTarget();
  // Coming back from the tray, the pending dialog is shown and messages are pumped before it
  // becomes the window to raise; it is then un-minimised through SC_RESTORE. Otherwise the current
  // target is only shown and raised.
  if (s.minimisedToTray) {
    s.minimisedToTray = false;
    if (s.pendingDialog && IsWindow(s.pendingDialog)) {
      ShowWindow(s.pendingDialog, SW_SHOW);
      SetFocus(s.pendingDialog);
      PumpMessages();
      current = s.pendingDialog;
    }
    s.pendingDialog = nullptr;
    if (current) {
      ShowWindow(current, SW_SHOW);
      BringWindowToTop(current);
      SendMessageA(current, WM_SYSCOMMAND, SC_RESTORE, 0);
    }
  } else if (current) {
    ShowWindow(current, SW_SHOW);
    BringWindowToTop(current);
  }
  if (current) SetForegroundWindow(current);
}

// ---- watchdogs --------------------------------------------------------------------------

void EnableWorkerWatchdog(WatchdogTimer timer, std::function<void()> giveUp) {
  size_t index = size_t(timer);
  // An index out of range does nothing. Enabling again restarts the period and replaces the
  // previous handler.
  if (index >= kWatchdogCount) return;
  Watchdog& dog = State().watchdogs[index];
  StopWatchdogTimer(index);
  dog.active = true;
  dog.giveUp = std::move(giveUp);
  StartWatchdogTimer(index);
}

void DisableWorkerWatchdog(WatchdogTimer timer) {
  size_t index = size_t(timer);
  if (index >= kWatchdogCount) return;
  StopWatchdogTimer(index);
  State().watchdogs[index].active = false;
  State().watchdogs[index].giveUp = nullptr;
}

UINT WatchdogPeriod() { return State().watchdogPeriod; }
// 0 is taken to mean the default of 5000 ms.
void SetWatchdogPeriod(UINT milliseconds) { State().watchdogPeriod = milliseconds ? milliseconds : 5000; }

// ---- component popup --------------------------------------------------------------------

void SetComponentTreeAccess(ComponentTreeAccess access) { State().tree = std::move(access); }

namespace {

void SetNode(const std::string& node, bool selected, const ComponentTreeAccess& tree) {
  ComponentTable& table = Components();
  // A node that is not in the component table is skipped, picture update included.
  if (table.Exists(node)) {
    table.SetSelected(node, selected);
    if (tree.picture) tree.picture(node, selected);
  }
}

void SetWithDescendants(const std::string& node, bool selected, const ComponentTreeAccess& tree,
                        std::set<std::string>& seen) {
  // Fixed children and their subtrees are skipped, but the node itself is always set.
  if (!seen.insert(node).second) return;  // a tree that loops is walked once
  SetNode(node, selected, tree);
  if (!tree.children) return;
  for (const std::string& child : tree.children(node))
    if (!tree.fixed || !tree.fixed(child)) SetWithDescendants(child, selected, tree, seen);
}

void SelectAncestors(const std::string& node, const ComponentTreeAccess& tree) {
  if (!tree.parent) return;
  std::set<std::string> seen{node};
  // The walk up stops at an empty parent or at a node seen before.
  for (std::string p = tree.parent(node); !p.empty() && seen.insert(p).second; p = tree.parent(p))
    SetNode(p, true, tree);
}

}  // namespace

// Both install actions also select the ancestors, so a chosen sub component never sits under an
// unselected parent. Removal leaves ancestors alone, and Unavailable acts exactly like
// DoNotInstallWithSubComponents.
void ApplyComponentAction(ComponentAction action, const std::string& node, const ComponentTreeAccess& tree) {
  std::set<std::string> seen;
  switch (action) {
    case ComponentAction::InstallOnly:
      SetNode(node, true, tree);
      SelectAncestors(node, tree);
      break;
    case ComponentAction::InstallWithSubComponents:
      SetWithDescendants(node, true, tree, seen);
      SelectAncestors(node, tree);
      break;
    case ComponentAction::Unavailable:
    case ComponentAction::DoNotInstallWithSubComponents:
      SetWithDescendants(node, false, tree, seen);
      break;
    case ComponentAction::DoNotInstallOnly:
      SetNode(node, false, tree);
      break;
    case ComponentAction::None:
      break;
  }
}

HMENU CreateComponentMenu() {
  HMENU menu = CreatePopupMenu();
  if (!menu) return nullptr;
  // the two items "Do Not Install Component Only" and "... or Sub Components" are not visible
  struct Item {
    ComponentAction action;
    int text, picture;
  };
  const Item items[] = {{ComponentAction::InstallOnly, kTextInstallOnly, 4},
                        {ComponentAction::InstallWithSubComponents, kTextInstallEntire, 5},
                        {ComponentAction::None, 0, -1},
                        {ComponentAction::Unavailable, kTextUnavailable, 2}};
  for (const Item& item : items) {
    if (item.action == ComponentAction::None) {
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    // Command ids are the ComponentAction values themselves, so the id that TrackPopupMenu returns
    // converts straight back. Pictures 4, 5 and 2 come from the component strip.
    AppendMenuA(menu, MF_STRING, UINT_PTR(item.action), EngineText(item.text).c_str());
    if (HBITMAP picture = MenuPicture(item.picture)) {
      MENUITEMINFOA info = {};
      info.cbSize = sizeof info;
      info.fMask = MIIM_BITMAP;
      info.hbmpItem = picture;
      SetMenuItemInfoA(menu, UINT(item.action), FALSE, &info);
    }
  }
  return menu;
}

void ShowComponentPopup(HWND owner, const std::string& component, POINT screen) {
  HMENU menu = CreateComponentMenu();
  if (!menu) return;
  HWND menuOwner = owner ? owner : MainWindowHandle();
  // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu is dismissed; either
  // value is passed on to ApplyComponentAction.
  int chosen = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y, 0, menuOwner, nullptr));
  DestroyMenu(menu);
  ApplyComponentAction(ComponentAction(chosen), component, State().tree);
}

}  // namespace vornik
