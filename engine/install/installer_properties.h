// The Windows Installer property list the engine hands to the setup's package: pairs of
// names and values, recorded by initialisation and by statements in Windows Installer mode.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "formats/text.h"

namespace vornik {

// Sets a property (the name compared with letter case ignored), adding it when new.
void RecordInstallerProperty(const std::string& name, const std::string& value);
const TextList& InstallerProperties();
void ClearInstallerProperties();

// One text per statement of the script: "SKIP", "FALSE" for a recording statement, "TRUE"
// once it ran. Filled by the load-time verification.
TextList& StatementStates();

// The Windows Installer side of a recording statement: its command header looked up by the
// statement's index (none: the runtime error "Unable to obtain command headers. Please
// rebuild your project."), its state "TRUE", and the properties "A" + header = "TRUE" and
// "P" + header + "_" + number for each value given, every value with its line breaks as
// "$NEWLINE$".
using InstallerParameters = std::vector<std::pair<int, std::string>>;
void PublishRecordingStatement(int32_t index, const InstallerParameters& parameters);

// The installer's shortcut and file-type lists, filled by the shell statements in Windows
// Installer mode (three items per entry) and applied to the package's tables.
TextList& InstallerShortcutList();
TextList& InstallerFileTypeList();

}  // namespace vornik
