// Scheduled tasks made and removed by built setups under Wine, read back through the Task
// Scheduler. Wine's scheduler may refuse to delete a task that the same process saved, so
// the tests delete in a later run, as an uninstall does.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>
// after windows.h
#include <mstask.h>

#include <string>

#include "tests/e2e/native_test_util.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

constexpr GUID kSchedulerClass = {0x148BD52A, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
constexpr GUID kSchedulerInterface = {0x148BD527, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
constexpr GUID kTaskInterface = {0x148BD524, 0xA2AB, 0x11CE, {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};

struct TaskInfo {
  bool present = false;
  std::string application, parameters, folder;
  DWORD flags = 0;
  TASK_TRIGGER trigger{};
};

std::string Ansi(const wchar_t* w) {
  char buf[1024] = {};
  if (w) WideCharToMultiByte(CP_ACP, 0, w, -1, buf, sizeof buf, nullptr, nullptr);
  return buf;
}

TaskInfo ReadTask(const wchar_t* name) {
  TaskInfo info;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITaskScheduler* scheduler = nullptr;
  ITask* task = nullptr;
  if (SUCCEEDED(CoCreateInstance(kSchedulerClass, nullptr, CLSCTX_INPROC_SERVER, kSchedulerInterface,
                                 reinterpret_cast<void**>(&scheduler))) &&
      SUCCEEDED(scheduler->Activate(name, kTaskInterface, reinterpret_cast<IUnknown**>(&task)))) {
    info.present = true;
    LPWSTR text = nullptr;
    if (SUCCEEDED(task->GetApplicationName(&text))) info.application = Ansi(text), CoTaskMemFree(text);
    if (SUCCEEDED(task->GetParameters(&text))) info.parameters = Ansi(text), CoTaskMemFree(text);
    if (SUCCEEDED(task->GetWorkingDirectory(&text))) info.folder = Ansi(text), CoTaskMemFree(text);
    task->GetFlags(&info.flags);
    ITaskTrigger* trigger = nullptr;
    if (SUCCEEDED(task->GetTrigger(0, &trigger))) {
      info.trigger.cbTriggerSize = sizeof info.trigger;
      trigger->GetTrigger(&info.trigger);
      trigger->Release();
    }
    task->Release();
  }
  if (scheduler) scheduler->Release();
  CoUninitialize();
  return info;
}

TEST(TaskStatements, ScheduleAndDeleteInALaterRun) {
  const std::string script =
      "Set Variable: MODE create\n"
      "If: MODE equals delete\n"
      "  Delete Scheduled Task: VornikDaily \"\"\n"
      "  Delete Scheduled Task: VornikAtStart \"\"\n"
      "  Delete Scheduled Task: VornikNeverMade \"\"\n"
      "Else\n"
      "  Schedule Task: VornikDaily \"\" FALSE FALSE TRUE \"Every Day\" \"3:45 PM\" TRUE \"TRUE|FALSE\" "
      "\"$TEMPDIR$app dir\\tool.exe\" \"$TEMPDIR$app dir\" \"--x \"\"y z\"\"\" \"\" \"\"\n"
      "  Schedule Task: VornikWeekly \"\" FALSE FALSE TRUE \"on Sunday and Tuesday\" \"no time\" FALSE \"\" "
      "$TEMPDIR$tool.exe \"\" \"\" \"\" \"\"\n"
      // weekly, every day, and at system start: the system start wins
      "  Schedule Task: VornikAtStart \"\" TRUE FALSE TRUE \"every day\" \"\" FALSE \"|\" $TEMPDIR$tool.exe \"\" \"\" "
      "\"\" \"\"\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = test::TestSetup::FromScript("tasks", script);
  ASSERT_EQ(setup->Run("/s").exitCode, 100u);
  const std::string temp = setup->Temp();

  TaskInfo daily = ReadTask(L"VornikDaily");
  ASSERT_TRUE(daily.present);
  EXPECT_EQ(daily.application, temp + "app dir\\tool.exe");
  EXPECT_EQ(daily.parameters, "--x \"y z\"");
  EXPECT_EQ(daily.folder, temp + "app dir");
  EXPECT_EQ(daily.flags, DWORD(1 + 2048));  // interactive, restart on idle resume; "FALSE" after the bar adds nothing
  EXPECT_EQ(daily.trigger.TriggerType, TASK_TIME_TRIGGER_DAILY);
  EXPECT_EQ(daily.trigger.Type.Daily.DaysInterval, 1);
  EXPECT_EQ(daily.trigger.wStartHour, 15);
  EXPECT_EQ(daily.trigger.wStartMinute, 45);

  TaskInfo weekly = ReadTask(L"VornikWeekly");
  ASSERT_TRUE(weekly.present);
  EXPECT_EQ(weekly.flags, DWORD(16));  // nothing after a bar counts as "TRUE"
  EXPECT_EQ(weekly.trigger.TriggerType, TASK_TIME_TRIGGER_WEEKLY);
  EXPECT_EQ(weekly.trigger.Type.Weekly.rgfDaysOfTheWeek, TASK_TUESDAY);  // the first in the week's order
  EXPECT_EQ(weekly.trigger.wStartHour, 0);                               // no time: midnight
  EXPECT_EQ(weekly.trigger.wStartMinute, 0);

  TaskInfo atStart = ReadTask(L"VornikAtStart");
  ASSERT_TRUE(atStart.present);
  EXPECT_EQ(atStart.trigger.TriggerType, TASK_EVENT_TRIGGER_AT_SYSTEMSTART);

  // a later run deletes two of them (and a task that was never made, silently)
  ASSERT_EQ(setup->Run("/s MODE=delete").exitCode, 100u);
  EXPECT_FALSE(ReadTask(L"VornikDaily").present);
  EXPECT_FALSE(ReadTask(L"VornikAtStart").present);
  EXPECT_TRUE(ReadTask(L"VornikWeekly").present);
  // the test's own clean-up
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ITaskScheduler* scheduler = nullptr;
  if (SUCCEEDED(CoCreateInstance(kSchedulerClass, nullptr, CLSCTX_INPROC_SERVER, kSchedulerInterface,
                                 reinterpret_cast<void**>(&scheduler)))) {
    scheduler->Delete(L"VornikWeekly");
    scheduler->Release();
  }
  CoUninitialize();
}

}  // namespace
}  // namespace vornik
