// The per-product engine cache and the uninstall registration: what a successful "Apply
// Changes" writes into the cache and the registry, what an uninstalling one removes, and the
// engine-cache steps at the end of a run.
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>

namespace vornik {

// The registry keys of an installed product (below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER):
// the uninstall entries (named by TITLE and by PRODUCTCODE) and the product's cache folder.
inline constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
inline constexpr char kIdentCacheKey[] = "SOFTWARE\\Taldmoor\\Vornik\\Ident.Cache\\";

// The folder under which the per-product engine cache lives (trailing backslash).
std::string EngineCacheRoot(bool allUsers);

// The product's uninstall command ("UninstallString" of the uninstall entry named TITLE, its
// first double quote and everything from the next one on removed), looked up under the given
// roots in order; empty when none has it.
std::string UninstallEntryCommand(std::initializer_list<HKEY> roots);
// The `Ident.Cache` folder of the product: HKEY_LOCAL_MACHINE, else HKEY_CURRENT_USER when
// the key is missing or the folder it names does not exist. Empty when neither has one.
std::string IdentCacheFolder();
// The product's engine cache folder: EngineCacheRoot(allUsers) + REVISIONCODE + "\".
std::string EngineCacheFolder(bool allUsers);
// An elevated run (an administrator on an NT-family system) protects the per-machine cache:
// an elevated repair or uninstall runs the engine it holds.
bool MachineCacheProtected();
// The per-machine cache folder of an elevated run: whichever step creates it gives it the
// protected access list in the create call (SYSTEM and Administrators full, Users read and
// execute, nothing inherited from the parent); one that exists already gets that list, and
// one owned by someone else than Administrators, SYSTEM or this run's user is moved aside to
// "~N" first and made anew. Called whenever the cache folder is worked out afresh.
void SecureMachineCacheFolder();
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

// File-system compression of a cache folder or file (LZNT1 when VESK_COMPRESS_INSTALLER_CACHE
// is true, none otherwise). Failures are ignored.
void ApplyCacheCompression(const std::string& path);

// After a successful "Apply Changes": populate the cache and register (install, or neither
// flag: an advertising run), or remove it and unregister (uninstall).
void RegisterInstallation(bool installFlag, bool uninstallFlag);
// A rollback took out every change of this run: a registration this run made for them (a first
// installation, whose log is gone now) is withdrawn with its cache.
void WithdrawRegistrationAfterRollback();
// After the interpreter returns: the web-media clean-up and the state file of the
// data-file cache folder. `stateFileOnly`: the second step alone (the removable-media exit).
void FinishEngineCache(bool stateFileOnly = false);

// An uninstall that cannot be carried out because the product is registered but the engine
// cache folder its registration names (which holds the undo log) is gone: the message to
// report; empty when the uninstall may go on.
std::string MissingCacheError();

// A maintenance run's start: the state file of the engine cache folder `cache` is loaded into
// the component table. False when it is refused (damaged, truncated, or the folder belongs to
// another product): the run then goes on as a first installation.
bool LoadMaintenanceState(const std::string& cache);

// The first and second number of a version text ("2.5.1": 2 and 5; "7": 7 and 0). A part that
// is not a number counts 0.
void VersionNumbers(const std::string& version, uint32_t& major, uint32_t& minor);

}  // namespace vornik
