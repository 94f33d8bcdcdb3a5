// The hidden main window, TImageListPool: what every dialog shares (tray icon and balloons,
// the component popup menu, the taskbar button's progress and overlay, the About box, the
// watchdog timers of worker threads).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vornik {

// Creates the hidden main window once (on the user-interface thread); later calls return it.
// A silent run creates no window at all: NULL.
HWND MainWindowHandle();
// Reads the posted thread progress (text "$VESK$") or the given values, refreshes the
// progress controls of the dialog on screen and the taskbar button; returns the cancel
// request (VESK_IsCancelled). `copyCancel` copies it into VESK_thCancelled.
bool ReportProgress(const std::string& text, bool copyCancel, int64_t minimum, int64_t maximum, int64_t position);
void SetTaskbarAlert(bool on, bool error, bool reapply);
void SetTaskbarOverlay(bool on, bool reapply);
void RestoreFromTray();
void ShowAboutBox(HWND owner);
// Shows the component popup menu at the screen point for the tree node `component`.
void ShowComponentPopup(HWND owner, const std::string& component, POINT screen);
// The popup's menu: its visible items with their captions and pictures (the images 4, 5 and
// 2 of ImageList), each item's identifier its ComponentAction. The caller destroys it.
HMENU CreateComponentMenu();
void DestroyMainWindow();

// ---- shared with the dialog runtime ------------------------------------------------------

// Set by a minimise to the tray; while it is set, a dialog that is run waits as the pending
// dialog until the user restores the window from the tray icon.
bool& MinimisedToTray();
HWND& PendingDialog();

// The values one refresh of the progress display shows. `text` is the progress text;
// the numbers are the undivided 64-bit values.
struct ProgressValues {
  std::string text;
  int64_t minimum = 0, maximum = 100, position = 0;
};
// The dialog runtime refreshes the progress controls of the dialog on screen (and applies
// its rules) through this hook; ReportProgress calls it after the taskbar.
void SetDialogProgressRefresher(std::function<void(const ProgressValues&)> refresher);

// Each time a dialog is shown: starts the one-shot timer that gives its taskbar button the
// thumbnail button and re-applies the alert and overlay.
void StartTaskbarButtonTimer();
// The application message hook of every message loop: a thumbnail-button click of the
// dialog on screen opens the About box. True when the message was handled.
bool HandleMainWindowMessage(const MSG& msg);

// ---- tray icon and balloons --------------------------------------------------------------

void ShowTrayIcon();  // visible, hint TITLE, with the taskbar overlay
void HideTrayIcon();  // invisible, overlay removed
bool TrayIconVisible();
enum class BalloonIcon { Information, Warning, Error };
// The balloon at the tray icon (made visible), the taskbar paused until it times out.
void ShowTrayBalloon(const std::string& title, const std::string& text, BalloonIcon icon, UINT timeoutMs);

// ---- worker watchdogs --------------------------------------------------------------------

// One timer per kind of worker. With progress check a timer gives its worker up when a
// whole period passed without a progress post; without, at its first tick.
enum class WatchdogTimer { thz, thy, thx, tdem, tfaf, plug, spool, tra, trax };
// Starts the timer; `giveUp` runs on the user-interface thread when the worker is given up
// (it sets the worker's done flag, so the waiting code goes on).
void EnableWorkerWatchdog(WatchdogTimer timer, std::function<void()> giveUp);
void DisableWorkerWatchdog(WatchdogTimer timer);
// The period of the watchdog timers, 5000 ms; tests shorten it.
UINT WatchdogPeriod();
void SetWatchdogPeriod(UINT milliseconds);

// ---- the component popup -----------------------------------------------------------------

enum class ComponentAction {
  None,
  InstallOnly,
  InstallWithSubComponents,
  Unavailable,
  DoNotInstallOnly,
  DoNotInstallWithSubComponents,
};
// What the popup needs of the component tree that opened it (node names are component names).
struct ComponentTreeAccess {
  std::function<std::vector<std::string>(const std::string&)> children;  // direct children
  std::function<std::string(const std::string&)> parent;                 // empty at the top
  std::function<bool(const std::string&)> fixed;                         // cannot be changed
  std::function<void(const std::string&, bool)> picture;                 // node picture 1 or 0
};
void SetComponentTreeAccess(ComponentTreeAccess access);
// The effect of a popup item on node N, through the component definitions.
void ApplyComponentAction(ComponentAction action, const std::string& node, const ComponentTreeAccess& tree);

// ---- what the window did, for tests ------------------------------------------------------

// While recording is on, every taskbar and tray call is noted as one line of text
// ("SetProgressState 8", "SetProgressValue 1500000000 3000000000", "NIM_ADD Acme", ...).
void RecordShellCalls(bool on);
std::vector<std::string> RecordedShellCalls();  // and clears the record
// The window the taskbar calls go to: CurrentDialogWindow of the dialog runtime; tests put a
// window of their own there.
void SetTaskbarTargetSource(HWND (*source)());

}  // namespace vornik
