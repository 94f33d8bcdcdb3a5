#include "engine/ui/startup_windows.h"

namespace vornik {

// The start-up windows come with the wizard user interface; until then there are none.
void ShowStartupWindows(const std::string&) {}
void SetStartupProgress(int, int, int) {}
void StepStartupProgress() {}
void ReloadStartupLogo(const std::string&) {}
void CloseStartupWindows() {}
HWND StartupOwnerWindow() { return nullptr; }

}  // namespace vornik
