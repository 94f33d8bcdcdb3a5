// The dialog runtime: the setup's dialogs, loaded from their dialog files at start-up.
#pragma once

#include <string>

namespace vornik {

// Prepares the runtime with the folder of the dialog files (creates the hidden main window
// and sets VESK_IsCancelled to "FALSE").
void InitDialogRuntime(const std::string& dialogFolder);
// Loads one dialog, known afterwards by `key` (the statement index in decimal).
void LoadDialog(const std::string& key, const std::string& dialogFile);
void FreeDialogRuntime();

}  // namespace vornik
