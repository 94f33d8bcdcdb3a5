// "Schedule Task" and "Delete Scheduled Task": Task Scheduler 1.0 objects. Every failure ends
// the statement silently.
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>
// after windows.h
#include <mstask.h>

#include <string>

#include "engine/common/com_ref.h"
#include "engine/common/handles.h"
#include "engine/common/os_version.h"
#include "engine/common/wide_text.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/program_statements.h"

namespace vornik {

namespace {

// The Task Scheduler's classes and interfaces (declared by its header, defined here).
constexpr GUID kSchedulerClass = {0x148BD52A, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
constexpr GUID kSchedulerInterface = {0x148BD527, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
constexpr GUID kTaskClass = {0x148BD520, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
constexpr GUID kTaskInterface = {0x148BD524, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};

// Step 1: the scheduler runs, or is started.
bool SchedulerRunning() {
  // On NT the "Schedule" service is queried through the service manager and started when it is not
  // running; a start that loses a race with another start still counts, through
  // ERROR_SERVICE_ALREADY_RUNNING.
  if (GetOsVersion().IsNT()) {
    UniqueService manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return false;
    UniqueService service(OpenServiceA(manager.get(), "Schedule", SERVICE_QUERY_STATUS | SERVICE_START));
    SERVICE_STATUS status{};
    if (!service || !QueryServiceStatus(service.get(), &status)) return false;
    if (status.dwCurrentState == SERVICE_RUNNING) return true;
    return StartServiceA(service.get(), 0, nullptr) || GetLastError() == ERROR_SERVICE_ALREADY_RUNNING;
  }
  // Elsewhere, a window of this class is taken to mean the scheduler runs; otherwise mstask.exe is
  // looked up on the search path and launched without waiting for it.
  if (FindWindowA("SAGEWINDOWCLASS", nullptr)) return true;
  char path[MAX_PATH] = {};
  if (!SearchPathA(nullptr, "mstask.exe", nullptr, MAX_PATH, path, nullptr)) return false;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  // Neither handle is used, so both are closed at once.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// Step 2: the scheduler of the computer (two backslashes put in front of its name).
bool ConnectScheduler(const std::string& computer, ComRef<ITaskScheduler>& scheduler) {
  // The scheduler object is created in process only once the scheduler runs; an empty computer
  // name keeps the local one.
  if (!SchedulerRunning()) return false;
  if (FAILED(
          CoCreateInstance(kSchedulerClass, nullptr, CLSCTX_INPROC_SERVER, kSchedulerInterface, scheduler.putVoid())))
    return false;
  if (computer.empty()) return true;
  // A name such as PC1 gets two backslashes in front; a name that already starts with two is
  // passed as it is.
  const std::string target = computer.compare(0, 2, "\\\\") == 0 ? computer : "\\\\" + computer;
  return SUCCEEDED(scheduler->SetTargetComputer(WideText(target).c_str()));
}

// The start time by United States rules; midnight when the text is no time.
void StartTime(const std::string& text, WORD& hour, WORD& minute) {
  hour = minute = 0;
  std::wstring wide = WideText(text);
  DATE date = 0;
  SYSTEMTIME time{};
  // The empty check comes first because &wide[0] is handed to VarDateFromStr; any failure leaves
  // 0:00.
  if (wide.empty() || FAILED(VarDateFromStr(&wide[0], 1033, 0, &date)) || !VariantTimeToSystemTime(date, &time)) return;
  hour = time.wHour;
  minute = time.wMinute;
}

TASK_TRIGGER Trigger(const std::string& atStart, const std::string& atLogon, const std::string& periodic,
                     const std::string& days, const std::string& time) {
  // Today's date and the current time start a one-time trigger. Periodic "TRUE" replaces the time
  // with the parsed one and makes the trigger weekly or daily. At-logon and at-start are then
  // checked in that order and override the type, so at-start wins over both.
  TASK_TRIGGER t{};
  t.cbTriggerSize = sizeof t;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  t.wBeginYear = now.wYear;
  t.wBeginMonth = now.wMonth;
  t.wBeginDay = now.wDay;
  t.wStartHour = now.wHour;
  t.wStartMinute = now.wMinute;
  t.TriggerType = TASK_TIME_TRIGGER_ONCE;
  if (periodic == "TRUE") {
    StartTime(time, t.wStartHour, t.wStartMinute);
    static const char* const kDays[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    static const WORD kBits[] = {TASK_MONDAY, TASK_TUESDAY,  TASK_WEDNESDAY, TASK_THURSDAY,
                                 TASK_FRIDAY, TASK_SATURDAY, TASK_SUNDAY};
    const std::string lower = AnsiLowerCase(days);
    t.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
    t.Type.Weekly.WeeksInterval = 1;
    bool found = false;
    // The first day in Monday-to-Sunday order found in the lowercased text is the only one set:
    // "friday, monday" sets Monday alone.
    for (int d = 0; d < 7 && !found; ++d)
      if (lower.find(kDays[d]) != std::string::npos) {
        t.Type.Weekly.rgfDaysOfTheWeek = kBits[d];
        found = true;
      }
    // "every day" counts only when no weekday name occurs.
    if (!found && lower.find("every day") != std::string::npos) {
      t.TriggerType = TASK_TIME_TRIGGER_DAILY;
      t.Type.Daily.DaysInterval = 1;
    }
  }
  if (atLogon == "TRUE") t.TriggerType = TASK_EVENT_TRIGGER_AT_LOGON;
  if (atStart == "TRUE") t.TriggerType = TASK_EVENT_TRIGGER_AT_SYSTEMSTART;
  return t;
}

void ScheduleTaskStatement(const CompiledScript& s, int32_t i) {
  ComApartment com;
  const std::string name = ExpandVariables(TranslatedParameter(s, i, 1, 1));
  // Each other parameter is read raw and path-expanded: 2 computer, 3 at start, 4 at logon, 5
  // periodic, 6 days, 7 time, 8 and 9 flags, 10 program, 11 folder, 12 arguments, 13 account, 14
  // password.
  auto p = [&](int n) { return ExpandPathText(RawParameter(s, i, n)); };
  ComRef<ITaskScheduler> scheduler;
  if (!ConnectScheduler(p(2), scheduler)) return;
  const std::wstring taskName = WideText(name);
  ComRef<ITask> task;
  // An existing task of that name is opened and changed; a new one is made only when that fails.
  if (FAILED(scheduler->Activate(taskName.c_str(), kTaskInterface, reinterpret_cast<IUnknown**>(task.put()))) &&
      FAILED(scheduler->NewWorkItem(taskName.c_str(), kTaskClass, kTaskInterface,
                                    reinterpret_cast<IUnknown**>(task.put()))))
    return;
  if (FAILED(task->SetApplicationName(WideText(p(10)).c_str())) ||
      FAILED(task->SetParameters(WideText(p(12)).c_str())) ||
      FAILED(task->SetWorkingDirectory(WideText(p(11)).c_str())))
    return;
  // Text before "|" that is exactly "TRUE" adds 1; the text after it, taken as TRUE when absent or
  // empty, adds 16 when ToBool holds; parameter 8 "TRUE" adds 2048. "TRUE" alone gives 1 + 16 =
  // 17, and "FALSE|" gives 16.
  const std::string flagsText = p(9);
  const size_t bar = flagsText.find('|');
  std::string after = bar == std::string::npos ? std::string() : flagsText.substr(bar + 1);
  if (after.empty()) after = "TRUE";
  DWORD flags = ToBool(after) ? 16 : 0;
  if (flagsText.substr(0, bar) == "TRUE") flags += 1;
  if (p(8) == "TRUE") flags += 2048;
  if (FAILED(task->SetFlags(flags))) return;
  WORD count = 0;
  if (FAILED(task->GetTriggerCount(&count))) return;
  // Each old trigger is deleted at index 0, count times, so the task keeps only the one made
  // below.
  while (count-- > 0)
    if (FAILED(task->DeleteTrigger(0))) return;
  WORD index = 0;
  ComRef<ITaskTrigger> trigger;
  if (FAILED(task->CreateTrigger(&index, trigger.put()))) return;
  TASK_TRIGGER t = Trigger(p(3), p(4), p(5), p(6), p(7));
  if (FAILED(trigger->SetTrigger(&t))) return;
  std::wstring account = WideText(p(13)), password = WideText(p(14));
  // An empty password is passed as null; the copy is zeroed before the result is checked.
  HRESULT hr = task->SetAccountInformation(account.c_str(), password.empty() ? nullptr : password.c_str());
  SecureZeroMemory(&password[0], password.size() * sizeof(wchar_t));
  if (FAILED(hr)) return;
  ComRef<IPersistFile> file;
  if (FAILED(task->QueryInterface(IID_IPersistFile, file.putVoid()))) return;
  // Saves to the task's own file; the result is not checked.
  file->Save(nullptr, TRUE);
}

void DeleteScheduledTaskStatement(const CompiledScript& s, int32_t i) {
  ComApartment com;
  ComRef<ITaskScheduler> scheduler;
  if (!ConnectScheduler(ExpandPathText(RawParameter(s, i, 2)), scheduler)) return;
  // The result is ignored, so a missing task ends silently like every other failure.
  scheduler->Delete(WideText(ExpandVariables(TranslatedParameter(s, i, 1, 1))).c_str());
}

}  // namespace

void RegisterTaskStatements() {
  RegisterStatement("Schedule Task", ScheduleTaskStatement);
  RegisterStatement("Delete Scheduled Task", DeleteScheduledTaskStatement);
}

}  // namespace vornik
