// "Install Service" (its program copied from the payload, then the service created; undone
// by "Delete Service") and "Control Service" (start, stop, stop and delete; nothing logged).
#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/change_kinds.h"
#include "engine/install/change_list.h"
#include "engine/install/native_thread.h"
#include "engine/install/payload_files.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text.h"

namespace vornik::kinds {

namespace {

constexpr DWORD kPollInterval = 1000;
// A service that reports no progress of its check point for this long (or its wait hint,
// when longer) is taken not to reach its state.
constexpr DWORD kStallLimit = 5000, kStallLimitMax = 120000;

std::string Path(const CompiledScript& s, int32_t i, int n) { return ExpandPathText(RawParameter(s, i, n)); }

}  // namespace

// Turns a stored dependency text into the double-null-terminated list that CreateServiceA and
// ChangeServiceConfigA take. "$NULL$" is first replaced by '~', items are split at '~' and empty
// items are dropped. An item holding '+' becomes a load-order group: all its '+' are removed and
// one is put in front. Services come before groups, so "Tcpip~+Net+Grp~" gives
// "Tcpip\0+NetGrp\0\0". A text with no items gives an empty string.
std::string ServiceDependencyList(const std::string& stored) {
  const std::string text = ReplaceText(stored, "$NULL$", "~", true, true);
  std::string services, groups;
  size_t start = 0;
  // The bound is <= so the text after the last '~' is still read; start passes the size only after
  // that last item.
  while (start <= text.size()) {
    size_t end = text.find('~', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    if (item.find('+') != std::string::npos) {
      item.erase(std::remove(item.begin(), item.end(), '+'), item.end());
      groups += "+" + item + '\0';
    } else {
      services += item + '\0';
    }
  }
  std::string list = services + groups;
  // Each item already carries its own terminator; the extra '\0' ends the list.
  return list.empty() ? list : list + '\0';
}

namespace {

// Waits while the service is in `pending`, polling; false when it stalls (its check point
// does not move for the stall limit) or the thread is asked to stop.
bool WaitWhilePending(TNativeThread& t, SC_HANDLE service, DWORD pending) {
  SERVICE_STATUS status{};
  // checkPoint starts at 0, so the first non-zero check point restarts the stall timer.
  DWORD checkPoint = 0, since = GetTickCount();
  for (;;) {
    // A failed status query counts as not reaching the state.
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState != pending) return true;
    if (status.dwCheckPoint != checkPoint) {
      checkPoint = status.dwCheckPoint;
      since = GetTickCount();
    }
    // The limit is the wait hint, at least 5 s and at most 120 s. A hint of 30000 allows 30 s
    // without progress, a hint of 0 allows 5 s, and a hint of 300000 is cut to 120 s.
    DWORD limit = status.dwWaitHint > kStallLimit ? status.dwWaitHint : kStallLimit;
    if (limit > kStallLimitMax) limit = kStallLimitMax;
    // Unsigned subtraction keeps the elapsed time right across the wrap of GetTickCount.
    if (GetTickCount() - since >= limit || t.Terminated()) return false;
    Sleep(kPollInterval);
  }
}

// The process of a running service that has one of its own. A service reports itself
// stopped before its process has ended, and its program cannot be replaced or removed until
// then: the stop waits for that process too, within the stall limit.
UniqueHandle OwnProcessOf(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  // Only a running service with its own process that is not hosted in a system process yields a
  // handle. Any other case, or a failed query, gives an empty handle, which WaitForProcessEnd
  // skips.
  if (!QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status), sizeof status,
                            &needed) ||
      status.dwProcessId == 0 || !(status.dwServiceType & SERVICE_WIN32_OWN_PROCESS) ||
      (status.dwServiceFlags & SERVICE_RUNS_IN_SYSTEM_PROCESS))
    return UniqueHandle();
  // SYNCHRONIZE is all the wait needs; a failed open also yields an empty handle.
  return UniqueHandle(OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId));
}

void WaitForProcessEnd(const UniqueHandle& process) {
  // Waits at most kStallLimit (5 s); a process still running after that, or a failed wait, goes
  // unreported.
  if (process) WaitForSingleObject(process.get(), kStallLimit);
}

// t.Retry gets 0 for success or the error code of the failed open; each try replaces the manager
// handle.
RetryResult OpenManager(TNativeThread& t, UniqueService& manager, const std::string& object) {
  return t.Retry(
      [&]() -> DWORD {
        manager.reset(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
        return manager ? 0 : GetLastError();
      },
      object);
}

// Same pattern for one service by name, opened with full access because the start, stop and delete
// that follow need it.
RetryResult OpenService(TNativeThread& t, SC_HANDLE manager, const std::string& name, UniqueService& service,
                        const std::string& object) {
  return t.Retry(
      [&]() -> DWORD {
        service.reset(OpenServiceA(manager, name.c_str(), SERVICE_ALL_ACCESS));
        return service ? 0 : GetLastError();
      },
      object);
}

// Sends the stop control (a service that is not running counts as stopped) and, when asked,
// waits until it has stopped and its own process has ended.
RetryResult StopService(TNativeThread& t, SC_HANDLE service, bool wait, const std::string& object) {
  // The process is taken before the stop control is sent, because a stopped service no longer
  // reports its process id.
  const UniqueHandle process = wait ? OwnProcessOf(service) : UniqueHandle();
  RetryResult r = t.Retry(
      [&]() -> DWORD {
        SERVICE_STATUS status{};
        if (ControlService(service, SERVICE_CONTROL_STOP, &status)) return 0;
        DWORD e = GetLastError();
        return e == ERROR_SERVICE_NOT_ACTIVE ? 0 : e;
      },
      object);
  // A failed or ignored stop, or a stop without waiting, returns here and skips the waits.
  if (r != RetryResult::Done || !wait) return r;
  // The wait runs inside Retry, with a stall turned into ERROR_SERVICE_REQUEST_TIMEOUT. A stalled
  // stop is thus handled like any other failure of object.
  r = t.Retry(
      [&]() -> DWORD { return WaitWhilePending(t, service, SERVICE_STOP_PENDING) ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT; },
      object);
  if (r == RetryResult::Done) WaitForProcessEnd(process);
  return r;
}

// Deletes the service (one already marked for deletion counts as deleted).
RetryResult RemoveService(TNativeThread& t, SC_HANDLE service, const std::string& object) {
  return t.Retry(
      [&]() -> DWORD {
        if (DeleteService(service)) return 0;
        DWORD e = GetLastError();
        return e == ERROR_SERVICE_MARKED_FOR_DELETE ? 0 : e;
      },
      object);
}

bool ApplyInstallService(TNativeThread& t, const TextList& f) {
  t.SetByteProgress(true);
  const std::string header = FieldAt(f, 0), name = FieldAt(f, 1), display = FieldAt(f, 2), description = FieldAt(f, 3);
  const std::string folder = IncludeTrailingBackslash(FieldAt(f, 6));
  const std::string account = FieldAt(f, 11), password = FieldAt(f, 12), arguments = FieldAt(f, 13);
  const std::string data = IncludeTrailingBackslash(GetVariable("DATADIR"));
  std::string program;
  bool lastFailed = false;
  // Each payload file of the header is copied into the service folder under its own file name; the
  // last one copied successfully becomes the service program.
  for (const PayloadFile& pair : PayloadFilesOf(header)) {
    const std::string source = data + pair.source, target = folder + ExtractFileName(source);
    if (!t.ReportApplyProgress(target, 0)) return false;
    const bool existed = FileExists(target);
    // ProcessOverwrite decides for an existing target: abort ends the whole apply with false, and
    // !proceed keeps the existing file and skips this pair.
    if (existed) {
      bool abort = false, proceed = true;
      t.ProcessOverwrite(source, target, abort, proceed);
      if (abort) return false;
      if (!proceed) continue;
    }
    if (!t.EnsureFolder(folder)) return false;
    // The existing file is backed up before it is replaced.
    if (existed) BackUpFile(target);
    const PlannedCopy copy = t.PrepareTarget(target);
    // Logged before the copy, and dropped again below when the copy is ignored.
    AppendUndoEntries("Create File", {target}, {copy.written});
    RetryResult r = t.CopyIntoPlace(source, copy, true, source + "\r->\r" + target, DataFileCheck(pair.source));
    SettleTemporaryFiles();
    if (r == RetryResult::Aborted) return false;
    // When the last copied pair is the ignored one, no service is created.
    lastFailed = r == RetryResult::Ignored;
    if (lastFailed) {
      DropLastUndoEntry();
      continue;
    }
    program = target;
    TraceItem(target);
  }
  // With no program, or with the last copy ignored, the service is skipped; true lets the install
  // go on.
  if (program.empty() || lastFailed) return true;

  const std::string object = name + ", " + display + ", " + description;
  if (!t.ReportApplyProgress(object, 0)) return false;
  const std::string dependencies = ServiceDependencyList(FieldAt(f, 5));
  // The fields are codes. Type "0" is an own process and anything else shared. Start "0" is
  // automatic, "1" on demand and anything else disabled. Errors "0" is ignore, "1" normal and
  // anything else severe.
  DWORD type = FieldAt(f, 7) == "0" ? SERVICE_WIN32_OWN_PROCESS : SERVICE_WIN32_SHARE_PROCESS;
  if (ToBool(FieldAt(f, 8))) type |= SERVICE_INTERACTIVE_PROCESS;
  const std::string& start = FieldAt(f, 9);
  const std::string& errors = FieldAt(f, 10);
  const DWORD startType = start == "0" ? SERVICE_AUTO_START : start == "1" ? SERVICE_DEMAND_START : SERVICE_DISABLED;
  const DWORD errorControl = errors == "0"   ? SERVICE_ERROR_IGNORE
                             : errors == "1" ? SERVICE_ERROR_NORMAL
                                             : SERVICE_ERROR_SEVERE;
  // The program path is quoted so that spaces do not split the command line. C:\Svc\a b.exe with
  // arguments -x gives "C:\Svc\a b.exe" -x.
  const std::string image = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
  // Empty texts become null. For a new service, that means no dependencies and, with no account,
  // the LocalSystem account.
  const char* deps = dependencies.empty() ? nullptr : dependencies.c_str();
  const char* user = account.empty() ? nullptr : account.c_str();
  const char* secret = password.empty() ? nullptr : password.c_str();

  UniqueService manager;
  RetryResult r = OpenManager(t, manager, object);
  // An ignored open skips the service and returns true; only an abort returns false.
  if (r != RetryResult::Done) return r != RetryResult::Aborted;
  // Logged before creation so that undo deletes the service; dropped again when creation is
  // ignored.
  AppendUndoEntry("Create Service", name);
  r = t.Retry(
      [&]() -> DWORD {
        UniqueService service(CreateServiceA(manager.get(), name.c_str(), display.c_str(), SERVICE_ALL_ACCESS, type,
                                             startType, errorControl, image.c_str(), nullptr, nullptr, deps, user,
                                             secret));
        if (service) return 0;
        DWORD e = GetLastError();
        if (e != ERROR_SERVICE_EXISTS) return e;
        // installed again over a service of the same name: it takes this configuration
        service.reset(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
        // Dependencies go in as an empty list rather than null, because null would keep the old
        // service's dependencies while an empty list clears them.
        if (service && ChangeServiceConfigA(service.get(), type, startType, errorControl, image.c_str(), nullptr,
                                            nullptr, deps ? deps : "\0", user, secret, display.c_str()))
          return 0;
        return GetLastError();
      },
      object);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Ignored) {
    DropLastUndoEntry();
    return true;
  }
  // The description is written straight into the service's registry key; a failed write ends the
  // apply with false.
  if (!description.empty() && !t.WriteRegistryString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\" + name,
                                                     "Description", description, false))
    return false;
  TraceItem(object);
  return true;
}

bool ApplyControlService(TNativeThread& t, const TextList& f) {
  const std::string name = FieldAt(f, 0), arguments = FieldAt(f, 1);
  const bool wait = ToBool(FieldAt(f, 3));
  const std::string object = name + ", " + arguments;
  if (!t.ReportApplyProgress(object, 0)) return false;
  // The code is taken modulo 3: 0 is start, 1 stop, 2 stop and delete. A negative code is moved
  // into range, so -1 gives 2, and an unparsable code gives 0.
  int64_t operation = ParseInt64(FieldAt(f, 2)).value_or(0) % 3;
  if (operation < 0) operation += 3;
  UniqueService manager, service;
  RetryResult r = OpenManager(t, manager, object);
  // The service is opened only when the manager was; an ignored open of either leaves r Ignored
  // and skips the operation.
  if (r == RetryResult::Done) r = OpenService(t, manager.get(), name, service, object);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Done && operation == 0) {
    r = t.Retry(
        [&]() -> DWORD {
          // The arguments text goes in as a single argument, or none when it is empty.
          const char* argv[] = {arguments.c_str()};
          if (StartServiceA(service.get(), arguments.empty() ? 0 : 1, arguments.empty() ? nullptr : argv)) return 0;
          DWORD e = GetLastError();
          // A service that is already running counts as started.
          return e == ERROR_SERVICE_ALREADY_RUNNING ? 0 : e;
        },
        object);
    // With wait, it waits until the service leaves start-pending, and a stall is reported as a
    // timeout.
    if (r == RetryResult::Done && wait)
      r = t.Retry(
          [&]() -> DWORD {
            return WaitWhilePending(t, service.get(), SERVICE_START_PENDING) ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT;
          },
          object);
  } else if (r == RetryResult::Done) {
    r = StopService(t, service.get(), wait, object);
    // Delete follows only a stop that succeeded, including its wait when asked.
    if (r == RetryResult::Done && operation == 2) r = RemoveService(t, service.get(), object);
  }
  // Only an abort fails the apply; an ignored step is still traced and the install goes on.
  if (r == RetryResult::Aborted) return false;
  TraceItem(object);
  return true;
}

}  // namespace

// The builder adds the expanded path of parameter 2, parameters 7, 8, 11 and 12 as written, and 13
// to 15 expanded.
const ChangeKind kInstallService{"Install Service", true,
                                 [](const CompiledScript& s, int32_t i, TextList& f) {
                                   f.push_back(Path(s, i, 2));
                                   for (int n : {7, 8, 11, 12}) f.push_back(RawParameter(s, i, n));
                                   for (int n : {13, 14, 15}) f.push_back(ExpandedParameter(s, i, n));
                                 },
                                 [](const TextList&) -> uint64_t { return 0; }, ApplyInstallService};

const ChangeKind kControlService{"Control Service", true,
                                 [](const CompiledScript& s, int32_t i, TextList& f) {
                                   f.push_back(Path(s, i, 2));
                                   f.push_back(RawParameter(s, i, 3));
                                   f.push_back(RawParameter(s, i, 4));
                                 },
                                 [](const TextList&) -> uint64_t { return 2097152; }, ApplyControlService};

bool UndoDeleteService(TNativeThread& t, const TextList& items, uint64_t weight) {
  const std::string name = FieldAt(items, 0);
  // Returns false only when both the progress report and t.Rollback() fail.
  if (!t.ReportApplyProgress(name, weight) && !t.Rollback()) return false;
  UniqueService manager, service;
  RetryResult r = OpenManager(t, manager, name);
  if (r == RetryResult::Aborted) return false;
  if (r == RetryResult::Done) {
    // A first plain open separates a missing service, which counts as already deleted, from other
    // failures, which are retried through OpenService.
    service.reset(OpenServiceA(manager.get(), name.c_str(), SERVICE_ALL_ACCESS));
    if (!service && GetLastError() != ERROR_SERVICE_DOES_NOT_EXIST)
      r = OpenService(t, manager.get(), name, service, name);
  }
  if (r == RetryResult::Aborted) return false;
  if (service) {
    // a running service is stopped first, so that its program can be removed with it
    SERVICE_STATUS status{};
    const UniqueHandle process = OwnProcessOf(service.get());
    // The stop is best effort here: any failed step skips the waits, but the delete still follows.
    if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED &&
        ControlService(service.get(), SERVICE_CONTROL_STOP, &status) &&
        WaitWhilePending(t, service.get(), SERVICE_STOP_PENDING))
      WaitForProcessEnd(process);
    // Only an abort fails; a failed or ignored delete still returns true.
    if (RemoveService(t, service.get(), name) == RetryResult::Aborted) return false;
  }
  TraceItem(name, 10);
  return true;
}

}  // namespace vornik::kinds
