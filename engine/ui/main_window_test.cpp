// The hidden main window under Wine: watchdogs giving workers up, the taskbar calls that
// progress, alerts and the overlay make, the tray icon and its balloons, the component popup.
#include "engine/ui/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/progress.h"
#include "engine/script/variables.h"
#include "engine/ui/engine_pictures.h"
#include "engine/ui/wait_step.h"
#include "engine/ui/worker.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// The window the taskbar calls go to during a test; `TestTarget` hands it to
// SetTaskbarTargetSource, and TearDown clears both.
HWND g_target = nullptr;
HWND TestTarget() { return g_target; }

// A fresh engine state, a window of the test's own as the dialog on screen, calls recorded.
class MainWindowTest : public ::testing::Test {
 protected:
  // Each test starts from a reset engine: both cancel variables FALSE, an empty PROGRESSMODE, and
  // the TITLE that the tray and overlay calls are expected to carry.
  void SetUp() override {
    Engine().Reset();
    Engine().Silent = false;
    ClearVariables();
    for (const char* v : {"VESK_IsCancelled", "VESK_thCancelled"}) DefineVariable(v, "FALSE", "test");
    DefineVariable("VESK_LastDelegateTick", "1", "test");
    DefineVariable("VESK_LastActiveTick", "1", "test");
    DefineVariable("PROGRESSMODE", "", "test");
    DefineVariable("TITLE", "Acme Tool", "test");
    // A hidden popup window of this thread plays the dialog on screen, so taskbar and thumbnail
    // calls have a real window and a thread to pump.
    g_target = CreateWindowExA(0, "STATIC", "dialog", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    SetTaskbarTargetSource(TestTarget);
    // 300 ms instead of the default 5000 ms keeps the watchdog tests short; TearDown puts 5000
    // back.
    SetWatchdogPeriod(300);
    // Recording starts last, so only calls made by the test body are noted.
    RecordShellCalls(true);
  }
  void TearDown() override {
    // The main window is destroyed before recording stops and the target source is cleared, so the
    // next test starts with no window or timers left over.
    DestroyMainWindow();
    RecordShellCalls(false);
    SetTaskbarTargetSource(nullptr);
    SetWatchdogPeriod(5000);
    DestroyWindow(g_target);
    g_target = nullptr;
  }
  // Counts exact matches only, so "tdemTimer gave up" does not match a longer line that begins
  // with it.
  static size_t Count(const std::vector<std::string>& calls, const std::string& call) {
    return size_t(std::count(calls.begin(), calls.end(), call));
  }
};

// A worker that posts progress until `stopPosting`, then hangs on until `release` is set.
struct StubbornWorker {
  std::atomic<bool> stopPosting{false};
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ~StubbornWorker() { CloseHandle(release); }
};

// Runs once silent and once with a user interface. The worker posts nothing and waits up to 60 s
// on `release`, so only the `tdem` watchdog can end the wait. After the checks, `release` is set
// and the thread is awaited, so each round's worker has ended before the next one starts.
TEST_F(MainWindowTest, WatchdogGivesUpAWorkerThatStopsReportingAfterOnePeriod) {
  for (bool silent : {true, false}) {
    Engine().Silent = silent;
    auto w = std::make_shared<StubbornWorker>();
    TWorkerThread worker([w](const TWorkerThread&) { WaitForSingleObject(w->release, 60000); });
    ASSERT_TRUE(worker.Start());
    // A cancel is requested so the wait ends through the watchdog rather than through the worker
    // finishing.
    AssignVariable("VESK_IsCancelled", "TRUE", "test");  // the user cancelled; the worker ignores it
    EXPECT_FALSE(CancellableWait(worker, true, true, WatchdogTimer::tdem)) << silent;
    EXPECT_FALSE(worker.Finished()) << "the wait went on without the worker";
    auto calls = RecordedShellCalls();
    EXPECT_EQ(Count(calls, "tdemTimer gave up"), 1u) << silent;
    EXPECT_EQ(Count(calls, "tdemTimer renewed"), 0u) << "given up at the first tick";
    SetEvent(w->release);
    WaitForSingleObject(worker.Handle(), 10000);
    AssignVariable("VESK_IsCancelled", "FALSE", "test");
  }
}

// 75 posts 20 ms apart take about 1500 ms, roughly five 300 ms periods. Every period sees a post,
// so the timer is renewed instead of giving up, and the wait returns only when the worker ends by
// itself.
TEST_F(MainWindowTest, WatchdogKeepsAWorkerThatKeepsReporting) {
  // the worker posts for about five periods after the cancel, then ends by itself
  TWorkerThread worker([](const TWorkerThread&) {
    for (int k = 0; k < 75; ++k) {
      PostThreadProgress("$IGNORE$", 0, 0, -1);
      Sleep(20);
    }
  });
  AssignVariable("VESK_IsCancelled", "TRUE", "test");
  ASSERT_TRUE(worker.Start());
  // False despite the worker ending, because the cancel was requested.
  EXPECT_FALSE(CancellableWait(worker, true, true, WatchdogTimer::spool));
  EXPECT_TRUE(worker.Finished());
  auto calls = RecordedShellCalls();
  EXPECT_EQ(Count(calls, "spoolTimer gave up"), 0u);
  EXPECT_GE(Count(calls, "spoolTimer renewed"), 2u);
}

// The worker posts every 10 ms, yet with the progress check off (second argument false) the `tra`
// timer gives up at its first tick anyway.
TEST_F(MainWindowTest, WatchdogWithoutProgressCheckGivesUpAtItsFirstTick) {
  auto w = std::make_shared<StubbornWorker>();
  TWorkerThread worker([w](const TWorkerThread&) {
    while (WaitForSingleObject(w->release, 10) == WAIT_TIMEOUT) PostThreadProgress("$IGNORE$", 0, 0, -1);
  });
  AssignVariable("VESK_IsCancelled", "TRUE", "test");
  ASSERT_TRUE(worker.Start());
  EXPECT_FALSE(CancellableWait(worker, false, true, WatchdogTimer::tra));
  EXPECT_FALSE(worker.Finished());
  EXPECT_EQ(Count(RecordedShellCalls(), "traTimer gave up"), 1u);
  SetEvent(w->release);
  WaitForSingleObject(worker.Handle(), 10000);
}

// Each case sets only the variables that matter; the rest are reset to "0" first. The expected
// lines are the whole record of one ReportProgress call. In the first case, 1500000000 of
// 3000000000 exceeds the signed 32-bit maximum of 2147483647, so the values must reach the taskbar
// undivided. In the second case, the custom 30 of 60 replaces the thread's 10 of 100.
TEST_F(MainWindowTest, ProgressReachesTheTaskbar) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> variables;
    std::vector<std::string> calls;
  } cases[] = {
      {"64-bit values undivided",
       {{"VESK_thMax", "3000000000"}, {"VESK_thProgress", "1500000000"}},
       {"SetProgressState 2", "SetProgressValue 1500000000 3000000000"}},
      {"custom taskbar progress",
       {{"VESK_thMax", "100"},
        {"VESK_thProgress", "10"},
        {"CUSTOM_TASKBAR_PROGRESS_ENABLED", "true"},
        {"CUSTOM_TASKBAR_PROGRESS_PERCENT", "30"},
        {"CUSTOM_TASKBAR_PROGRESS_MAX", "60"}},
       {"SetProgressState 2", "SetProgressValue 30 60"}},
      {"custom values that are not numbers leave the value alone",
       {{"CUSTOM_TASKBAR_PROGRESS_ENABLED", "TRUE"}, {"CUSTOM_TASKBAR_PROGRESS_PERCENT", "lots"}},
       {"SetProgressState 2"}},
      {"marquee", {{"PROGRESSMODE", "MARQUEE"}}, {"SetProgressState 1"}},
      {"error after the value",
       {{"PROGRESSMODE", "ERROR"}, {"VESK_thMax", "4"}, {"VESK_thProgress", "1"}},
       {"SetProgressState 2", "SetProgressValue 1 4", "SetProgressState 4"}},
      {"thread values that are not numbers count as 0",
       {{"VESK_thMax", "many"}, {"VESK_thProgress", "-"}, {"VESK_thMin", "1e5"}},
       {"SetProgressState 2", "SetProgressValue 0 0"}},
  };
  SetTaskbarOverlay(false, false);  // the taskbar object comes with its first use
  ProgressValues seen;
  SetDialogProgressRefresher([&](const ProgressValues& v) { seen = v; });
  for (const auto& c : cases) {
    // Resets every variable a case may set, so values from an earlier case do not leak into the
    // next.
    for (const char* v : {"CUSTOM_TASKBAR_PROGRESS_ENABLED", "PROGRESSMODE", "VESK_thMin", "VESK_thMax",
                          "VESK_thProgress", "CUSTOM_TASKBAR_PROGRESS_PERCENT", "CUSTOM_TASKBAR_PROGRESS_MAX"})
      DefineVariable(v, "0", "test");
    DefineVariable("PROGRESSMODE", "", "test");
    for (const auto& [name, value] : c.variables) AssignVariable(name, value, "test");
    DefineVariable("VESK_thProgressText", "copying", "test");
    // Empties the record before the call under test.
    RecordedShellCalls();
    // "$VESK$" makes ReportProgress read the VESK_th variables instead of the zeros passed. It
    // returns false because VESK_IsCancelled is still FALSE.
    EXPECT_FALSE(ReportProgress("$VESK$", true, 0, 0, 0));
    EXPECT_EQ(RecordedShellCalls(), c.calls) << c.what;
    // The text comes from VESK_thProgressText in every case, whatever the mode.
    EXPECT_EQ(seen.text, "copying");
  }
  SetDialogProgressRefresher(nullptr);
  // the cancel request travels back to the workers
  AssignVariable("VESK_IsCancelled", "true", "test");
  // Lower-case "true" counts as a cancel request, and `copyCancel` writes it back to the worker
  // variable as "TRUE".
  EXPECT_TRUE(ReportProgress("x", true, 0, 100, 5));
  EXPECT_EQ(GetVariable("VESK_thCancelled"), "TRUE");
}

// The first alert saves MARQUEE and shows PAUSE (state 8). The error alert shows ERROR (state 4)
// without overwriting the saved mode. Turning the alert off restores MARQUEE (state 1), matching
// the marquee case above.
TEST_F(MainWindowTest, AlertSavesAndRestoresTheProgressMode) {
  AssignVariable("PROGRESSMODE", "MARQUEE", "test");
  SetTaskbarAlert(true, false, false);
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "PAUSE");
  SetTaskbarAlert(true, true, false);  // a second request keeps the first saved value
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "ERROR");
  SetTaskbarAlert(false, false, false);
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "MARQUEE");
  auto calls = RecordedShellCalls();
  std::vector<std::string> states;
  for (const auto& c : calls)
    if (c.rfind("SetProgressState", 0) == 0) states.push_back(c);
  EXPECT_EQ(states, (std::vector<std::string>{"SetProgressState 8", "SetProgressState 4", "SetProgressState 1"}));
}

// The balloon record lists title, text, icon and timeout; Warning is the second enumerator, hence
// "1". Hiding the icon also removes the overlay, and showing it again restores the overlay with
// TITLE as its text.
TEST_F(MainWindowTest, TrayIconBalloonAndOverlay) {
  ShowTrayBalloon("Done", "All copied", BalloonIcon::Warning, 10000);
  EXPECT_TRUE(TrayIconVisible());
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "PAUSE");  // until the balloon has gone
  HideTrayIcon();
  EXPECT_FALSE(TrayIconVisible());
  auto calls = RecordedShellCalls();
  for (const char* c : {"NIM_ADD Acme Tool", "balloon Done|All copied|1|10000", "SetProgressState 8", "NIM_DELETE",
                        "SetOverlayIcon none"})
    EXPECT_EQ(Count(calls, c), 1u) << c;
  ShowTrayIcon();
  calls = RecordedShellCalls();
  EXPECT_EQ(Count(calls, "NIM_ADD Acme Tool"), 1u);
  EXPECT_EQ(Count(calls, "SetOverlayIcon Acme Tool"), 1u);
}

// The balloon's 200 ms timer only fires while messages are pumped, so the loop pumps until PAUSE
// ends or 10 s pass. Afterwards PROGRESSMODE is back to the empty value it had before.
TEST_F(MainWindowTest, BalloonTimerEndsThePausedState) {
  ShowTrayBalloon("t", "x", BalloonIcon::Information, 200);
  ASSERT_EQ(GetVariable("PROGRESSMODE"), "PAUSE");
  DWORD start = GetTickCount();
  while (GetVariable("PROGRESSMODE") == "PAUSE" && GetTickCount() - start < 10000) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpMessages();
  }
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "");
}

// With no window, the balloon and the alert change nothing: PROGRESSMODE stays empty and nothing
// is recorded.
TEST_F(MainWindowTest, SilentRunMakesNoWindowAndNoShellCall) {
  Engine().Silent = true;
  EXPECT_EQ(MainWindowHandle(), nullptr);
  ShowTrayBalloon("t", "x", BalloonIcon::Error, 10000);
  SetTaskbarAlert(true, true, false);
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "");
  EXPECT_TRUE(RecordedShellCalls().empty());
}

TEST_F(MainWindowTest, RestoreFromTrayShowsThePendingDialog) {
  HWND pending = CreateWindowExA(0, "STATIC", "later", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  MinimisedToTray() = true;
  PendingDialog() = pending;
  RestoreFromTray();
  EXPECT_TRUE(IsWindowVisible(pending));
  EXPECT_FALSE(MinimisedToTray());
  EXPECT_EQ(PendingDialog(), nullptr);
  DestroyWindow(pending);
}

// The overlay and alert are set first so the timer has something to re-apply. The record is then
// emptied so only the timer's calls remain.
TEST_F(MainWindowTest, ThumbnailButtonComesWithTheShownDialogAndOpensTheAboutBox) {
  SetTaskbarOverlay(true, false);
  SetTaskbarAlert(true, false, false);
  RecordedShellCalls();
  StartTaskbarButtonTimer();  // a dialog was shown
  std::vector<std::string> calls;
  // Pumps until the one-shot timer has fired and left its calls, or 10 s pass.
  for (DWORD start = GetTickCount(); calls.empty() && GetTickCount() - start < 10000;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    PumpMessages();
    calls = RecordedShellCalls();
  }
  // the button, then the overlay and the alert again for the new taskbar button
  EXPECT_EQ(calls, (std::vector<std::string>{"ThumbBarSetImageList", "ThumbBarAddButtons 1", "SetOverlayIcon Acme Tool",
                                             "SetProgressState 8"}));
  // The alert is turned off and MARQUEE set, to check that the About box restores the mode it
  // found.
  SetTaskbarAlert(false, false, false);
  AssignVariable("PROGRESSMODE", "MARQUEE", "test");

  // a click on the button: the About box, with the taskbar paused while it is open
  std::string caption, modeWhileOpen;
  // The About box is modal on this thread, so HandleMainWindowMessage blocks. A second thread
  // finds the dialog-class window on g_target's thread, reads its caption and closes it with IDOK.
  std::thread answering([&] {
    HWND box = test::WaitForThreadWindow(GetWindowThreadProcessId(g_target, nullptr), "#32770", 10000);
    if (!box) return;
    char text[64] = {};
    GetWindowTextA(box, text, sizeof text);
    caption = text;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  MSG click = {};
  click.hwnd = g_target;
  click.message = WM_COMMAND;
  // The high word carries notification code 0x1800, the value the handler is expected to accept as
  // a thumbnail click.
  click.wParam = MAKEWPARAM(0, 0x1800);
  EXPECT_TRUE(HandleMainWindowMessage(click));
  answering.join();
  EXPECT_EQ(caption, "Vornik Wizard");
  EXPECT_EQ(GetVariable("PROGRESSMODE"), "MARQUEE");
  // BN_CLICKED is 0, so the high word no longer matches and the message is left to the caller.
  click.wParam = MAKEWPARAM(0, BN_CLICKED);  // any other command goes its way
  EXPECT_FALSE(HandleMainWindowMessage(click));
}

// The 32-bit pixels (0xAARRGGBB) of a bitmap, top row first.
std::vector<DWORD> Pixels(HBITMAP picture, int width, int height) {
  BITMAPINFO info = {};
  // A negative height asks GetDIBits for top-down rows; 32 bits with BI_RGB gives one DWORD per
  // pixel.
  info.bmiHeader = {sizeof info.bmiHeader, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<DWORD> pixels(size_t(width * height));
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, picture, 0, UINT(height), pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  return pixels;
}

bool Holds(const std::vector<DWORD>& pixels, DWORD colour) {
  return std::find(pixels.begin(), pixels.end(), colour) != pixels.end();
}

// The pictures come from the engine's own resources: the popup's visible items carry the
// images 4, 5 and 2 of ImageList, transparent around their drawing; the image lists have
// their sizes; the overlay is an icon.
TEST(ComponentPopup, PicturesAndImageListsFromTheEnginesResources) {
  // The menu has four items, but pictures are read only at positions 0, 1 and 3.
  HMENU menu = CreateComponentMenu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 4);
  std::vector<std::vector<DWORD>> pictures;
  for (UINT at : {0u, 1u, 3u}) {
    MENUITEMINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = MIIM_BITMAP;
    ASSERT_TRUE(GetMenuItemInfoA(menu, at, TRUE, &info));
    ASSERT_NE(info.hbmpItem, nullptr) << at;
    BITMAP b = {};
    GetObjectA(info.hbmpItem, sizeof b, &b);
    EXPECT_EQ(b.bmWidth, 32);
    EXPECT_EQ(b.bmHeight, 16);
    EXPECT_EQ(b.bmBitsPixel, 32);
    pictures.push_back(Pixels(info.hbmpItem, 32, 16));
    // A zero first pixel means a zero alpha as well, so the corner is fully transparent.
    EXPECT_EQ(pictures.back()[0], 0u) << at;  // the corner is transparent
  }
  DestroyMenu(menu);
  const DWORD green = 0xFF2F9E44, red = 0xFFC82A2A;
  EXPECT_TRUE(Holds(pictures[0], green));  // installed
  EXPECT_TRUE(Holds(pictures[1], green));  // installed with its sub-components
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_TRUE(Holds(pictures[2], red));  // unavailable
  EXPECT_FALSE(Holds(pictures[2], green));

  struct List {
    HIMAGELIST list;
    int width, height, count;
  };
  // Expected sizes and counts: the component list is 32×16 with six images, the overlay list 32×32
  // with one, the thumbnail list 24×24 with one.
  for (const List& l : {List{ComponentImageList(), 32, 16, 6}, List{OverlayImageList(), 32, 32, 1},
                        List{ThumbnailImageList(), 24, 24, 1}}) {
    ASSERT_NE(l.list, nullptr);
    int width = 0, height = 0;
    ImageList_GetIconSize(l.list, &width, &height);
    EXPECT_EQ(width, l.width);
    EXPECT_EQ(height, l.height);
    EXPECT_EQ(ImageList_GetImageCount(l.list), l.count);
  }
  EXPECT_NE(OverlayIcon(), nullptr);
}

// Components are defined a to f in order, so position k of each string is letter 'a' + k.
// InstallOnly on b also selects its parent a (110000). With sub-components, c joins, but fixed d
// and its child e stay out (111000). Unavailable on a clears a, b and c and leaves d, e and the
// unrelated f (000111). DoNotInstallOnly clears b alone (101111).
TEST(ComponentPopup, EffectsOnTheTree) {
  // a: b (c, d fixed (e)); f
  std::map<std::string, std::vector<std::string>> children = {{"a", {"b"}}, {"b", {"c", "d"}}, {"d", {"e"}}};
  std::map<std::string, std::string> parents = {{"b", "a"}, {"c", "b"}, {"d", "b"}, {"e", "d"}};
  ComponentTreeAccess tree;
  // `operator[]` gives an empty list or parent for names the maps lack, which is how leaves and
  // the top node are answered.
  tree.children = [&](const std::string& n) { return children[n]; };
  tree.parent = [&](const std::string& n) { return parents[n]; };
  tree.fixed = [](const std::string& n) { return n == "d"; };
  struct Case {
    ComponentAction action;
    std::string node, before, after;  // selection of a b c d e f as 0 and 1
  } cases[] = {
      {ComponentAction::InstallOnly, "b", "000000", "110000"},
      {ComponentAction::InstallWithSubComponents, "b", "000000", "111000"},
      {ComponentAction::Unavailable, "a", "111111", "000111"},
      {ComponentAction::DoNotInstallOnly, "b", "111111", "101111"},
  };
  for (const auto& c : cases) {
    Components().Clear();
    for (size_t k = 0; k < 6; ++k) Components().DefineComponent(std::string(1, char('a' + k)), c.before[k] == '1', "");
    ApplyComponentAction(c.action, c.node, tree);
    std::string after;
    for (int k = 0; k < Components().Count(); ++k) after += Components().Selected(Components().Name(k)) ? '1' : '0';
    EXPECT_EQ(after, c.after) << int(c.action) << " " << c.node;
  }
  // a tree that loops does not hang
  children["e"] = {"a"};
  ApplyComponentAction(ComponentAction::InstallWithSubComponents, "a", tree);
  // Clears the components so later tests start without them.
  Components().Clear();
}

}  // namespace
}  // namespace vornik
