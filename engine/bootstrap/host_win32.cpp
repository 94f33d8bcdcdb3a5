// Operating-system services of the script engine on Windows (see engine/script/host.h).
#include <windows.h>

#include <cstdlib>
#include <exception>

#include "engine/bootstrap/initialise.h"
#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/bootstrap/single_instance.h"
#include "engine/install/rollback.h"
#include "engine/install/undo_log.h"
#include "engine/script/engine_texts.h"
#include "engine/script/host.h"
#include "engine/script/progress.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/main_window.h"
#include "engine/ui/ui_statements.h"
#include "engine/ui/wait_step.h"

namespace vornik {

uint32_t HostTickCount() { return GetTickCount(); }

// GetLocaleInfoA gives the language id as hexadecimal text, so "0409" parses to 1033. The result
// is 0 when the call fails or the text is not entirely hexadecimal.
int32_t SystemLanguageId(bool user, bool defaultLanguage) {
  char buf[16] = {};
  // user selects the user's locale instead of the system's; defaultLanguage asks for the default
  // language instead of the language itself.
  LCID locale = user ? LOCALE_USER_DEFAULT : LOCALE_SYSTEM_DEFAULT;
  LCTYPE item = defaultLanguage ? LOCALE_IDEFAULTLANGUAGE : LOCALE_ILANGUAGE;
  if (!GetLocaleInfoA(locale, item, buf, sizeof buf)) return 0;
  char* end = nullptr;
  long v = std::strtol(buf, &end, 16);
  if (end == buf || *end != '\0') return 0;
  return static_cast<int32_t>(v);
}

std::string LocaleEnglishLanguageName(int32_t lcid) {
  char buf[260] = {};
  // Empty when the call fails, for example for an id that is not a known locale.
  if (!GetLocaleInfoA(static_cast<LCID>(lcid), LOCALE_SENGLANGUAGE, buf, sizeof buf)) return std::string();
  return buf;
}

void HostPumpMessages() { PumpMessages(); }

void HostWaitStep() { WaitStep(nullptr); }

void HostRuntimeErrorBox(const std::string& text) {
  MessageBoxA(nullptr, text.c_str(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
}

bool HostModelessDialogShowing() { return ModelessDialogWindow() != nullptr; }
// The range is fixed at 0 to 100, so position is taken as a percentage.
void HostSendModelessProgress(const std::string& text, int32_t position) { PostThreadProgress(text, 0, 100, position); }

void HostRefreshPerStatement(bool systemMayHaveChanged) { RefreshPerStatement(systemMayHaveChanged); }

// Runs once the script has ended, or when start-up stops early. It releases the single-instance
// marker, removes the tray icon and frees the dialog runtime.
void HostExitCleanUp() {
  ReleaseSingleInstanceMarker();
  HideTrayIcon();
  FreeDialogRuntime();
}

// Converts a copy with CharUpperBuffA or CharLowerBuffA, which follow the system's ANSI case rules
// rather than ASCII alone; empty text is returned unchanged.
std::string HostChangeCase(std::string_view text, bool upper) {
  std::string out(text);
  if (!out.empty()) {
    DWORD n = static_cast<DWORD>(out.size());
    if (upper) CharUpperBuffA(out.data(), n);
    else CharLowerBuffA(out.data(), n);
  }
  return out;
}

bool HostReportProgress(const std::string& text, bool copyCancel, int64_t minimum, int64_t maximum,
                        int64_t position) {
  return ReportProgress(text, copyCancel, minimum, maximum, position);
}

bool HostUndoLogFilesPresent(const std::string& base, bool create) { return UndoLogFilesPresent(base, create); }
bool HostUndoEntriesPending() { return !PendingUndoEntries().Empty(); }
void HostFlushUndoLog() { FlushUndoLog(UndoLogBase()); }
void HostRollbackIfEnabled() {
  try {
    RollbackUnfinishedRun();
  } catch (const std::exception&) {
    // the script has ended already: nothing is left to report a failed rollback to
  }
}

int64_t HostFreeDiskSpace(const std::string& folder) {
  std::string root = folder;
  // A drive path is cut down to its root, so "C:\Program Files\App" asks about "C:\"; any other
  // path is passed unchanged. Returns the bytes available to the calling user, or 0 when the query
  // fails.
  if (root.size() >= 2 && root[1] == ':') root = root.substr(0, 2) + "\\";
  ULARGE_INTEGER available = {};
  if (!GetDiskFreeSpaceExA(root.c_str(), &available, nullptr, nullptr)) return 0;
  return static_cast<int64_t>(available.QuadPart);
}

std::string HostShortPath(const std::string& path) {
  char buf[MAX_PATH * 2] = {};
  DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
  // A result of sizeof buf or more is the size that would be needed, not a length, so in that
  // case, as on failure, the path is returned unchanged.
  return n > 0 && n < sizeof buf ? std::string(buf, n) : path;
}

std::string HostBitnessMode() { return BitnessMode(); }
void HostSetBitnessMode(const std::string& mode) { SetBitnessMode(mode); }

void HostFsRedirection(bool on) {
  // on restores WOW64 file system redirection; off switches it off.
  if (on)
    RevertFsRedirection();
  else
    DisableFsRedirection();
}

bool HostCreateFolders(const std::string& folder) { return ForceDirectories(folder); }

void HostReportTraceFailure(const std::string& message) {
  std::string line = message + "\r\n";
  // The line goes to an attached debugger and, when a usable standard error handle exists, to
  // standard error.
  OutputDebugStringA(line.c_str());
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (err && err != INVALID_HANDLE_VALUE) WriteFile(err, line.data(), DWORD(line.size()), &written, nullptr);
}

}  // namespace vornik
