#include "engine/ui/dialog_runtime.h"

namespace vornik {

// Dialogs are not part of the engine yet: nothing is loaded, and a dialog answers as it
// does in a silent run.
void InitDialogRuntime(const std::string&) {}
void LoadDialog(const std::string&, const std::string&) {}
void PrepareDialog(const std::string&) {}
intptr_t RunDialog(const std::string&, std::string& resultText, bool modal) {
  resultText.clear();
  return modal ? 6 : 0;
}
void DetachDialog(const std::string&) {}
void HideShownDialog() {}
HWND CurrentDialogWindow() { return nullptr; }
void FreeDialogRuntime() {}

}  // namespace vornik
