// The Windows Installer property list the engine hands to the setup's package: pairs of
// names and values, recorded by initialisation and by statements in Windows Installer mode.
#pragma once

#include <string>

#include "formats/text.h"

namespace vornik {

// Sets a property (the name compared with letter case ignored), adding it when new.
void RecordInstallerProperty(const std::string& name, const std::string& value);
const TextList& InstallerProperties();
void ClearInstallerProperties();

// The installer's shortcut and file-type lists, filled by the shell statements in Windows
// Installer mode (three items per entry) and applied to the package's tables.
TextList& InstallerShortcutList();
TextList& InstallerFileTypeList();

}  // namespace vornik
