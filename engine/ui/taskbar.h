// The taskbar button of the dialog on screen (Windows 7 and later): progress state and
// value, overlay icon, thumbnail button, through the shell's taskbar list object. Every call
// ignores failures. Used by the hidden main window only.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <string>

namespace vornik {

// Taskbar progress states.
enum TaskbarState : int {
  kTaskbarNoProgress = 0,
  kTaskbarIndeterminate = 1,
  kTaskbarNormal = 2,
  kTaskbarError = 4,
  kTaskbarPaused = 8
};
// The thumbnail button's click arrives as a command with this notification code.
constexpr WORD kThumbnailClicked = 0x1800;

// The taskbar list object, created on first use on Windows 7 or later; false when there is none.
bool EnsureTaskbar();
bool TaskbarExists();
void TaskbarSetState(HWND window, int state);
void TaskbarSetValue(HWND window, uint64_t done, uint64_t total);
void TaskbarSetOverlay(HWND window, HICON icon, const std::string& description);  // icon NULL: removed
// One thumbnail button (identifier 0, tooltip "About Vornik", dismissed on click): the first
// picture of `pictures`, which becomes the window's thumbnail image list, or without image
// list the icon.
bool TaskbarAddThumbnailButton(HWND window, HIMAGELIST pictures, HICON icon);
void ReleaseTaskbar();

// The record of shell calls (see RecordShellCalls).
void NoteShellCall(const std::string& call);

}  // namespace vornik
