// What a run overwrites, kept until the run ends, so that its rollback leaves the machine as
// it was: files are copied into a folder beside the undo log, registry values go into a list
// there; each backup is on disk before the change it guards is made. Only the first backup of
// a path in a run counts (later ones would keep the run's own writes). Uninstall does not use
// them.
#pragma once

#include <windows.h>

#include <string>

namespace vornik {

// Keeps an existing file; with `evenAbsent` a missing file is noted too, and its rollback
// deletes what the run created there.
void BackUpFile(const std::string& path, bool evenAbsent = false);
// Keeps a registry value (in the current registry view), or that it was missing.
void BackUpRegistryValue(HKEY root, const std::string& key, const std::string& name);
// Rollback: everything put back, the latest backup first; then the backups are dropped.
void RestoreRunBackups();
// The run ended well, or a new run starts: the backups are dropped.
void DiscardRunBackups();
// The folder of the backups ("" when this run made none).
std::string RunBackupFolder();

}  // namespace vornik
