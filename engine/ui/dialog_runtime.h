// The dialog runtime: the setup's dialogs, loaded from their dialog files at start-up.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vornik {

// Prepares the runtime with the folder of the dialog files (creates the hidden main window
// and sets VESK_IsCancelled to "FALSE").
void InitDialogRuntime(const std::string& dialogFolder);
// Loads one dialog, known afterwards by `key` (the statement index in decimal).
void LoadDialog(const std::string& key, const std::string& dialogFile);
// Runs before every showing of the dialog: texts, variables, handlers.
void PrepareDialog(const std::string& key);
// Shows the dialog. Modal: waits and returns its result (6 in a silent run, without showing
// anything), `resultText` the result's text; modeless: returns the window handle at once.
intptr_t RunDialog(const std::string& key, std::string& resultText, bool modal);
// Disconnects the dialog shown before, just before the next one is prepared.
void DetachDialog(const std::string& key);
// Takes the modeless dialog on screen away ("Hide Dialog").
void HideShownDialog();
// The dialog shown last: owner of message boxes, target of the taskbar calls; NULL if none.
HWND CurrentDialogWindow();
// The window of a loaded dialog (null when the key is unknown) and of one of its controls by
// Name (null for controls drawn by the dialog itself).
HWND DialogWindow(const std::string& key);
HWND DialogControlWindow(const std::string& key, const std::string& controlName);
void FreeDialogRuntime();

// What the runtime has made since the program started: dialog files parsed, windows (dialogs
// and their controls), fonts, and GDI objects of every kind (fonts, brushes, bitmaps). Under
// Wine each window and each object is work for the window server; the dialog tests hold the
// loading of a dialog to a bound with these counts.
struct DialogWorkCounts {
  int parsed = 0, windows = 0, fonts = 0, gdiObjects = 0;
};
DialogWorkCounts DialogWork();

// The progress display of the dialog the last RunDialog showed, for ReportProgress: Tag 1
// static texts and glow labels take `text`, other captions follow their source texts, Tag 1
// progress bars and gauges take the numbers (a bar's divided by 1024 from 2^31 on; a marquee
// with PROGRESSMODE "MARQUEE"), Tag 100 ones their bound variable; then the rules run. The
// dialog's window, or null when there is none (nothing refreshed).
HWND RefreshDialogProgress(const std::string& text, int64_t minimum, int64_t maximum, int64_t position);

}  // namespace vornik
