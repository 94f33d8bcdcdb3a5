// The start-up windows: splash picture and initialisation window with its progress bar.
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

// Creates the splash (when setup.bmp exists) and the initialisation window, placed as the
// start-up sequence places them, and shows them.
void ShowStartupWindows(const std::string& splashBitmap);
void SetStartupProgress(int minimum, int maximum, int position);
void StepStartupProgress();
void ReloadStartupLogo(const std::string& pngFile);
void CloseStartupWindows();
// The initialisation window, owner of the start-up messages; NULL when there is none.
HWND StartupOwnerWindow();

}  // namespace vornik
