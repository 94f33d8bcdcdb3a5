#include "engine/ui/dialog_runtime.h"

namespace vornik {

// Dialogs are not part of the engine yet: nothing is loaded.
void InitDialogRuntime(const std::string&) {}
void LoadDialog(const std::string&, const std::string&) {}
void FreeDialogRuntime() {}

}  // namespace vornik
