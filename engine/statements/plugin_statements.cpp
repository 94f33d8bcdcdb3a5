#include "engine/statements/plugin_statements.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/os_version.h"
#include "engine/common/system_library.h"
#include "engine/install/change_list.h"
#include "engine/install/engine_cache.h"
#include "engine/install/integrity_checks.h"
#include "engine/install/rollback.h"
#include "engine/media/web_media.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/progress.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/ui_statements.h"
#include "engine/ui/wait_step.h"
#include "engine/ui/worker.h"

namespace vornik {

namespace {

constexpr int kTextSourcesNotFound = 18;    // "Original setup sources required to complete operation, ..."
constexpr int kTextGeneralFailure = 19;     // "General setup failure"
constexpr DWORD kWaitNoteInterval = 60000;  // ms between the trace lines of a long wait
constexpr const char* kOrigin = "Cancel at Plug-In Time";
constexpr const char* kMissingLibrary =
    "Unable to load plug-in library. Please rebuild your project and make sure all required plug-ins are "
    "installed.\r\rAction skipped";

// The entry point and the callback: 32-bit, standard calling convention, ANSI texts.
using ProgressCallback = int32_t(WINAPI*)(int32_t position, const char* text);
using RunTimeExecuteCall = int32_t(WINAPI*)(HWND window, const char* variables, const char* parameter,
                                            ProgressCallback callback, int32_t* reserved, char* output);

// One plug-in runs at a time: the cancel request of the running call.
std::atomic<bool> g_cancelRequested{false};

int32_t WINAPI PluginProgress(int32_t position, const char* text) {
  try {
    PostThreadProgress(text ? std::string(text) : std::string("$IGNORE$"), 0, 100, std::clamp(position, 0, 100));
  } catch (...) {
    // nothing may unwind into the plug-in's frames
  }
  return g_cancelRequested ? 0 : 1;
}

// The entry point by its plain name, else by the names a 32-bit compiler gives a
// standard-call function of 24 bytes of arguments.
RunTimeExecuteCall FindEntryPoint(HMODULE module) {
  for (const char* name : {"RunTimeExecute", "RunTimeExecute@24", "_RunTimeExecute@24"})
    if (auto call = LibraryFunction<RunTimeExecuteCall>(module, name)) return call;
  return nullptr;
}

struct LoadedLibrary {
  HMODULE module;
  ~LoadedLibrary() {
    if (module) FreeLibrary(module);
  }
};

// The library's path by the statement's media location and the setup's media mode; empty
// when the statement must not go on (a failed web media fetch that did not end the script).
std::optional<std::string> LibraryPath(const CompiledScript& s, int32_t i, const std::string& file) {
  const std::string location = s.Statement(i).mediaLocation;
  if (location.empty()) return Engine().SupportFolder + ExtractFileName(file);
  const int mode = GlobalLists().mediaMode;
  if (mode == 2 && !FetchStatementBlock(s, i)) return std::nullopt;
  std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  std::string path = data + location + file;
  if (mode != 3 || FileExists(path)) return path;
  // the engine cache of a maintenance run: the folder of the uninstall entry holds the data,
  // unless the data folder is the setup's own (it holds the package marker)
  const std::string marker = Engine().ProductCode;
  auto useFolder = [&](const std::string& folder, const char* origin) {
    data = folder;
    AssignVariable("DATADIR", data, origin);
    Engine().MediaFolder = data;
    path = data + location + file;
  };
  if (!FileExists(data + marker)) {
    const bool machine = ToBool(GetVariable("ALLUSERS")) || !GetOsVersion().IsNT();
    const std::string entry = UninstallEntryCommand({machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER});
    if (!entry.empty()) useFolder(ExtractFilePath(entry), "Plug-In Data Folder");
  }
  if (FileExists(path)) return path;
  std::string chosen;
  if (AskForSourceFolder(marker, chosen)) {
    useFolder(chosen, "Plug-In Source Acquisition");
  } else if (ToBool(GetVariable("ABORTONERROR"))) {
    NoteSourcesNotFound(marker);
    throw ScriptError(EngineText(kTextSourcesNotFound));
  }
  return path;
}

// A library in the data folder is one of the setup's data files: it must be the file the
// checksum record names (the support folder's come from the archive checked at start-up).
void CheckDataFolderLibrary(const CompiledScript& s, int32_t i, const std::string& file, const std::string& path) {
  const std::string location = s.Statement(i).mediaLocation;
  if (location.empty() || !IntegrityChecksOn()) return;
  std::string name(kRecordDataFolder);
  name += location + file;
  auto recorded = ParseCrc32Checksum(RecordedChecksum(GlobalLists(), name));
  uint32_t crc = 0;
  if (recorded && FileCrc32(path, crc) && crc == *recorded) return;
  WriteTrace("      <Checksum>" + name + (recorded ? " differs from the record" : " is not in the record") +
             "</Checksum>");
  throw ScriptError("The plug-in library " + path + " is not the one this setup was built with");
}

// The main thread's wait for the worker: messages keep flowing (a silent run only waits), a
// cancel is passed on to the plug-in, and a long wait leaves a trace line a minute. There is
// no time limit: a plug-in that ignores the cancel is waited for. False when it saw a cancel.
bool WaitForPlugin(TWorkerThread& worker, const std::string& what) {
  bool cancelled = false;
  HANDLE thread = worker.Handle();
  DWORD noteAt = GetTickCount() + kWaitNoteInterval;
  int minutes = 0;
  while (!worker.Finished()) {
    if (!cancelled && ToBool(GetVariable("VESK_IsCancelled"))) {
      cancelled = true;
      AssignVariable("VESK_LastActiveTick", GetVariable("VESK_LastDelegateTick"), "Cancel");
      worker.RequestTerminate();
      CancelPluginCall();
      EnableWorkerWatchdog(WatchdogTimer::plug, [what] {
        WriteTrace("      <PlugIn>" + what + " ignores the cancel; waiting for it to return</PlugIn>");
      });
    }
    const DWORD left = std::min<DWORD>(std::max<LONG>(LONG(noteAt - GetTickCount()), 0), kWaitNoteInterval);
    if (Engine().Silent) {
      WaitForSingleObject(thread, left);
    } else {
      MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_ALLINPUT);
      PumpMessages();
    }
    if (LONG(GetTickCount() - noteAt) >= 0 && !worker.Finished()) {
      noteAt += kWaitNoteInterval;
      WriteTrace("      <PlugIn>" + what + " still running after " + std::to_string(++minutes) + " min</PlugIn>");
    }
  }
  DisableWorkerWatchdog(WatchdogTimer::plug);
  return !cancelled;
}

// The redirection of the call (dEREZedu.dll has a rule of its own).
bool IsDerezLibrary(const std::string& file) { return EqualsNoCase(ExtractFileName(file), "dEREZedu.dll"); }

}  // namespace

void CancelPluginCall() { g_cancelRequested = true; }

std::string CallPluginLibrary(const std::string& path, const std::string& variables, const std::string& parameter,
                              void* window, bool* succeeded) {
  if (succeeded) *succeeded = false;
  LoadedLibrary library{LoadPluginLibrary(path)};
  RunTimeExecuteCall call = FindEntryPoint(library.module);
  if (!call) return variables;
  HWND owner = static_cast<HWND>(window);
  int32_t reserved = 0;
  const int32_t length = call(owner, variables.c_str(), parameter.c_str(), PluginProgress, &reserved, nullptr);
  if (length < 0) return variables;
  std::vector<char> buffer(size_t(length) + 1, '\0');
  reserved = 0;
  if (call(owner, variables.c_str(), parameter.c_str(), PluginProgress, &reserved, buffer.data()) == -1)
    return variables;
  buffer.back() = '\0';  // the text ends within the buffer, whatever the plug-in wrote
  if (succeeded) *succeeded = true;
  return std::string(buffer.data());
}

void PluginStatement(const CompiledScript& s, int32_t i) {
  const std::string parameter = RawParameter(s, i, 1);
  const std::string file = RawParameter(s, i, 2);
  const std::optional<std::string> found = LibraryPath(s, i, file);
  if (!found) return;
  const std::string path = *found;
  const std::string what =
      "\"" + s.Name(i) + "\" (" + path + ", " + s.SourceFile(i) + " line " + std::to_string(s.SourceLine(i) + 1) + ")";
  if (!FileExists(path)) {
    WriteTrace("      <PlugIn>" + what + ": the library is missing; skipped</PlugIn>");
    if (!Engine().Silent)
      MessageBoxA(ModelessDialogWindow(), kMissingLibrary, WizardCaption().c_str(), MB_OK | MB_ICONERROR);
    return;
  }
  CheckDataFolderLibrary(s, i, file, path);

  struct TScriptThread {
    std::string path, variables, parameter, result;
    HWND window = nullptr;
    bool workerRedirection = false;
    void Run() {
      std::optional<WorkerFsRedirection> redirection;
      if (workerRedirection) redirection.emplace();
      result = CallPluginLibrary(path, variables, parameter, window);
    }
  };
  auto call = std::make_shared<TScriptThread>();
  call->path = path;
  call->variables = SaveVariables();
  call->parameter = parameter;
  call->result = call->variables;  // what a worker that never ran leaves
  call->window = ModelessDialogWindow();
  const bool derez = IsDerezLibrary(file);
  const bool windows7 = GetOsVersion().AtLeast(6, 1);
  call->workerRedirection = derez && !windows7;

  Engine().ProgressRefreshActive = true;
  g_cancelRequested = false;
  WriteTrace("      <PlugIn>" + what + "</PlugIn>");
  bool completed = true;
  {
    // the redirection settings of the bitness mode around the call, but for dEREZedu.dll
    // from Windows 7 on
    std::optional<SystemViewScope> view;
    if (!(derez && windows7)) view.emplace();
    TWorkerThread worker([call](const TWorkerThread&) { call->Run(); });
    if (worker.Start()) completed = WaitForPlugin(worker, what);
  }
  Engine().ProgressRefreshActive = false;
  const std::string result = call->result;
  // the plug-in's set replaces every variable; a cancel seen meanwhile outlives it
  if (!result.empty()) RestoreVariables(result);
  if (!completed) {
    AssignVariable("VESK_IsCancelled", "TRUE", kOrigin);
    if (!AnswerCancelledWait(kOrigin)) return;
  }
  if (result.empty() && ToBool(GetVariable("ABORTONERROR"))) throw ScriptError(EngineText(kTextGeneralFailure));
}

void RegisterPluginStatements() { SetPluginStatementHandler(PluginStatement); }

}  // namespace vornik
