#include "engine/install/engine_cache.h"

#include <shlobj.h>
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstdio>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/folders.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/common/security.h"
#include "engine/install/change_list.h"
#include "engine/install/installer_properties.h"
#include "engine/install/package_preparation.h"
#include "engine/install/restart_ops.h"
#include "engine/install/run_backups.h"
#include "engine/install/shell_links.h"
#include "engine/install/undo_log.h"
#include "engine/script/compiled_script.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/global_lists.h"
#include "engine/script/run_outcome.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// What this run did to the cache: populated it (an install registered), or removed it.
struct CacheRunFlags {
  bool populated = false;
  bool removed = false;
  std::string populatedFolder;  // the cache folder this run populated
};
CacheRunFlags g_flags;

HKEY RegistrationRoot() {
  return ToBool(GetVariable("ALLUSERS")) || !GetOsVersion().IsNT() ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

class WritableKey {
 public:
  WritableKey(HKEY root, const std::string& key) {
    if (RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | RegistryViewFlags(), nullptr, &key_, nullptr) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~WritableKey() {
    if (key_) RegCloseKey(key_);
  }
  WritableKey(const WritableKey&) = delete;
  WritableKey& operator=(const WritableKey&) = delete;
  void String(const char* name, const std::string& value) {
    if (key_)
      RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  }
  void Dword(const char* name, DWORD value) {
    if (key_) RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }

 private:
  HKEY key_ = nullptr;
};

void DeleteKey(HKEY root, const std::string& key) {
  // the keys have values only; a sub-key someone else added goes with them
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | RegistryViewFlags(), &k) == ERROR_SUCCESS) {
    char name[512];
    DWORD n = sizeof name;
    std::vector<std::string> subkeys;
    for (DWORD i = 0;
         n = sizeof name, RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
      subkeys.push_back(name);
    RegCloseKey(k);
    for (const auto& s : subkeys) DeleteKey(root, key + "\\" + s);
  }
  RegDeleteKeyExA(root, key.c_str(), RegistryViewFlags(), 0);
}

void CopyIntoCache(const std::string& source, const std::string& target) {
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  CopyFileA(source.c_str(), target.c_str(), FALSE);
}

// The state file names the installation source of the run, so that a later run of the cached
// engine (whose own folder carries no data) finds it. A single-file setup's data folder lies in
// the extractor's temporary folder, gone when the run ends: the single file itself is named
// instead, and a later run unpacks the data from it. A data folder that does not exist (the
// cache's own, when the run needed no source) or that was unpacked into this run's support
// folder leaves the recorded one.
void NoteDataFolder() {
  const EngineState& e = Engine();
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  if (!FolderExists(data) || (!e.SupportFolder.empty() && StartsWithNoCase(data, e.SupportFolder))) return;
  if (!e.SelfExtractorPath.empty() && !e.EngineFolder.empty() && StartsWithNoCase(data, e.EngineFolder) &&
      FileExists(e.SelfExtractorPath)) {
    Components().SetDataFolder(e.SelfExtractorPath);
    return;
  }
  Components().SetDataFolder(data);
}

void Populate(const std::string& c, const std::string& b) {
  EngineState& e = Engine();
  ForceDirectories(c);
  ApplyCacheCompression(c);
  if (GlobalLists().mediaMode == 2) WriteFileBytes(c + GetVariable("PRODUCTCODE"), "");
  CopyIntoCache(e.EnginePath, c + ExtractFileName(e.EnginePath));
  // the package as the installer run changed it for a new instance, else the setup's own
  const std::string& modified = ModifiedPackagePath();
  CopyIntoCache(modified.empty() ? e.EngineFolder + b + ".msi" : modified, c + b + ".msi");
  CopyIntoCache(e.EngineFolder + b + ".res", c + b + ".res");
  CopyIntoCache(e.EngineFolder + "zel.lib", c + "zel.lib");
  CopyIntoCache(e.EngineFolder + "setup.bmp", c + "setup.bmp");
  NoteDataFolder();
  Components().Save(c + b + ".dat", true, true);
  TextList properties;
  for (const auto& item : InstallerProperties()) properties.push_back(EncodeNewlines(item));
  WriteFileBytes(c + b + ".par", JoinLinesCrLf(properties));
  // the pin list of the shortcut statements: the next run compares its own list with it and
  // unpins what it no longer carries. The shortcuts were pinned, and the log flushed, when
  // the native installation completed
  WriteFileBytes(c + b + ".lnk", JoinLinesCrLf(ShortcutDecorations().pins));
  std::string language = GetVariable("LANGUAGE");
  if (!language.empty())
    WriteFileBytes(c + b + ".lan", language + "\r\n");
  else
    DeleteFileA((c + b + ".lan").c_str());
  g_flags.populated = true;
  g_flags.removed = false;
  g_flags.populatedFolder = c;
}

// The size in KB of the files the undo log says this product installed (their inverse is
// "Delete File"), as inventory tools read it from the uninstall entry.
DWORD InstalledKilobytes() {
  uint64_t bytes = 0;
  ForEachUndoLogFileBlock(UndoLogBase(), 512, false, [&](std::vector<UndoLogEntry>& block) {
    for (const UndoLogEntry& e : block) {
      if (e.operation != "Delete File") continue;
      const TextList items = UndoEntryItems(e);
      WIN32_FILE_ATTRIBUTE_DATA a{};
      if (!items.empty() && GetFileAttributesExA(items[0].c_str(), GetFileExInfoStandard, &a))
        bytes += (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
    }
  });
  return DWORD(std::min<uint64_t>((bytes + 1023) / 1024, 0xFFFFFFFFu));
}

// Today as yyyymmdd.
std::string Today() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  snprintf(text, sizeof text, "%04u%02u%02u", unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay));
  return text;
}

void Register(const std::string& c) {
  const Payload& p = GlobalLists();
  const HKEY root = RegistrationRoot();
  const std::string engine = c + ExtractFileName(Engine().EnginePath);
  const std::string product = GetVariable("PRODUCTCODE"), title = GetVariable("TITLE");
  uint32_t major = 0, minor = 0;
  VersionNumbers(p.version, major, minor);
  if (GetOsVersion().AtLeast(5, 0))
    WritableKey(root, kUninstallKey + product).String("UninstallString", c + MsiBaseName() + ".exe");
  {
    WritableKey k(root, kUninstallKey + title);
    k.String("DisplayIcon", engine);
    k.String("DisplayName", title);
    const std::string uninstall = "\"" + engine + "\" REMOVE=TRUE MODIFY=FALSE";
    k.String("UninstallString", uninstall);
    k.String("QuietUninstallString", uninstall + " /s");
    k.String("ModifyPath", engine);
    k.String("Publisher", p.company);
    k.String("Contact", p.contact);
    k.String("HelpLink", p.helpLink);
    k.String("URLUpdateInfo", p.updateInfoLink);
    k.String("Comments", p.comments);
    k.String("DisplayVersion", p.version);
    k.Dword("VersionMajor", major);
    k.Dword("VersionMinor", minor);
    k.String("InstallLocation", ExpandPathText(GetVariable("TARGETDIR")));
    k.Dword("EstimatedSize", InstalledKilobytes());
    // the day of the first installation: a modify or repair keeps it
    if (!ReadRegistryString(root, kUninstallKey + title, "InstallDate", RegistryViewFlags()))
      k.String("InstallDate", Today());
  }
  {
    WritableKey k(root, kIdentCacheKey + product);
    k.Dword("VersionMajor", major);
    k.Dword("VersionMinor", minor);
    k.String("", c);
  }
  WriteFileBytes(c + "instance.dat", product + "\r\n" + GetVariable("REVISIONCODE") + "\r\n" + title + "\r\n");
}

// The first "~" + N beside the folder that does not exist yet.
std::string MoveAsideName(const std::string& folder) {
  const std::string parent = ExtractFilePath(ExcludeTrailingBackslash(folder));
  for (int n = 0;; ++n) {
    std::string candidate = parent + "~" + std::to_string(n);
    if (GetFileAttributesA(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) return candidate;
  }
}

void Remove(const std::string& c) {
  const bool logLoaded = UndoLogBelongsToProduct();
  if (logLoaded) LoadUndoLog();  // it lives in the cache folder
  if (GlobalLists().mediaMode == 2) DeleteFileA((c + GetVariable("PRODUCTCODE")).c_str());
  DeleteFolderTree(c);
  if (FolderExists(c)) {
    // files in use, normally the running engine itself: the folder goes at the next restart
    const std::string aside = MoveAsideName(c);
    if (MoveFileA(ExcludeTrailingBackslash(c).c_str(), aside.c_str())) {
      // what stays until the restart stays out of ordinary users' reach
      if (MachineCacheProtected() && !Engine().RevisionCode.empty() && EqualsNoCase(c, EngineCacheFolder(true)))
        ProtectFolder(aside);
      DeleteAtRestart(aside + "\\" + ExtractFileName(Engine().EnginePath));
      DeleteAtRestart(aside + "\\zel.lib");
      DeleteAtRestart(aside);
    } else {
      DeleteAtRestart(c + ExtractFileName(Engine().EnginePath));
      DeleteAtRestart(c + "zel.lib");
      DeleteAtRestart(ExcludeTrailingBackslash(c));
    }
  }
  g_flags.removed = true;
  if (logLoaded && (!NativeMode() || !GetVariable("NATIVE_LOGGING").empty())) SaveUndoLog();
}

void Unregister() {
  const std::string title = GetVariable("TITLE"), product = GetVariable("PRODUCTCODE");
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    DeleteKey(root, kUninstallKey + title);
    // the entry under the product code as well: it names the engine of the cache just removed
    DeleteKey(root, kUninstallKey + product);
    DeleteKey(root, kIdentCacheKey + product);
  }
}

// The number at the start of a version text, and the text after its ".".
uint32_t TakeVersionPart(std::string& text) {
  size_t dot = text.find('.');
  std::string part = text.substr(0, dot);
  text = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  auto n = ParseInt64(TrimBlanks(part));
  return n && *n >= 0 && *n <= 0xFFFFFFFFll ? static_cast<uint32_t>(*n) : 0;
}

}  // namespace

std::string MsiBaseName() {
  std::string name = ExtractFileName(Engine().MsiPath);
  std::string ext = ExtractFileExt(name);
  return name.substr(0, name.size() - ext.size());
}

std::string EngineCacheFolder(bool allUsers) { return EngineCacheRoot(allUsers) + Engine().RevisionCode + "\\"; }

// The folder named by the product's uninstall entry ("UninstallString" with its quotes
// removed), looked up under the given roots in order.
std::string UninstallEntryCommand(std::initializer_list<HKEY> roots) {
  for (HKEY root : roots) {
    auto s = ReadRegistryString(root, kUninstallKey + GetVariable("TITLE"), "UninstallString", RegistryViewFlags());
    if (!s) continue;
    // the first double quote and everything from the next double quote on are removed
    std::string t = *s;
    size_t q = t.find('"');
    if (q != std::string::npos) {
      t.erase(q, 1);
      size_t q2 = t.find('"', q);
      if (q2 != std::string::npos) t.erase(q2);
    }
    return t;
  }
  return std::string();
}

std::string IdentCacheFolder() {
  std::string key = kIdentCacheKey + Engine().ProductCode;
  auto machine = ReadRegistryString(HKEY_LOCAL_MACHINE, key, "", RegistryViewFlags());
  if (machine && FolderExists(*machine)) return IncludeTrailingBackslash(*machine);
  auto user = ReadRegistryString(HKEY_CURRENT_USER, key, "", RegistryViewFlags());
  if (user && !user->empty()) return IncludeTrailingBackslash(*user);
  return std::string();
}

std::string EngineCacheRoot(bool allUsers) {
  std::string overrideCache = GetVariable("OVERRIDECACHE");
  if (!overrideCache.empty()) return IncludeTrailingBackslash(overrideCache);
  std::string ident = IdentCacheFolder();
  // an elevated run's per-machine cache never follows the user's own registration, which
  // anyone running as that user could have written
  if (allUsers && MachineCacheProtected()) {
    auto machine =
        ReadRegistryString(HKEY_LOCAL_MACHINE, kIdentCacheKey + Engine().ProductCode, "", RegistryViewFlags());
    ident = machine && FolderExists(*machine) ? IncludeTrailingBackslash(*machine) : std::string();
  }
  if (!ident.empty() && EqualsNoCase(ExtractFileName(ExcludeTrailingBackslash(ident)), Engine().RevisionCode))
    return ExtractFilePath(ExcludeTrailingBackslash(ident));
  if (GetOsVersion().IsNT()) {
    std::string folder = ShellFolder(allUsers ? CSIDL_COMMON_APPDATA : CSIDL_LOCAL_APPDATA);
    if (folder.empty() || !FolderExists(folder)) folder = ShellFolder(CSIDL_APPDATA);
    if (!folder.empty() && FolderExists(folder)) return folder;
    return ExtractFilePath(ExcludeTrailingBackslash(ShellFolder(CSIDL_DESKTOPDIRECTORY))) + "Application Data\\";
  }
  return ShellFolder(CSIDL_PROGRAM_FILES_COMMON);
}

bool MachineCacheProtected() { return GetOsVersion().IsNT() && IsAdministrator(); }

void SecureMachineCacheFolder() {
  const std::vector<BYTE>& descriptor = ProtectedCacheDescriptor();
  // without a revision code the cache folder would be the root itself (the common application
  // data folder, or an override): that is never ours to move or protect
  if (!MachineCacheProtected() || descriptor.empty() || Engine().RevisionCode.empty()) {
    SetProtectedFolder(std::string(), nullptr);
    return;
  }
  const std::string c = EngineCacheFolder(true);
  if (FolderExists(c)) {
    // its name is predictable: an ordinary user may have made it first, and own it
    if (!FolderOwnedByAdministrators(c)) MoveFileA(ExcludeTrailingBackslash(c).c_str(), MoveAsideName(c).c_str());
    if (FolderExists(c)) ProtectFolder(c);
  }
  SetProtectedFolder(c, descriptor.data());
}

std::string WebMediaDataFolder() { return EngineCacheFolder(IsAdministrator()); }

std::string DataFileCacheFolder() {
  std::string name = Engine().RevisionCode;
  if (GlobalLists().mediaMode == 3) {
    std::string uninstall =
        UninstallEntryCommand({ToBool(GetVariable("ALLUSERS")) ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER});
    if (!uninstall.empty()) name = ExtractFileName(ExcludeTrailingBackslash(ExtractFilePath(uninstall)));
  }
  // an elevated run never follows a state file in the user's own folder: anyone running as
  // that user could plant one to move the elevated run's undo log somewhere writable
  std::string perUser = EngineCacheRoot(false) + name + "\\";
  if (!IsAdministrator() && FileExists(perUser + MsiBaseName() + ".dat")) return perUser;
  return EngineCacheRoot(true) + name + "\\";
}

void ApplyCacheCompression(const std::string& path) {
  UniqueFile f(CreateFileA(ExcludeTrailingBackslash(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr));
  if (!f) return;
  USHORT format =
      ToBool(GetVariable("VESK_COMPRESS_INSTALLER_CACHE")) ? COMPRESSION_FORMAT_LZNT1 : COMPRESSION_FORMAT_NONE;
  DWORD returned = 0;
  DeviceIoControl(f.get(), FSCTL_SET_COMPRESSION, &format, sizeof format, nullptr, 0, &returned, nullptr);
}

void RegisterInstallation(bool installFlag, bool uninstallFlag) {
  const std::string c = EngineCacheFolder(ToBool(GetVariable("ALLUSERS")));
  const std::string b = MsiBaseName();
  if (!NativeMode()) {
    const std::string advertised = c + "__ad";
    if (!installFlag && !uninstallFlag) {
      ForceDirectories(advertised);
      ApplyCacheCompression(advertised);
    } else {
      RemoveDirectoryA(advertised.c_str());
    }
  }
  if (installFlag || !uninstallFlag) {
    Populate(c, b);
    Register(c);
    return;
  }
  const bool keep =
      EqualsNoCase(GetVariable("SAVEDATA"), "TRUE") || (EqualsNoCase(GetVariable("MODIFY"), "TRUE") && NativeMode());
  if (!keep) Remove(c);
  Unregister();
}

void WithdrawRegistrationAfterRollback() {
  if (!g_flags.populated) return;
  const std::string base = UndoLogBase();
  if (UndoLogFilesPresent(base, false)) return;  // an earlier installation is still there
  Remove(g_flags.populatedFolder);
  Unregister();
  g_flags.populated = false;
  RemoveRunLogTraces(base);  // the folders the run made for its log, now that they are empty
}

std::string MissingCacheError() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    auto folder = ReadRegistryString(root, kIdentCacheKey + GetVariable("PRODUCTCODE"), "", RegistryViewFlags());
    if (!folder || folder->empty() || FolderExists(*folder)) continue;
    if (FolderExists(ExtractFileDir(UndoLogBase()))) continue;
    return "The engine cache folder " + ExcludeTrailingBackslash(*folder) +
           " is missing: the installation cannot be removed without the undo log it held.";
  }
  return std::string();
}

bool LoadMaintenanceState(const std::string& cache) {
  std::string instance;
  if (ReadFileBytes(cache + "instance.dat", instance)) {
    TextList lines = SplitLines(instance);
    if (lines.empty() || !EqualsNoCase(lines[0], Engine().ProductCode)) return false;
  }
  const std::string file = cache + MsiBaseName() + ".dat";
  if (!FileExists(file)) return true;
  ComponentTable loaded = Components();
  if (!loaded.Load(file, false)) return false;
  loaded.SetPreviouslyInstalledSize(loaded.SelectedSize());
  Components() = loaded;
  std::string properties;
  if (ReadFileBytes(cache + MsiBaseName() + ".par", properties)) {
    TextList lines = SplitLines(properties);
    for (size_t k = 0; k + 1 < lines.size(); k += 2) RecordInstallerProperty(lines[k], DecodeNewlines(lines[k + 1]));
  }
  std::string pins;
  PreviousPinList().clear();
  if (ReadFileBytes(cache + MsiBaseName() + ".lnk", pins))
    for (const std::string& line : SplitLines(pins))
      if (!line.empty()) PreviousPinList().push_back(line);
  return true;
}

// What the run logged and did not flush goes into the undo log, and the run's backups are no
// longer needed; then the web-media clean-up and the state file of the data-file cache folder.
void FinishEngineCache(bool stateFileOnly) {
  if (!PendingUndoEntries().Empty()) FlushUndoLog(UndoLogBase());
  DiscardRunBackups();
  if (!stateFileOnly) {
    if (GlobalLists().mediaMode == 2 &&
        EqualsNoCase(ExpandVariables(GetBuildSetting(GlobalLists().buildSettings.Lines(), "#CACHESOURCES#")),
                     "FALSE")) {
      const std::string folder = DataFileCacheFolder();
      WIN32_FIND_DATAA d;
      HANDLE h = FindFirstFileA((folder + "*").c_str(), &d);
      if (h != INVALID_HANDLE_VALUE) {
        TextList doomed;
        do {
          std::string name = d.cFileName;
          if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != ".." &&
              !EqualsNoCase(name, "OFFLINE"))
            doomed.push_back(folder + name);
        } while (FindNextFileA(h, &d));
        FindClose(h);
        for (const auto& sub : doomed) DeleteFolderTree(sub);
      }
    }
  }
  if (g_flags.removed) return;
  const std::string f = DataFileCacheFolder();
  const std::string state = f + MsiBaseName() + ".dat";
  if (FolderExists(f)) {
    DWORD attributes = GetFileAttributesA(ExcludeTrailingBackslash(f).c_str());
    SetFileAttributesA(ExcludeTrailingBackslash(f).c_str(), attributes | FILE_ATTRIBUTE_HIDDEN);
    ApplyCacheCompression(f);
  }
  // a run that failed or was cancelled leaves no state behind: a first installation that was
  // undone leaves the machine as it was, a maintenance run keeps the state it found
  if (PersistentVariables().empty() || RunFailedSoFar()) return;
  ForceDirectories(ExtractFileDir(state));
  ApplyCacheCompression(ExtractFileDir(state));
  NoteDataFolder();
  Components().Save(state, g_flags.populated, true);
}

void VersionNumbers(const std::string& version, uint32_t& major, uint32_t& minor) {
  std::string text = version;
  major = text.empty() ? 0 : TakeVersionPart(text);
  minor = text.empty() ? 0 : TakeVersionPart(text);
}

}  // namespace vornik
