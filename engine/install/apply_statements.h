// The statements of the installation engine: "Install Files", "Apply Changes", "Apply
// Patch", and the native recording of "Write Registry", "Create Folder", "Delete Files",
// "Copy/Move Local Files", "Set Environment" and "Edit INI File".
#pragma once

namespace vornik {

void RegisterApplyStatements();
// After a successful installation: the pin step and the undo log flushed (the registration
// of the product extends it).
void CompleteNativeInstallation();
// The start of a run: an empty change list and undo state, and the journal a killed run
// left at the default log base folded into the log.
void StartNativeRun();

}  // namespace vornik
