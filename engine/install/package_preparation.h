// The setup's Windows Installer package adapted to the run just before the installer is
// called: the published installer properties written into its Property table, new component
// identities for a new product instance, its platform set to the engine's bitness mode, the
// translated shortcut and file-type texts, and its word count. Every change is made in place.
#pragma once

#include <string>

#include "formats/text.h"

namespace vornik {

// Publishing an installer property: the pair goes to the pending properties (written into
// the package by the next installer run) and to the installer property list.
void PublishInstallerProperty(const std::string& name, const std::string& value);
// Pairs of name and value (values with line breaks as "$NEWLINE$"), in publishing order.
TextList& PendingInstallerProperties();

// Set by "Transform Instance" for the rest of the process.
void SetNewInstanceFlag();
bool NewInstanceFlag();

// The package as changed for a new instance (empty when none); the engine cache keeps it.
const std::string& ModifiedPackagePath();

void InjectPackageProperties(const std::string& package);
void RenewComponentIds(const std::string& package);
void RetargetPackagePlatform(const std::string& package, const std::string& bitnessMode);
void UpdateShortcutTexts(const std::string& package);
void UpdateProgIdTexts(const std::string& package);

// The summary information's word count (property 15) with bit 3 set, "elevated privileges
// not required"; the other bits (among them "compressed") are kept.
void MarkPackageWithoutElevation(const std::string& package);

// For tests: the process-wide flags and lists back to their start.
void ResetPackagePreparation();

// A new GUID in upper case with braces.
std::string NewGuidText();

}  // namespace vornik
