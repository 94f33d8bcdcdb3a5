// Shell integration: "Create Shortcut", "Advertised Shortcut" and "Create File Type"
// (recording statements), "Advertised File Type" (installer data only), the Media Center and
// Games Explorer statements (acting at once), and the pin step of the installation engine.
#include <windows.h>

#include <memory>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/common/system_library.h"
#include "engine/install/change_list.h"
#include "engine/install/installer_properties.h"
#include "engine/install/recording.h"
#include "engine/install/shell_links.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"
#include "engine/ui/worker.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Splits at the first bar; without one the whole text goes left and right is empty. For example
// "icon.ico|TRUE" gives "icon.ico" and "TRUE".
void SplitAtBar(const std::string& text, std::string& left, std::string& right) {
  size_t bar = text.find('|');
  left = text.substr(0, bar);
  right = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

// The installer's short-and-long name: the first six characters with blanks trimmed at their
// ends, "~1|", the whole name.
std::string ShortAndLongName(const std::string& name) {
  // Example: "  My App Setup" gives "  My A", trimmed to "My A", so the result is "My A~1|  My App
  // Setup". A name under six characters is taken whole; an all-blank start leaves just "~1|"
  // before the name.
  std::string six = name.substr(0, 6);
  size_t first = six.find_first_not_of(' '), last = six.find_last_not_of(' ');
  six = first == std::string::npos ? std::string() : six.substr(first, last - first + 1);
  return six + "~1|" + name;
}

// Parameters 7, 8 and 9 each carry two values split at a bar. The link path is the folder in
// parameter 3, the name and ".lnk"; decorations are collected into the shared lists before the
// statement is recorded or published.
void ShortcutStatement(const CompiledScript& s, int32_t i, const char* kind) {
  ChangePrefix().clear();
  const std::string name = ExpandVariables(TranslatedParameter(s, i, 2, 1));
  const std::string description = ExpandVariables(TranslatedParameter(s, i, 4, 2));
  std::string icon, notNew, index, appId, show, pin;
  SplitAtBar(RawParameter(s, i, 7), icon, notNew);
  SplitAtBar(RawParameter(s, i, 8), index, appId);
  SplitAtBar(RawParameter(s, i, 9), show, pin);
  // A missing second half of parameter 7 means FALSE.
  if (notNew.empty()) notNew = "FALSE";
  const std::string link = ExpandPathText(ExpandVariables(RawParameter(s, i, 3)) + "\\" + name + ".lnk");
  ShortcutDecorationLists& lists = ShortcutDecorations();
  // Version 6.1 or later; the app id and not-new lists are filled only then, while pins are kept
  // on every version.
  const bool seven = GetOsVersion().AtLeast(6, 1);
  if (!appId.empty() && seven) {
    // The app id list holds pairs: the link path, then its expanded id.
    lists.appIds.push_back(link);
    lists.appIds.push_back(ExpandVariables(appId));
  }
  if (ToBool(notNew) && seven) lists.notNew.push_back(link);
  // Each pin entry is "link|pin value|expanded parameter 1".
  if (!pin.empty()) lists.pins.push_back(link + "|" + pin + "|" + ExpandPathText(RawParameter(s, i, 1)));
  ChangePrefix().push_back(name);
  ChangePrefix().push_back(description);
  const bool native = NativeMode();
  std::string header;
  if (!native) {
    header = RequiredCommandHeader(i);
    TextList& shortcuts = InstallerShortcutList();
    // Each shortcut adds three entries to the installer shortcut list: "P", the header and "_1",
    // then the short-and-long name and the description.
    shortcuts.push_back("P" + header + "_1");
    shortcuts.push_back(ShortAndLongName(name));
    shortcuts.push_back(description);
    PublishStatementRan(i, header);
  }
  int n = 1;
  // Order 3, 1, 5, 6: in native mode they follow the name and description in the prefix; otherwise
  // they are published as parameters 1 to 4.
  for (int parameter : {3, 1, 5, 6}) {
    const std::string value = ExpandPathText(RawParameter(s, i, parameter));
    if (native)
      ChangePrefix().push_back(value);
    else
      PublishParameter(header, n++, value);
  }
  // Only native mode records the statement; otherwise the published parameters are its whole
  // output.
  if (native) RecordOrEnd(kind, s, i);
}

void CreateShortcutStatement(const CompiledScript& s, int32_t i) { ShortcutStatement(s, i, "Create Shortcut"); }
void AdvertisedShortcutStatement(const CompiledScript& s, int32_t i) { ShortcutStatement(s, i, "Advertised Shortcut"); }

void CreateFileTypeStatement(const CompiledScript& s, int32_t i) {
  ChangePrefix().clear();
  const std::string id = TranslatedParameter(s, i, 1, 1), description = TranslatedParameter(s, i, 3, 2);
  const bool native = NativeMode();
  std::string header;
  if (!native) {
    header = RequiredCommandHeader(i);
    PublishStatementRan(i, header);
  }
  // The id and description are translated but not variable-expanded before ExpandPathText; the
  // other three values are used as written.
  const std::string values[5] = {id, RawParameter(s, i, 2), description, RawParameter(s, i, 4), RawParameter(s, i, 5)};
  for (int k = 0; k < 5; ++k) {
    const std::string value = ExpandPathText(values[k]);
    if (native)
      ChangePrefix().push_back(value);
    else
      PublishParameter(header, k + 1, value);
  }
  if (native) RecordOrEnd("Create File Type", s, i);
}

// Adds three entries per statement to the installer file type list, raw parameter 1, then the
// expanded translated id and description, and records nothing.
void AdvertisedFileTypeStatement(const CompiledScript& s, int32_t i) {
  const std::string header = RequiredCommandHeader(i);
  TextList& types = InstallerFileTypeList();
  types.push_back(RawParameter(s, i, 1));
  types.push_back(ExpandVariables(TranslatedParameter(s, i, 1, 1)));
  types.push_back(ExpandVariables(TranslatedParameter(s, i, 3, 2)));
  PublishStatementRan(i, header);
}

const char kMediaCenterApps[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Applications\\";
const char kMediaCenterStart[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Media Center\\Extensibility\\Categories\\Start Menu\\";

// Opens or creates the key under HKEY_LOCAL_MACHINE in the current registry view; on failure the
// returned key is empty.
UniqueKey OpenOrCreate(const std::string& key) {
  UniqueKey k;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE | RegistryView(), nullptr,
                      k.put(), nullptr) != ERROR_SUCCESS)
    k.reset();
  return k;
}

void SetText(HKEY key, const char* name, const std::string& value) {
  // The size counts the terminating null.
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
}

void CreateMediaCenterStatement(const CompiledScript& s, int32_t i) {
  SystemViewScope view;
  const std::string context = ExpandedParameter(s, i, 2), image = ExpandPathText(ExpandedParameter(s, i, 3));
  const std::string appId = ExpandedParameter(s, i, 4), title = ExpandVariables(TranslatedParameter(s, i, 5, 1));
  // The application key comes first; if either key cannot be created the statement stops, so the
  // start menu key is never written without the application key.
  UniqueKey app = OpenOrCreate(kMediaCenterApps + appId);
  if (!app) return;
  SetText(app.get(), "Title", title);
  UniqueKey start = OpenOrCreate(kMediaCenterStart + appId);
  if (!start) return;
  SetText(start.get(), "AppId", appId);
  SetText(start.get(), "Title", title);
  SetText(start.get(), "Run", ExpandPathText(RawParameter(s, i, 1)));
  // The optional context and image values are written only when not empty.
  if (!context.empty()) SetText(start.get(), "Context", context);
  if (!image.empty()) SetText(start.get(), "ImageUrl", image);
  const DWORD stamp = 141509460;
  RegSetValueExA(start.get(), "TimeStamp", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stamp), sizeof stamp);
}

void DeleteMediaCenterStatement(const CompiledScript& s, int32_t i) {
  SystemViewScope view;
  const std::string appId = ExpandedParameter(s, i, 1);
  // The start menu key goes before the application key; a key that cannot be opened is skipped.
  for (const std::string& key : {kMediaCenterStart + appId, kMediaCenterApps + appId}) {
    UniqueKey k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | RegistryView(), k.put()) != ERROR_SUCCESS)
      continue;
    // The open only tests that the key exists; the handle is closed before the key is deleted.
    k.reset();
    DeleteRegistryKey(HKEY_LOCAL_MACHINE, key, RegistryView());
  }
}

// The Games Explorer helper library the engine carries as its resource "GAMEUX", written
// into the support folder the first time it is needed; empty when that fails.
std::string GamesExplorerLibrary() {
  static std::string written;
  // The cached path is reused while the file still exists; if it was removed, the library is
  // written again.
  if (!written.empty() && FileExists(written)) return written;
  HRSRC resource = FindResourceA(nullptr, "GAMEUX", MAKEINTRESOURCEA(10));  // RT_RCDATA
  HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::string();
  // The library is written as "gameux.dll" in the support folder.
  const std::string path = IncludeTrailingBackslash(ExpandPathText("$SUPPORTDIR$")) + "gameux.dll";
  if (!WriteFileBytes(path, std::string(static_cast<const char*>(bytes), SizeofResource(nullptr, resource))))
    return std::string();
  written = path;
  return written;
}

// Loads the helper library on a worker thread and calls it; its result is not used.
void CallGamesExplorer(const std::string& definition, const std::string& folder, bool install) {
  const std::string library = GamesExplorerLibrary();
  if (library.empty()) return;
  // ALLUSERS equal to "TRUE", ignoring case, selects scope 2; anything else selects 3.
  const DWORD scope = EqualsNoCase(GetVariable("ALLUSERS"), "TRUE") ? 2 : 3;
  // The lambda captures copies of the paths and scope, and loads, calls and releases the library
  // on the worker thread.
  TWorkerThread worker([=](const TWorkerThread&) {
    WorkerFsRedirection redirection;
    UniqueModule module(LoadLibraryFromPath(library));
    if (install) {
      using Install = HRESULT(WINAPI*)(const char*, const char*, DWORD);
      if (auto call = LibraryFunction<Install>(module.get(), "GameExplorerInstallA"))
        call(definition.c_str(), folder.c_str(), scope);
    } else {
      using Uninstall = HRESULT(WINAPI*)(const char*);
      if (auto call = LibraryFunction<Uninstall>(module.get(), "GameExplorerUninstallA")) call(definition.c_str());
    }
  });
  // If the worker cannot start, nothing is called and the statement does nothing.
  if (worker.Start()) CancellableWait(worker, false, false);
}

void CreateGamesExplorerStatement(const CompiledScript& s, int32_t i) {
  // File-system redirection stays off for the whole statement and is reverted when the scope ends,
  // even if an exception leaves it.
  struct Redirection {
    Redirection() { DisableFsRedirection(); }
    ~Redirection() { RevertFsRedirection(); }
  } redirection;
  CallGamesExplorer(ExpandPathText(RawParameter(s, i, 1)), ExpandPathText(RawParameter(s, i, 2)), true);
}

void DeleteGamesExplorerStatement(const CompiledScript& s, int32_t i) {
  struct Redirection {
    Redirection() { DisableFsRedirection(); }
    ~Redirection() { RevertFsRedirection(); }
  } redirection;
  CallGamesExplorer(ExpandPathText(RawParameter(s, i, 1)), std::string(), false);
}

// The installation engine's pin step: "PIN" after a completed installation pins this run's
// entries; "UNPIN" at "Apply Changes" unpins what the previous installation pinned.
void NativePinStep(bool pinPhase) {
  // The pin phase passes an empty previous list, while the unpin phase passes the previous
  // installation's pins beside this run's.
  if (pinPhase)
    RunPinStep(true, TextList(), ShortcutDecorations().pins);
  else
    RunPinStep(false, PreviousPinList(), ShortcutDecorations().pins);
}

}  // namespace

void RegisterShellStatements() {
  RegisterStatement("Create Shortcut", CreateShortcutStatement);
  RegisterStatement("Advertised Shortcut", AdvertisedShortcutStatement);
  RegisterStatement("Create File Type", CreateFileTypeStatement);
  RegisterStatement("Advertised File Type", AdvertisedFileTypeStatement);
  RegisterStatement("Create Media Center", CreateMediaCenterStatement);
  RegisterStatement("Delete Media Center", DeleteMediaCenterStatement);
  RegisterStatement("Create Games Explorer", CreateGamesExplorerStatement);
  RegisterStatement("Delete Games Explorer", DeleteGamesExplorerStatement);
  // Hands the pin step to the installation engine, so registering the shell statements also
  // installs it.
  SetPinStep(NativePinStep);
}

}  // namespace vornik
