// The hidden main window, TImageListPool: what every dialog shares (tray icon and balloons,
// the component popup menu, the taskbar button's progress and overlay, the About box, the
// watchdog timers of worker threads).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vornik {

// Creates the hidden main window once (on the user-interface thread); later calls return it.
HWND MainWindowHandle();
// Reads the posted thread progress (text "$VESK$") or the given values, refreshes the
// progress controls of the dialog on screen and the taskbar button; returns the cancel
// request (VESK_IsCancelled). `copyCancel` copies it into VESK_thCancelled.
bool ReportProgress(const std::string& text, bool copyCancel, int64_t minimum, int64_t maximum,
                    int64_t position);
void SetTaskbarAlert(bool on, bool error, bool reapply);
void SetTaskbarOverlay(bool on, bool reapply);
void RestoreFromTray();
void ShowAboutBox(HWND owner);
// Shows the component popup menu at the screen point for the tree node `component`.
void ShowComponentPopup(HWND owner, const std::string& component, POINT screen);
void DestroyMainWindow();

}  // namespace vornik
