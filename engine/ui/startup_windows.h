// The start-up windows: splash picture and initialisation window with its progress bar, and
// the dialog that asks for the setup language.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace vornik {

// Creates the splash (when setup.bmp exists) and the initialisation window, placed as the
// start-up sequence places them, and shows them. The initialisation window shows the
// engine's logo, written to `logoFile` and read back (GDI+ decodes it; without GDI+, or when
// the file cannot be written, the window keeps its icon).
void ShowStartupWindows(const std::string& splashBitmap, const std::string& logoFile);
void SetStartupProgress(int minimum, int maximum, int position);
void StepStartupProgress();
// The logo read again from a picture file (the support archive's own, which replaced the
// engine's); a file that cannot be read leaves the logo as it was. Nothing without a logo.
void ReloadStartupLogo(const std::string& pngFile);
void CloseStartupWindows();
// The initialisation window, owner of the start-up messages; NULL when there is none.
HWND StartupOwnerWindow();
// The splash window; NULL when there is none.
HWND StartupSplashWindow();
// The logo's picture control ("AeroPngImage1"); NULL while the window shows its icon.
HWND StartupLogoControl();

// Where the initialisation window goes beside a splash of `splash` (screen coordinates),
// given its own size and the screen's: half-way across and below the splash, kept on screen.
POINT InitWindowPlace(const RECT& splash, SIZE window, SIZE screen);

// The item of `languages` offered first: the user's language when offered, else the
// setup's default language, else the first (case ignored). -1 for an empty list.
int PreselectedLanguage(const std::vector<std::string>& languages, const std::string& defaultLanguage,
                        const std::string& userLanguage);
// The language dialog, modal: the languages in the setup's order, one preselected. True
// with the chosen language on OK; false on Cancel (the setup ends).
bool AskSetupLanguage(const std::vector<std::string>& languages, const std::string& defaultLanguage,
                      std::string& chosen);

}  // namespace vornik
