/*
 * Prepares the script engine's state before a script runs, and keeps derived variables current
 * while it runs. InitialiseEngine fills the engine state from the payload, verifies the compiled
 * script and rebuilds the variable store. It then detects an installed copy, defines the
 * predefined variables, asks for the language and applies command-line overrides, in that order,
 * so each later step can replace what an earlier one set. RefreshPerStatement runs between
 * statements. It applies a new OVERRIDECACHE by running DetectInstallation again, and updates
 * DATE, TIME, UNINSTALLLINK and ENGINECACHE from values cached in g_perStatement.
 */
#include "engine/bootstrap/initialise.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/bootstrap/single_instance.h"
#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/folders.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/registry.h"
#include "engine/common/security.h"
#include "engine/common/system_library.h"
#include "engine/install/apply_statements.h"
#include "engine/install/engine_cache.h"
#include "engine/install/installer_properties.h"
#include "engine/install/package_preparation.h"
#include "engine/install/undo_log.h"
#include "engine/script/compiled_script.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/host.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/script/verify.h"
#include "engine/statements/system_info.h"
#include "engine/ui/startup_windows.h"
#include "formats/file_table.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Stored with its trailing backslash, the same text the refresh assigns, so the refresh does not
// apply its own assignment a second time; InitialiseEngine clears it.
std::string g_lastCacheOverride;  // the OVERRIDECACHE value accepted last

void Define(const char* name, const std::string& value, const char* origin = "Initialization") {
  DefineVariable(name, value, origin);
}

std::string DefaultTargetFolder() {
  std::string base =
      IsAdministrator() ? ProgramFilesFolder() : ExtractFilePath(ExcludeTrailingBackslash(ShellFolder(CSIDL_PERSONAL)));
  return base + Engine().ProductTitle + "\\";
}

}  // namespace

namespace {

// Windows Installer, bound by function name at first use.
struct Msi {
  using QueryProductState = INT(WINAPI*)(LPCSTR);
  using GetProductInfo = UINT(WINAPI*)(LPCSTR, LPCSTR, LPSTR, DWORD*);
  HMODULE module = nullptr;
  QueryProductState queryProductState = nullptr;
  GetProductInfo getProductInfo = nullptr;
  // A missing library or export leaves the pointers null; the methods then report the product as
  // not installed and return an empty package code.
  Msi() {
    module = LoadSystemLibrary("msi.dll");
    if (!module) return;
    queryProductState =
        reinterpret_cast<QueryProductState>(reinterpret_cast<void*>(GetProcAddress(module, "MsiQueryProductStateA")));
    getProductInfo =
        reinterpret_cast<GetProductInfo>(reinterpret_cast<void*>(GetProcAddress(module, "MsiGetProductInfoA")));
  }
  static const Msi& Get() {
    // Loaded once, on the first call, and never freed here, so the function pointers stay usable.
    static const Msi msi;
    return msi;
  }
  bool Installed(const std::string& code) const {
    return queryProductState && queryProductState(code.c_str()) == 5;  // INSTALLSTATE_DEFAULT
  }
  std::string PackageCode(const std::string& code) const {
    if (!getProductInfo) return std::string();
    char buf[128] = {};
    DWORD size = sizeof buf;
    // The size is passed in bytes; any failure, including a buffer that is too small, gives an
    // empty code.
    if (getProductInfo(code.c_str(), "PackageCode", buf, &size) != ERROR_SUCCESS) return std::string();
    return buf;
  }
};

// An empty component table with the sizes the setup was built with and the predefined
// component.
void ResetComponents() {
  ComponentTable& t = Components();
  t.Clear();
  const TextList& sizes = GlobalLists().components;
  // The list alternates name and size. A trailing unpaired name is skipped and a size that does
  // not parse counts as 0, so five entries make two pairs.
  for (size_t k = 0; k + 1 < sizes.size(); k += 2) t.AddSizePair(sizes[k], ParseInt64(sizes[k + 1]).value_or(0));
  t.DefineComponent(kPredefinedComponent, true, "");
}

void DefineInternalVariables() {
  // Both tick variables start from the same moment.
  std::string tick = std::to_string(GetTickCount());
  Variables().Add("VESK_thProgress", "0");
  Variables().Add("VESK_thMax", "100");
  Variables().Add("VESK_thMin", "0");
  Variables().Add("VESK_thProgressText", "");
  Variables().Add("VESK_thFinished", "FALSE");
  Variables().Add("VESK_thCancelled", "FALSE");
  Variables().Add("VESK_IsCancelled", "FALSE");
  Variables().Add("VESK_LastDelegateTick", tick);
  Variables().Add("VESK_LastActiveTick", tick);
}

std::string RegisteredValue(const char* name) {
  // The registration values sit under "Windows NT" on NT systems and under "Windows" otherwise; a
  // missing value gives an empty string.
  std::string key =
      std::string("SOFTWARE\\Microsoft\\") + (GetOsVersion().IsNT() ? "Windows NT" : "Windows") + "\\CurrentVersion\\";
  return ReadRegistryString(HKEY_LOCAL_MACHINE, key, name, Registry64Flags()).value_or("");
}

bool GlassAvailable() {
  // desktop composition, or visual themes from Windows Vista on
  if (HMODULE dwm = LoadSystemLibrary("dwmapi.dll")) {
    using Fn = HRESULT(WINAPI*)(BOOL*);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmIsCompositionEnabled")));
    BOOL on = FALSE;
    // Composition counts only when the export exists, the call succeeds and it reports composition
    // as on; the library is freed once the answer is known.
    bool composed = fn && SUCCEEDED(fn(&on)) && on;
    FreeLibrary(dwm);
    if (composed) return true;
  }
  // Without composition, systems older than version 6.0 never count as having glass.
  if (!GetOsVersion().AtLeast(6, 0)) return false;
  if (HMODULE ux = LoadSystemLibrary("uxtheme.dll")) {
    using Fn = BOOL(WINAPI*)();
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ux, "IsThemeActive")));
    bool themed = fn && fn();
    FreeLibrary(ux);
    return themed;
  }
  return false;
}

std::string FormattedDate() {
  char buf[128] = {};
  // The buffer starts zeroed, so a call that writes nothing gives an empty string.
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, buf, sizeof buf);
  return buf;
}

std::string FormattedTime() {
  char buf[128] = {};
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, buf, sizeof buf);
  return buf;
}

std::string FolderWithBackslash(const std::string& path) {
  // Keeps an empty path empty instead of passing it to ExtractFilePath.
  return path.empty() ? std::string() : ExtractFilePath(path);
}

void DefinePredefinedVariables() {
  EngineState& e = Engine();
  const Payload& p = GlobalLists();
  Define("VESK_TIMEOUT", "10");
  Define("VESK_COMPRESS_INSTALLER_CACHE", "TRUE");
  Define("VESK_DISABLE_ROLLBACK", "FALSE");
  Define("VESK_DISABLE_VISTA_RESTART_MANAGER", "FALSE");
  // NATIVE_ENGINE and OVERRIDECACHE keep any value defined before this point; every other variable
  // in this list is set anew.
  if (!VariableExists("NATIVE_ENGINE")) Define("NATIVE_ENGINE", "FALSE");
  Define("NATIVE_LOGGING", "");
  Define("NATIVE_ROLLBACK", "TRUE");
  Define("NATIVE_ERROR", "PROMPT");
  Define("NATIVE_OVERWRITE", "PROMPT");
  Define("NATIVE_OVERWRITE_OLDER", "FALSE");
  Define("NATIVE_PROGRESS", "0");
  Define("DELAYUNTIL_APPLYCHANGES", "FALSE");
  Define("IISHOST", "localhost");
  if (!VariableExists("OVERRIDECACHE")) Define("OVERRIDECACHE", "");
  Define("VESKLOGO", "");
  Define("SELECTED", "0");
  Define("WINDOWHANDLE", "0");
  Define("EXEFILE", e.EnginePath);
  Define("EXEDIR", e.EngineFolder);
  Define("PROGRESSTEXT", "");
  Define("PROGRESSMODE", "");
  Define("CUSTOM_TASKBAR_PROGRESS_ENABLED", "FALSE");
  Define("CUSTOM_TASKBAR_PROGRESS_PERCENT", "0");
  Define("CUSTOM_TASKBAR_PROGRESS_MAX", "100");
  Define("ABORT", "FALSE");
  Define("PROGRESS", "0");
  Define("LASTERROR", "");
  Define("LICENSE", "FALSE");
  Define("USERNAME", RegisteredValue("RegisteredOwner"));
  Define("USERCOMPANY", RegisteredValue("RegisteredOrganization"));
  Define("COPYWEBLOCK", "");
  Define("REBOOTCOMPUTER", "FALSE");
  Define("RUNAPP", "TRUE");
  Define("RUNAPPCHECKED", "TRUE");
  Define("WIZARD", "NEXT");
  Define("VERSION", p.version);
  Define("SILENT", BoolText(e.Silent));
  Define("LOGGED", e.TraceLogPath);
  Define("CMDLINE", e.CommandLineTail);
  Define("REBOOTNOW", "OK");
  Define("SFXPATH", FolderWithBackslash(e.SelfExtractorPath));
  Define("SFXFILE", ExtractFileName(e.SelfExtractorPath));
  // GPOPATH and SFXPATH must be defined before SETUPPATH, which refers to the first of them that
  // is not empty, else to EXEDIR.
  Define("GPOPATH", FolderWithBackslash(e.GroupPolicyPath));
  // a reference, expanded where it is used
  Define("SETUPPATH", !GetVariable("GPOPATH").empty()   ? "$GPOPATH$"
                      : !GetVariable("SFXPATH").empty() ? "$SFXPATH$"
                                                        : "$EXEDIR$");
  Define("COMPLETE", "TRUE");
  Define("NEWLINE", "\r\n");
  Define("MINIMUM", "FALSE");
  Define("PERSONALIZED", "FALSE");
  Define("MODIFY", "TRUE");
  Define("GLASS", BoolText(GlassAvailable()));
  Define("REPAIR", "FALSE");
  Define("REMOVE", "FALSE");
  Define("ROOTDIR", ExtractFilePath(e.EnginePath));
  Define("TITLE", e.ProductTitle);
  Define("COMPANY", p.company);
  Define("ADVERTISE", "FALSE");
  Define("DATE", FormattedDate());
  Define("TIME", FormattedTime());
  Define("TEMPDIR", e.TempFolder);
  Define("ABORTONERROR", "TRUE");
  Define("ABORTEDONERROR", "FALSE");
  Define("SAVEDATA", "FALSE");
  Define("SUPPORTDIR", e.SupportFolder);
  Define("MSIFILE", e.MsiPath);
}

void RemoveResumeEntries() {
  const std::string& code = Engine().ProductCode;
  if (code.size() < 2) return;
  std::string name = code.substr(1, 8);  // characters 2 to 9
  // A product code beginning "{ABCDEFGH-" removes the value ABCDEFGH from both Run and RunOnce, in
  // both hives.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    for (const char* key : {"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\\",
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\"})
      DeleteRegistryValue(root, key, name, RegistryViewFlags());
}

void PublishCommandHeaders(const CompiledScript& script) {
  // In a native run, only the file, assembly, service and ODBC driver installs publish their
  // header. Otherwise every statement with a non-empty header publishes the property "A" plus the
  // header, set to FALSE.
  const bool native = ToBool(GetVariable("NATIVE_ENGINE"));
  const HashedList& headers = GlobalLists().commandHeaders;
  for (int32_t i = 0; i < script.Count(); ++i) {
    const std::string& n = script.Name(i);
    if (native && n != "Install Files" && n != "Install Assembly" && n != "Install Service" &&
        n != "Install ODBC Driver")
      continue;
    const std::string header = CommandHeaderOf(headers, i);
    if (!header.empty()) PublishInstallerProperty("A" + header, "FALSE");
  }
}

// The languages the setup is translated into: the extensions of its "translations.*" files
// in listing order, the map, the originals and the engine-text files left out.
std::vector<std::string> TranslationLanguages(const std::string& supportFolder) {
  std::vector<std::string> languages;
  WIN32_FIND_DATAA found;
  // The wildcard can also match on short file names, so each hit is checked again against its full
  // name.
  HANDLE search = FindFirstFileA((supportFolder + "translations.*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return languages;
  do {
    const std::string name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !StartsWithNoCase(name, "translations.") ||
        EqualsNoCase(name, "translations.Map") || EqualsNoCase(name, "translations.Original") ||
        FindNoCase(name, "shared") != std::string::npos)
      continue;
    // The part after the last dot is the language, so "translations.xyz" gives "xyz".
    languages.push_back(name.substr(name.rfind('.') + 1));
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return languages;
}

// The start-up language: asked for when the setup offers a choice on a first install (the
// preselected one in a silent run), the one recorded in the engine cache in maintenance and
// patch runs, else the setup's default language when it is translated into it. False when
// the user cancelled the question.
bool ChooseLanguage() {
  const EngineState& e = Engine();
  const Payload& p = GlobalLists();
  std::string current;
  std::vector<std::string> languages;
  // Languages are listed only when the .mtx file exists; without it, none are offered and LANGUAGE
  // stays empty.
  if (FileExists(e.SupportFolder + p.productTitle + ".mtx")) languages = TranslationLanguages(e.SupportFolder);
  for (const std::string& language : languages)
    if (EqualsNoCase(language, p.defaultLanguage)) current = p.defaultLanguage;
  if (!languages.empty()) {
    const bool maintenance = ToBool(GetVariable("MAINTENANCE"));
    const bool patch = FileExists(ExtractFilePath(e.MsiPath) + MsiBaseName() + ".msp");
    if (p.languageChoice && !maintenance && !patch) {
      if (!e.Silent) {
        if (!AskSetupLanguage(languages, p.defaultLanguage, current)) return false;
      } else {
        // A silent run asks nobody and takes the preselection derived from the user's default
        // language.
        const std::string user = LcidToLanguageName(SystemLanguageId(true, true));
        current = languages[size_t(PreselectedLanguage(languages, p.defaultLanguage, user))];
      }
    } else if (maintenance || patch) {
      std::string recorded;
      // Maintenance and patch runs reuse the first line of the language file recorded in the data
      // cache; without that file, the value chosen above stays.
      if (ReadFileBytes(DataFileCacheFolder() + MsiBaseName() + ".lan", recorded)) {
        TextList lines = SplitLines(recorded);
        if (!lines.empty()) current = lines[0];
      }
    }
  }
  Define("LANGUAGE", current);
  return true;
}

}  // namespace

namespace {

// Something of this product is installed: its undo log, its engine cache registration
// (the Ident.Cache key, even when the folder it names is gone), or its installer package.
bool ProductRegistered() {
  // The key's default value is read in both hives, and any readable value counts.
  const std::string key = kIdentCacheKey + Engine().ProductCode;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    if (ReadRegistryString(root, key, "", RegistryViewFlags())) return true;
  return UndoLogFilesPresent(UndoLogBase(), false) || Msi::Get().Installed(Engine().ProductCode);
}

}  // namespace

void DetectInstallation() {
  EngineState& e = Engine();
  const char* kOrigin = "Bootstrap";
  // 1. the identity of an installed instance
  std::string instance;
  if (ReadFileBytes(e.EngineFolder + "instance.dat", instance)) {
    TextList lines = SplitLines(instance);
    // Missing lines become empty strings, so a short file still sets all three fields and clears
    // those it lacks.
    lines.resize(3);
    e.ProductCode = lines[0];
    e.RevisionCode = lines[1];
    e.ProductTitle = lines[2];
  }
  // An instance.dat that exists but is empty still counts as present.
  const bool instanceFile = !instance.empty() || FileExists(e.EngineFolder + "instance.dat");
  // 2. to 4.
  DefineVariable("PRODUCTCODE", e.ProductCode, kOrigin);
  DefineVariable("REVISIONCODE", e.RevisionCode, kOrigin);
  std::string defaultTarget = DefaultTargetFolder();
  // The machine cache is secured before its folder name is taken.
  SecureMachineCacheFolder();
  std::string cache = EngineCacheFolder(IsAdministrator());
  DefineVariable("UNINSTALLLINK", cache + ExtractFileName(e.EnginePath), kOrigin);
  DefineVariable("ENGINECACHE", cache, kOrigin);
  DefineVariable("DATADIR", GlobalLists().mediaMode == 2 ? WebMediaDataFolder() : e.MediaFolder, kOrigin);
  // 5. and 6.
  std::string ident = IdentCacheFolder();
  const Msi& msi = Msi::Get();
  bool msiInstalled = msi.Installed(e.ProductCode);
  // The product counts as installed with an undo log together with an existing ident cache folder,
  // or with an MSI registration in the default state.
  bool installed = (UndoLogFilesPresent(UndoLogBase(), false) && !ident.empty() && FolderExists(ident)) || msiInstalled;
  // An MSI-registered copy whose package code differs from this setup's revision code needs an
  // upgrade, and that rules out maintenance.
  bool needsUpgrade = installed && msiInstalled && !EqualsNoCase(msi.PackageCode(e.ProductCode), e.RevisionCode);
  DefineVariable("NEEDSUPGRADE", BoolText(needsUpgrade), kOrigin);
  bool maintenance = !needsUpgrade && installed;
  // 7. the previous run's components, folders and persistent variables; a state file that is
  // damaged or not this product's is refused, and the run is a first installation
  if (maintenance && !LoadMaintenanceState(cache)) maintenance = false;
  DefineVariable("MAINTENANCE", BoolText(maintenance), kOrigin);
  if (!maintenance) {
    ResetComponents();
    // A first installation gets the default target folder, and installs per machine only for
    // administrators on NT.
    AssignVariable("TARGETDIR", defaultTarget, kOrigin);
    AssignVariable("STARTMENU", e.ProductTitle, kOrigin);
    AssignVariable("ALLUSERS", BoolText(GetOsVersion().IsNT() && IsAdministrator()), kOrigin);
  }
  // 8. the undo log of an older revision
  std::string oldLog;
  // The ident folder holds an older revision's log when its last name is not this revision code.
  if (!ident.empty() && UndoLogFilesPresent(ident + e.ProductCode, false) &&
      !EqualsNoCase(ExtractFileName(ExcludeTrailingBackslash(ident)), e.RevisionCode))
    oldLog = ident + e.ProductCode;
  DefineVariable("NATIVE_OLDLOG", oldLog, kOrigin);
  // 10. and 11.
  DefineVariable("RECOMMENDEDUPGRADE", BoolText(!oldLog.empty()), kOrigin);
  // True when the product is found but this engine's folder has no instance.dat.
  DefineVariable("NEWINSTANCE", BoolText(!instanceFile && (maintenance || needsUpgrade)), kOrigin);
}

bool InitialiseEngine(Interpreter& interpreter, const std::string& msiPath) {
  EngineState& e = Engine();
  const Payload& p = GlobalLists();
  WriteTrace("    <Variables>");
  g_lastCacheOverride.clear();
  ResetBitness();  // mode "Win32", the 32-bit registry view
  e.MsiPath = msiPath;
  e.ProductCode = p.productCode;
  e.RevisionCode = p.revisionCode;
  e.ProductTitle = p.productTitle;
  WriteTrace("    </Variables>");

  WriteTrace("    <CompileScript>");
  TextList states;
  VerifyResult verified = VerifyScript(interpreter.Script(), states);
  if (!verified.Ok()) {
    // A script that fails verification ends the process with exit code 314 before anything else
    // runs.
    EndWithStartupCode(314, "the script failed the load-time check: " + verified.message);
    ExitProcess(314);
  }
  StatementStates() = states;
  WriteTrace("    </CompileScript>");

  // The store is rebuilt from empty, and TARGETDIR, STARTMENU and ALLUSERS are defined before
  // DetectInstallation assigns them.
  ClearVariables();
  ResetComponents();
  DefineInternalVariables();
  Define("TARGETDIR", "", "Pre-Initialization");
  Define("STARTMENU", e.ProductTitle, "Pre-Initialization");
  Define("ALLUSERS", BoolText(GetOsVersion().IsNT() && IsAdministrator()), "Pre-Initialization");

  StartNativeRun();
  WriteTrace("    <BootStrap>");
  DetectInstallation();
  WriteTrace("    </BootStrap>");
  interpreter.BuildLabels();

  if (EqualsNoCase(GetBuildSetting(p.buildSettings.Lines(), "#SINGLEINSTANCE#"), "TRUE")) {
    // One run per revision code: unless the marker file in the temporary folder can be held,
    // start-up stops without running the script.
    if (!HoldSingleInstanceMarker(e.TempFolder + e.RevisionCode + ".zel")) {
      NoteRunOutcome(kExitAlreadyRunning,
                     "another run of this setup is in progress (" + e.TempFolder + e.RevisionCode + ".zel is held)");
      return false;
    }
  }

  WriteTrace("    <vesk>");
  Components().DefineComponent(kPredefinedComponent, true, "");
  DefinePredefinedVariables();
  RemoveResumeEntries();
  PublishCommandHeaders(interpreter.Script());
  if (!ChooseLanguage()) {
    // cancelled: the script does not run, the exit clean-up does
    NoteRunOutcome(kExitUserCancelled, "the user cancelled the choice of the setup's language");
    HostExitCleanUp();
    return false;
  }
  // Overrides come as name and value pairs, with the name upper-cased; an unpaired last name is
  // ignored. They come after every default, so they win: "remove" "TRUE" sets REMOVE for the check
  // below.
  for (size_t k = 0; k + 1 < e.CommandLineOverrides.size(); k += 2) {
    std::string name = ToUpperAZ(e.CommandLineOverrides[k]);
    if (VariableExists(name))
      AssignVariable(name, e.CommandLineOverrides[k + 1], kOriginInjectOverride);
    else
      DefineVariable(name, e.CommandLineOverrides[k + 1], kOriginInjectOverride);
  }
  // A removal of a product that has no undo log, no cache registration and no MSI registration
  // ends here.
  if (ToBool(GetVariable("REMOVE")) && !ProductRegistered()) {
    // nothing to remove: the script does not run
    NoteRunOutcome(kExitUnknownProduct, "REMOVE: " + (e.ProductTitle.empty() ? e.ProductCode : e.ProductTitle) +
                                            " is not installed (no undo log, no engine cache registration)");
    HostExitCleanUp();
    return false;
  }
  return true;
}

namespace {

// What the per-statement refresh computed last, so that a statement pays only for the values
// whose inputs changed: the variables it reads (the store's generation tells whether any
// changed), the clock's second, and the system (registry keys and folders, which a statement
// other than the script-only ones may have changed, and which are read again at least every
// 250 ms all the same).
struct PerStatementState {
  // All ones, so the first refresh sees the variables as changed.
  uint64_t generation = ~uint64_t(0);    // the store's generation after the last refresh
  DWORD secondTick = 0, secondLeft = 0;  // tick of the last DATE/TIME and ms left of that second
  bool clockKnown = false;
  std::string date, time;
  DWORD cacheTick = 0;  // tick of the last reading of UNINSTALLLINK and ENGINECACHE
  bool cacheKnown = false;
  // cacheInputs holds the joined inputs of the last reading, so a change to any of them forces a
  // new reading.
  std::string cacheInputs, link, cache;
};
PerStatementState g_perStatement;

// The variables and engine values that UNINSTALLLINK and ENGINECACHE are made of.
std::string EngineCacheInputs() {
  // The values are joined with newlines, so different splits of the same characters give different
  // strings.
  std::string inputs = GetVariable("OVERRIDECACHE");
  for (const char* name : {"ALLUSERS", "TITLE", "NATIVE_LOGGING"}) {
    inputs.push_back('\n');
    inputs += GetVariable(name);
  }
  inputs.push_back('\n');
  inputs += Engine().RevisionCode;
  return inputs;
}

void RedefineWhenChanged(const char* name, const std::string& value) {
  // A variable whose text is unchanged is left alone.
  if (GetVariable(name) != value) DefineVariable(name, value, "Initialization");
}

}  // namespace

void RefreshPerStatement(bool systemMayHaveChanged) {
  PerStatementState& st = g_perStatement;
  const bool variablesChanged = Variables().Generation() != st.generation;
  const DWORD now = GetTickCount();

  // 1. OVERRIDECACHE
  std::string overrideCache = variablesChanged ? GetVariable("OVERRIDECACHE") : std::string();
  // Examined only when some variable has changed since the last refresh, and only when it differs
  // from the override applied last.
  if (!overrideCache.empty() && overrideCache != g_lastCacheOverride) {
    // the folder must be creatable: create what is missing, then remove it again
    std::vector<std::string> created;
    std::string dir = ExcludeTrailingBackslash(overrideCache);
    for (std::string d = dir; !d.empty() && !FolderExists(d); d = ExtractFileDir(d)) {
      created.push_back(d);
      if (ExtractFileDir(d) == d) break;
    }
    bool ok = ForceDirectories(dir);
    // Removed in collection order, deepest first, so each folder is empty when it is removed;
    // folders that already existed are not touched.
    for (const auto& d : created) RemoveDirectoryA(d.c_str());
    if (ok) {
      std::string value = IncludeTrailingBackslash(overrideCache);
      AssignVariable("OVERRIDECACHE", value, kOriginInjectOverride);
      // The cache location decides what counts as installed, so detection runs again with the new
      // folder.
      DetectInstallation();
      g_lastCacheOverride = value;
    } else {
      AssignVariable("OVERRIDECACHE", "", "Failed Cache Override");
      g_lastCacheOverride.clear();
    }
    // Forces the cache values below to be read again.
    systemMayHaveChanged = true;
  }

  // 2. DATE and TIME: formatted again once the clock's second has moved on
  bool newSecond = !st.clockKnown || now - st.secondTick >= st.secondLeft;
  // The unsigned subtraction stays correct when the tick count wraps around.
  if (newSecond) {
    SYSTEMTIME local;
    GetLocalTime(&local);
    st.date = FormattedDate();
    st.time = FormattedTime();
    st.secondTick = now;
    // The milliseconds left in the current second: at 300 ms past it, 700 ms pass before the next
    // formatting. The cap keeps the value at least 1.
    st.secondLeft = 1000 - std::min<DWORD>(local.wMilliseconds, 999);
    st.clockKnown = true;
  }
  // Also done on any variable change, so a script's own assignment to DATE or TIME is replaced.
  if (newSecond || variablesChanged) {
    RedefineWhenChanged("DATE", st.date);
    RedefineWhenChanged("TIME", st.time);
  }

  // 4. UNINSTALLLINK and ENGINECACHE: read again when what they are made of changed
  bool stale = !st.cacheKnown || systemMayHaveChanged || now - st.cacheTick >= 250;
  // The values are read again after 250 ms at most, and at once when the system may have changed.
  if (stale || variablesChanged) {
    std::string inputs = EngineCacheInputs();
    if (stale || inputs != st.cacheInputs) {
      // In media mode 3, the link is the uninstall command registered in the machine's or the
      // user's hive, and the cache is its folder. Otherwise, the cache is the engine cache folder
      // and the link is the engine's file name inside it.
      if (GlobalLists().mediaMode == 3) {
        bool machine = ToBool(GetVariable("ALLUSERS")) || !GetOsVersion().IsNT();
        st.link = UninstallEntryCommand({machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER});
        st.cache = FolderWithBackslash(st.link);
      } else {
        st.cache = EngineCacheFolder(ToBool(GetVariable("ALLUSERS")));
        st.link = st.cache + ExtractFileName(Engine().EnginePath);
      }
      st.cacheInputs = std::move(inputs);
      st.cacheTick = now;
      st.cacheKnown = true;
    }
    RedefineWhenChanged("UNINSTALLLINK", st.link);
    RedefineWhenChanged("ENGINECACHE", st.cache);
  }
  // Taken after this refresh's own redefinitions, so they do not count as changes next time.
  st.generation = Variables().Generation();
}

}  // namespace vornik
