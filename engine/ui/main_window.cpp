#include "engine/ui/main_window.h"

#include "engine/script/variables.h"

namespace vornik {

// The main window comes with the wizard; until then the calls change nothing on screen.
HWND MainWindowHandle() { return nullptr; }
bool ReportProgress(const std::string&, bool copyCancel, int64_t, int64_t, int64_t) {
  bool cancelled = ToBool(GetVariable("VESK_IsCancelled"));
  if (copyCancel) AssignVariable("VESK_thCancelled", cancelled ? "TRUE" : "FALSE", "Progress");
  return cancelled;
}
void SetTaskbarAlert(bool, bool, bool) {}
void SetTaskbarOverlay(bool, bool) {}
void RestoreFromTray() {}
void ShowAboutBox(HWND) {}
void ShowComponentPopup(HWND, const std::string&, POINT) {}
void DestroyMainWindow() {}

}  // namespace vornik
