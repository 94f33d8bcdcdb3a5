/*
 * Runs one Windows Installer pass for "Apply Changes" or "Apply Patch". RunWindowsInstaller resets
 * the shared handler state and progress, starts a worker that runs TMSIThread::Execute, waits for
 * it, and maps the copied-back Completion to -1, 0, 1 or 2. Execute prepares the folders, writes
 * the hand-over file, adapts the package, sets up logging and the external UI handler, then
 * installs or patches through the replaceable InstallerCalls, retrying busy answers with
 * CallWhileInstallerBusy. InstallerUiHandler is called back during the install, updates the
 * process-wide InstallerHandlerState and progress, and answers IDCANCEL once VESK_thCancelled
 * leaves "FALSE".
 */
#include "engine/install/windows_installer.h"

#include <memory>
#include <mutex>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/os_version.h"
#include "engine/install/change_list.h"
#include "engine/install/installer_texts.h"
#include "engine/install/msi_library.h"
#include "engine/install/package_preparation.h"
#include "engine/install/undo_log.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/progress.h"
#include "engine/script/statement_text.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/main_window.h"
#include "engine/ui/worker.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// The answer that starts the retry loop in CallWhileInstallerBusy; no other result is retried.
constexpr UINT kBusy = 1618;
constexpr DWORD kBusyPause = 3141;
// That is 600000 ms. With 3141 ms pauses the wait ends after 192 pauses: 191 × 3141 = 599931 is
// still below the limit, and 192 × 3141 = 603072 is not.
constexpr DWORD kSilentBusyLimit = 10 * 60 * 1000;  // the stall limit of a silent run
// Line numbers for EngineText. kTextGeneralFailure is the last fallback for a failed run that has
// no other message.
constexpr int kTextGeneralFailure = 19, kTextSetupCancelled = 116, kTextFatalError = 43, kTextError = 44,
              kTextWarning = 45, kTextFilesInUse = 47, kTextOutOfDiskSpace = 48;
const char kInstallerText[] = "Windows Installer";

// What one installer run leaves behind.
struct Completion {
  bool error = false, reboot = false;
  std::string errorText;
};

// State of the current run, shared by the worker, the UI handler and RunWindowsInstaller: the
// replaceable calls, the Completion copied back from the worker, and the counters that the handler
// advances.
struct RunState {
  std::mutex lock;
  InstallerCalls calls;
  Completion completion;
  InstallerProgress progress;
};

// A function-local static, built on first use and kept for the whole process, so each run must
// reset the parts it relies on.
RunState& Run() {
  static RunState s;
  return s;
}

// Only the exact text "TRUE" counts here. InstallerUiHandler instead treats any value other than
// "FALSE" as a cancel.
bool ThreadCancelled() { return GetVariable("VESK_thCancelled") == "TRUE"; }

// The system's message for an installer result, fit for LASTERROR.
std::string SystemMessage(UINT code) {
  char* text = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, which is why LocalFree
  // follows. n is 0 when the code has no system message, and the result is then empty, so the
  // caller falls back to the handler's last message.
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string s = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  return TrimMessageEnd(s);
}

// A result of 0 leaves the Completion untouched. 1641 and 3010 only set reboot, so the run still
// completes, as outcome 2. Any other code marks an error with the system text, which may be empty.
void RecordResult(UINT result, Completion& c) {
  if (result == 0) return;
  if (result == 1641 || result == 3010) {
    c.reboot = true;
    return;
  }
  c.error = true;
  c.errorText = SystemMessage(result);
}

// The short (8.3) form with a trailing backslash; false when there is none.
bool ShortFolder(const std::string& folder, std::string& out) {
  char buf[MAX_PATH * 2] = {};
  // A return of 0 means failure, for example a missing folder. A return at or above the buffer
  // size is the size that would be needed. Both count as "no short form".
  const DWORD n = GetShortPathNameA(folder.c_str(), buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return false;
  // out is filled even when the function then returns false. Callers therefore adopt the short
  // form either way and take false as "the path still contains a space".
  out = IncludeTrailingBackslash(buf);
  return out.find(' ') == std::string::npos;
}

void CleanTempPackages(const std::string& productCode) {
  HKEY key;
  // Opened for read and write. When the key cannot be opened, nothing is cleaned.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\TempPackages", 0,
                    KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
    return;
  // An empty product code deletes nothing, because of the !code.empty() check below.
  const std::string code = ToUpperAZ(productCode);
  for (DWORD k = 0;;) {
    char name[1024];
    DWORD size = sizeof name;
    if (RegEnumValueA(key, k, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    // After a delete, k stays the same because the following values move down one index. k only
    // advances past a value that is kept.
    if (!code.empty() && std::string(name).find(code) != std::string::npos &&
        RegDeleteValueA(key, name) == ERROR_SUCCESS)
      continue;
    ++k;
  }
  RegCloseKey(key);
}

// The source list of an installed product made to point at this run's folders.
void UpdateSourceList(const std::string& productCode, const std::string& packageFolder, const std::string& dataFolder,
                      const std::string& mediaPath) {
  // With no packed code, neither root is touched.
  const std::string packed = PackedProductCode(productCode);
  if (packed.empty()) return;
  // The written size counts the terminating null.
  const DWORD type = GetOsVersion().IsNT() ? REG_EXPAND_SZ : REG_SZ;
  auto write = [&](HKEY k, const std::string& name, const std::string& value) {
    RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  };
  auto read = [](HKEY k, const char* name, std::string& value) {
    char buf[4096] = {};
    DWORD size = sizeof buf - 1;
    if (RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return false;
    value = buf;
    return true;
  };
  // Each root is handled on its own. A subkey that cannot be opened is skipped, and the remaining
  // subkeys are still tried.
  const std::pair<HKEY, const char*> roots[] = {{HKEY_CURRENT_USER, "SOFTWARE\\Microsoft\\Installer\\Products\\"},
                                                {HKEY_CLASSES_ROOT, "Installer\\Products\\"}};
  for (const auto& [root, base] : roots) {
    const std::string key = std::string(base) + packed + "\\SourceList\\";
    HKEY k;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WRITE, &k) == ERROR_SUCCESS) {
      std::string last;
      read(k, "LastUsedSource", last);
      // The text up to and including the last semicolon is kept and the rest is replaced. For
      // example "n;1;C:\Old\" becomes "n;1;" plus packageFolder. With no semicolon, only
      // packageFolder is written.
      const size_t semicolon = last.rfind(';');
      write(k, "LastUsedSource",
            (semicolon == std::string::npos ? std::string() : last.substr(0, semicolon + 1)) + packageFolder);
      RegCloseKey(k);
    }
    if (RegOpenKeyExA(root, (key + "Media\\").c_str(), 0, KEY_READ | KEY_WRITE, &k) == ERROR_SUCCESS) {
      std::string media;
      // MediaPackage is rewritten only when the value already exists.
      if (read(k, "MediaPackage", media)) write(k, "MediaPackage", mediaPath);
      RegCloseKey(k);
    }
    if (RegOpenKeyExA(root, (key + "Net\\").c_str(), 0, KEY_READ | KEY_WRITE, &k) == ERROR_SUCCESS) {
      // New entries go after the largest numeric value name. For example, names "1" and "2" give
      // "3" for the package folder and "4" for the data folder. Names that ParseInt64 rejects are
      // ignored.
      int64_t largest = 0;
      for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD size = sizeof name;
        if (RegEnumValueA(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (auto n = ParseInt64(name); n && *n > largest) largest = *n;
      }
      write(k, std::to_string(largest + 1), packageFolder);
      write(k, std::to_string(largest + 2), dataFolder);
      RegCloseKey(k);
    }
  }
}

std::string CurrentUserName() {
  char user[256] = {}, domain[256] = {};
  DWORD size = sizeof user;
  GetUserNameA(user, &size);
  if (!GetOsVersion().IsNT()) return user;
  DWORD domainSize = sizeof domain;
  if (!GetEnvironmentVariableA("USERDOMAIN", domain, domainSize)) return user;
  return std::string(domain) + "\\" + user;
}

// The user's short date and local time, used in the trace header.
std::string NowText() {
  char date[64] = {}, time[64] = {};
  GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, sizeof time);
  return std::string(date) + " " + time;
}

// A pin step of the shell statements, on the user-interface thread.
void PinStep(bool pinPhase) {
  // The spool call runs through Synchronize, so the worker thread never touches the shell
  // statements directly.
  Synchronize([pinPhase] { SpoolChange(pinPhase ? "PIN" : "UNPIN", nullptr, -1, false); });
}

// A function set with SetInstallerCalls takes precedence. Otherwise MsiInstallProductA is looked
// up on each call, and a missing function raises ScriptError, as the library test shows.
UINT InstallProduct(const std::string& package, const std::string& commandLine) {
  RunState& s = Run();
  if (s.calls.installProduct) return s.calls.installProduct(package, commandLine);
  return MsiFunction<UINT(WINAPI*)(LPCSTR, LPCSTR)>("MsiInstallProductA")(package.c_str(), commandLine.c_str());
}

// Calls MsiApplyPatchA with the default install type unless a replacement is set. It is called
// once, with no busy retry.
UINT ApplyPatch(const std::string& patch, const std::string& commandLine) {
  RunState& s = Run();
  if (s.calls.applyPatch) return s.calls.applyPatch(patch, commandLine);
  return MsiFunction<UINT(WINAPI*)(LPCSTR, LPCSTR, INSTALLTYPE, LPCSTR)>("MsiApplyPatchA")(
      patch.c_str(), nullptr, INSTALLTYPE_DEFAULT, commandLine.c_str());
}

// The body of the installer thread; what it raises ends the run as an error.
class TMSIThread {
 public:
  // Holds references only. The lambda in RunWindowsInstaller keeps the request alive in its shared
  // pair for as long as Execute runs.
  TMSIThread(const InstallerRunRequest& r, const TWorkerThread& worker) : r_(r), worker_(worker) {}
  void Execute(Completion& c);

 private:
  // Cancelled when VESK_thCancelled is "TRUE" or the worker has been asked to terminate.
  bool Cancelled() const { return ThreadCancelled() || worker_.TerminateRequested(); }
  UINT Busy(const std::function<UINT()>& call) {
    return CallWhileInstallerBusy(call, [this] { return Cancelled(); });
  }
  const InstallerRunRequest& r_;
  const TWorkerThread& worker_;
};

void TMSIThread::Execute(Completion& c) {
  // 1. and 2.
  CleanTempPackages(r_.productCode);
  std::string packageFolder = ExtractFilePath(r_.package), dataFolder = IncludeTrailingBackslash(r_.dataFolder);
  std::string sourceFolder = IncludeTrailingBackslash(r_.sourceFolder);
  // An .msp package, in any letter case, gets no data folder created.
  const bool isPatchFile = EqualsNoCase(ExtractFileExt(r_.package), ".msp");
  std::string shortForm;
  // The short form, when one exists, replaces the folder even if it still has a space. q1 only
  // records that the path needs quoting.
  const bool q1 = !ShortFolder(packageFolder, shortForm);
  if (!shortForm.empty()) packageFolder = shortForm;
  if (!isPatchFile) ForceDirectories(dataFolder);
  bool q2 = false;
  // The source folder is shortened only for a patch, and only when it exists.
  if (r_.patch && FolderExists(sourceFolder)) {
    shortForm.clear();
    q2 = !ShortFolder(sourceFolder, shortForm) || q2;
    if (!shortForm.empty()) sourceFolder = shortForm;
  }
  // Taken from the long data folder, before that folder is shortened below.
  const std::string mediaPath = MediaPathOf(dataFolder);
  if (FolderExists(dataFolder)) {
    shortForm.clear();
    q2 = !ShortFolder(dataFolder, shortForm) || q2;
    if (!shortForm.empty()) dataFolder = shortForm;
  }
  // 3. the hand-over file
  PostThreadProgress(kInstallerText, 0, 100, 0);
  HandOverInput h;
  h.patch = r_.patch;
  h.install = r_.install;
  h.sourceFolder = sourceFolder;
  h.dataFolder = dataFolder;
  h.mediaPath = mediaPath;
  h.propertyText = r_.propertyText;
  h.variablesText = r_.variablesText;
  // Besides the file text, the result carries quiet and title. These must be set before the
  // handler is registered below, because InstallerUiHandler reads them on every message.
  const HandOverResult handOver =
      HandOverFileText(h, [](const std::string& p) { return FileExists(p) || FolderExists(p); });
  InstallerHandler().quiet = handOver.quiet;
  InstallerHandler().title = handOver.title;
  // The path is TempFolder followed directly by the product code. The worker deletes the same path
  // after Execute returns, whatever the outcome.
  WriteFileBytes(Engine().TempFolder + r_.productCode, handOver.text);
  // 4. and 5. the package adapted to the run
  PostThreadProgress(kInstallerText, 0, 100, 50);
  // Patches skip property injection, retargeting and the elevation mark. Only the package database
  // itself is changed.
  if (!r_.patch) InjectPackageProperties(r_.package);
  PostThreadProgress(kInstallerText, 0, 100, 100);
  if (!r_.patch) {
    RetargetPackagePlatform(r_.package, BitnessMode());
    MarkPackageWithoutElevation(r_.package);
  }
  // 6.
  const int state = MsiFunction<INSTALLSTATE(WINAPI*)(LPCSTR)>("MsiQueryProductStateA")(r_.productCode.c_str());
  if (Cancelled()) {
    // cancelled before the installer ran: nothing changed, the run ends cancelled
    c.error = true;
    c.errorText = EngineText(kTextSetupCancelled);
    return;
  }
  // 7.
  const std::string& trace = Engine().TraceLogPath;
  // Installer logging goes to the engine's trace file only when one is set. The header is written
  // first, with the variables passed through MaskSecretVariables.
  if (!trace.empty()) {
    ForceDirectories(ExtractFilePath(trace));
    LogHeaderInput in;
    in.caption = WizardCaption();
    in.timeText = NowText();
    in.variablesText = MaskSecretVariables(r_.variablesText, GetVariable("SECRETVARIABLES"));
    in.propertyText = r_.propertyText;
    in.package = r_.package;
    in.productCode = r_.productCode;
    in.dataFolder = dataFolder;
    in.mediaPath = mediaPath;
    in.shortPackageFolder = packageFolder;
    for (const std::string& line : InstallerLogHeader(in)) WriteTrace(line);
    MsiFunction<UINT(WINAPI*)(DWORD, LPCSTR, DWORD)>("MsiEnableLogA")(16351, trace.c_str(), 3);
  }
  // The external handler must be in place before the install or patch call, so that progress,
  // errors and cancel answers pass through InstallerUiHandler.
  MsiFunction<INSTALLUILEVEL(WINAPI*)(INSTALLUILEVEL, HWND*)>("MsiSetInternalUI")(INSTALLUILEVEL(258), nullptr);
  MsiFunction<INSTALLUI_HANDLERA(WINAPI*)(INSTALLUI_HANDLERA, DWORD, LPVOID)>("MsiSetExternalUIA")(InstallerUiHandler,
                                                                                                   32735, nullptr);
  // Only for a run that is neither an installation nor a patch.
  if (!r_.install && !r_.patch) UpdateSourceList(r_.productCode, packageFolder, dataFolder, mediaPath);
  InstallerCommandInput in;
  in.patch = r_.patch;
  // Advertising counts as installing for the command line.
  in.install = r_.install || r_.advertise;
  in.advertise = r_.advertise;
  in.productInstalled = state == INSTALLSTATE_DEFAULT;
  in.advertisedBefore = FolderExists(IncludeTrailingBackslash(GetVariable("ENGINECACHE")) + "__ad");
  in.allUsers = GetVariable("ALLUSERS") == "TRUE";
  in.disableRollback = GetVariable("VESK_DISABLE_ROLLBACK") == "TRUE";
  in.disableRestartManager = GetVariable("VESK_DISABLE_VISTA_RESTART_MANAGER") == "TRUE";
  // quoteSourceList reacts to any folder without a space-free short form, while quotePaths reacts
  // only to the source and data folders.
  in.quoteSourceList = q1 || q2;
  in.quotePaths = q2;
  in.targetFolder = r_.targetFolder;
  in.dataFolder = dataFolder;
  in.packageFolder = packageFolder;
  in.sourceFolder = sourceFolder;
  in.mediaPath = mediaPath;
  const std::string commandLine = InstallerCommandLine(in);
  UINT result = 0;
  if (r_.patch) {
    // The source folder is registered twice before the patch: once with no user, once for
    // CurrentUserName.
    auto addSource = MsiFunction<UINT(WINAPI*)(LPCSTR, LPCSTR, DWORD, LPCSTR)>("MsiSourceListAddSourceA");
    addSource(r_.productCode.c_str(), nullptr, 0, sourceFolder.c_str());
    addSource(r_.productCode.c_str(), CurrentUserName().c_str(), 0, sourceFolder.c_str());
    // Unpins before the change and pins again only after a patch result of 0, 1641 or 3010.
    PinStep(false);
    result = ApplyPatch(r_.package, commandLine);
    RecordResult(result, c);
    if (result == 0 || result == 1641 || result == 3010) PinStep(true);
  } else {
    PinStep(false);
    result = Busy([&] { return InstallProduct(r_.package, commandLine); });
    RecordResult(result, c);
    // The same three results count as success. A successful installation pins again, and so does a
    // failed removal. For example, a removal ending in 1603 gives succeeded false, which equals
    // install false.
    const bool succeeded = result == 0 || result == 1641 || result == 3010;
    // a removal that failed pins again what it unpinned
    if (succeeded == in.install) PinStep(true);
  }
}

}  // namespace

// One handler state for the whole process. RunWindowsInstaller clears its texts, and Execute sets
// quiet and title.
InstallerHandlerState& InstallerHandler() {
  static InstallerHandlerState s;
  return s;
}

void ResetInstallerProgress() { Run().progress = InstallerProgress(); }

// A default-made value, with all three functions empty, sends the calls to msi.dll again.
void SetInstallerCalls(InstallerCalls calls) { Run().calls = std::move(calls); }

// The call always comes first, so a cancel is only noticed after a 1618 answer. waited counts the
// pauses only, not the time spent in the calls.
UINT CallWhileInstallerBusy(const std::function<UINT()>& call, const std::function<bool()>& cancelled) {
  std::string dots;
  DWORD waited = 0;
  for (;;) {
    const UINT result = call();
    if (result != kBusy || cancelled()) return result;
    // The ten-minute limit applies only to silent runs. Otherwise the loop waits until the
    // installer is free or the run is cancelled.
    if (Engine().Silent && waited >= kSilentBusyLimit) return result;
    // The dots grow on each pause, giving "Windows Installer." then ".." then "..." and back to
    // ".".
    dots = NextBusyDots(dots);
    PostThreadProgress(kInstallerText + dots, 0, 100, 100);
    if (Run().calls.pause)
      Run().calls.pause(kBusyPause);
    else
      Sleep(kBusyPause);
    waited += kBusyPause;
  }
}

// The top byte of messageType selects the kind. The low 24 bits are passed on as the message box's
// button flags. The default answer is 1.
int WINAPI InstallerUiHandler(LPVOID, UINT messageType, LPCSTR textIn) {
  try {
    InstallerHandlerState& h = InstallerHandler();
    const std::string text = textIn ? textIn : "";
    const int kind = int(messageType >> 24);
    const UINT flags = messageType & 0x00FFFFFF;
    int answer = 1;
    // When quiet, no box is shown and answer keeps its preset value. A non-zero alert flashes the
    // taskbar around the box, and its second argument is true only for 2.
    auto box = [&](const std::string& message, UINT icon, int alert, bool extended) {
      if (h.quiet) return;
      if (alert) SetTaskbarAlert(true, alert == 2, false);
      answer = extended ? MessageBoxExA(h.owner, message.c_str(), h.title.c_str(), flags | icon, 0)
                        : MessageBoxA(h.owner, message.c_str(), h.title.c_str(), flags | icon);
      if (alert) SetTaskbarAlert(false, false, false);
    };
    // The engine's heading, two carriage returns, then the installer's text.
    auto prefixed = [&](int line) { return EngineText(line) + "\r\r" + text; };
    RunState& s = Run();
    switch (kind) {
      // The answer is 0. The text is kept as lastMessage, so a failed run whose result has no
      // system message still reports it.
      case 0:  // fatal exit
        answer = 0;
        h.lastMessage = text;
        box(prefixed(kTextFatalError), MB_ICONERROR, 2, false);
        break;
      case 1:  // error
        h.lastMessage = text;
        box(prefixed(kTextError), MB_ICONERROR, 0, true);
        break;
      case 2:
        box(prefixed(kTextWarning), MB_ICONEXCLAMATION, 1, false);
        break;
      case 3:
        box(text, MB_ICONQUESTION, 1, false);
        break;
      case 4:
        break;
      case 5:
      case 25:
        box(prefixed(kTextFilesInUse), MB_ICONEXCLAMATION, 1, false);
        break;
      // Answers 0 with no box. The handler tests call this kind "resolve source".
      case 6:
        answer = 0;
        break;
      case 7:
        box(prefixed(kTextOutOfDiskSpace), MB_ICONERROR, 2, false);
        break;
      // ActionStartText turns "Action 12:00:00: InstallFiles. Copying new files" into "Copying new
      // files".
      case 8:
        h.actionText = ActionStartText(text);
        break;
      case 9:
        h.actionText = text;
        s.progress.ActionData();
        break;
      // Accumulate parses the progress record. In the handler test, "1: 0 2: 1000 3: 0 " then "1:
      // 2 2: 250 " leaves the maximum at 1000 and the position at 250.
      case 10:
        s.progress.Accumulate(text);
        break;
      case 11:
      case 12:
      case 13:
      case 14:
        break;
      // Unknown kinds, such as 40 in the handler test, answer 0.
      default:
        answer = 0;
        break;
    }
    // Progress is posted after every message, including unhandled ones.
    PostThreadProgress(h.actionText, s.progress.minimum, s.progress.total, s.progress.position);
    // Overrides any box answer, so the installer sees IDCANCEL on its next message after a cancel.
    if (GetVariable("VESK_thCancelled") != "FALSE") answer = IDCANCEL;
    return answer;
  } catch (...) {
    return 0;  // nothing crosses back into the installer
  }
}

int32_t RunWindowsInstaller(InstallerRunRequest& request) {
  // 1.
  char current[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof current, current);
  if (!request.progressForm.empty()) SetCurrentDirectoryA(ExtractFileDir(request.progressForm).c_str());
  InstallerHandlerState& h = InstallerHandler();
  h.owner = request.progressDialog.empty() ? nullptr : DialogWindow(request.progressDialog);
  h.actionText.clear();
  h.lastMessage.clear();
  // 2.
  RunState& s = Run();
  s.completion = Completion();
  ResetInstallerProgress();
  // Both flags start as "FALSE" before the worker exists. The handler and ThreadCancelled read
  // VESK_thCancelled from then on.
  AssignVariable("VESK_thFinished", "FALSE", kInstallerText);
  AssignVariable("VESK_thCancelled", "FALSE", kInstallerText);
  PostThreadProgress("", 0, 0, -1);
  Engine().ProgressRefreshActive = true;
  // 3. the thread keeps its own copy of the request and its completion, for a thread that the
  // watchdog gives up
  auto shared = std::make_shared<std::pair<InstallerRunRequest, Completion>>(request, Completion());
  TWorkerThread worker([shared](const TWorkerThread& self) {
    Completion& c = shared->second;
    try {
      TMSIThread(shared->first, self).Execute(c);
    } catch (const std::exception& e) {
      c.error = true;
      c.errorText = e.what();
    } catch (...) {
      c.error = true;
    }
    // 8. and 9.
    if (c.error && c.errorText.empty()) c.errorText = InstallerHandler().lastMessage;
    if (c.error && c.errorText.empty()) c.errorText = EngineText(kTextGeneralFailure);
    c.errorText = DropSingleFinalPeriod(c.errorText);
    // Runs after every Execute, including after errors and cancels, so the hand-over file never
    // outlives the run.
    DeleteFileA((Engine().TempFolder + shared->first.productCode).c_str());
    Synchronize([] { AssignVariable("VESK_thFinished", "TRUE", kInstallerText); });
  });
  // When the thread cannot start, the run ends as an error with a fixed text.
  if (worker.Start()) {
    CancellableWait(worker, true, true, WatchdogTimer::spool);
    if (worker.Finished()) s.completion = shared->second;
  } else {
    s.completion.error = true;
    s.completion.errorText = "The installer thread could not be started";
  }
  // 4.
  Engine().ProgressRefreshActive = false;
  SetCurrentDirectoryA(current);
  // 5.
  const Completion& c = s.completion;
  int32_t outcome;
  // Cancelled or unfinished runs give 0 on error or when unfinished, and otherwise 2 or 1. So a
  // cancel after a successful install still gives 1. Other runs give -1 on error, 2 for a restart
  // and 1 otherwise.
  if (GetVariable("VESK_thCancelled") == "TRUE" || !worker.Finished())
    outcome = c.error || !worker.Finished() ? 0 : c.reboot ? 2 : 1;
  else
    outcome = c.error ? -1 : c.reboot ? 2 : 1;
  // Empty after a success.
  request.result = c.errorText;
  return outcome;
}

int ProductInstallState(const std::string& code) {
  // While the undo log belongs to the current product, 5 is returned for any code without asking
  // the installer.
  if (UndoLogBelongsToProduct()) return INSTALLSTATE_DEFAULT;
  return MsiFunction<INSTALLSTATE(WINAPI*)(LPCSTR)>("MsiQueryProductStateA")(code.c_str());
}

}  // namespace vornik
