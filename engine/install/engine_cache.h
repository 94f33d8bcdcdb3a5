// The per-product engine cache and the uninstall registration: what a successful "Apply
// Changes" writes into the cache and the registry, what an uninstalling one removes, and the
// engine-cache steps at the end of a run.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

// The product's engine cache folder: EngineCacheRoot(allUsers) + REVISIONCODE + "\".
std::string EngineCacheFolder(bool allUsers);
// The data folder of a setup whose data comes as web media (media mode 2): the engine cache
// folder of the run (all users for an administrator), so that fetched blocks stay for later
// maintenance runs. DATADIR starts with this value in that mode.
std::string WebMediaDataFolder();
// Where the state file and the default undo log live: the per-user cache folder when it
// already holds the state file, else the all-users one (trailing backslash). In media mode 3
// the folder name comes from the product's uninstall entry.
std::string DataFileCacheFolder();
// The base name of the MSI path the script runs with (the engine's base name).
std::string MsiBaseName();

// After a successful "Apply Changes": populate the cache and register (install, or neither
// flag: an advertising run), or remove it and unregister (uninstall).
void RegisterInstallation(bool installFlag, bool uninstallFlag);
// After the interpreter returns: the web-media clean-up and the state file of the
// data-file cache folder. `stateFileOnly`: the second step alone (the removable-media exit).
void FinishEngineCache(bool stateFileOnly = false);

// The first and second number of a version text ("2.5.1": 2 and 5; "7": 7 and 0). A part that
// is not a number counts 0.
void VersionNumbers(const std::string& version, uint32_t& major, uint32_t& minor);

}  // namespace vornik
