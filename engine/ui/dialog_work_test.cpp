// The guard against slow dialog loading: what loading and showing a dialog makes is counted,
// not timed. Under Wine every window, font and GDI object is work for the window server, whose
// round trips cost what the machine's load makes of them; their number does not depend on it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/dialog_test_fixture.h"
#include "engine/ui/generated_pages.h"
#include "engine/ui/wait_step.h"

namespace vornik {
namespace {

using namespace dialog_test;

constexpr int kDialogs = 50;

int g_created = 0;  // windows made on the test's thread while the hook below is set
LRESULT CALLBACK CountCreations(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) ++g_created;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

int ChildWindows(HWND parent) {
  int n = 0;
  EnumChildWindows(
      parent,
      [](HWND, LPARAM count) {
        ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      LPARAM(&n));
  return n;
}

class DialogLoadWork : public DialogRuntime {
 protected:
  void WritePages() {
    DefineVariable("TITLE", "Acme Tool", "test");
    DefineVariable("TARGETDIR", "C:\\Program Files\\Acme", "test");
    pages_ = generated_pages::WritePages(folder_, kDialogs);
    for (const std::string& f : pages_) files_.insert(files_.end(), {f, f + ".zelf"});
  }
  void LoadAll() {
    for (int i = 0; i < kDialogs; ++i) LoadDialog(std::to_string(i), pages_[size_t(i)]);
  }
  std::vector<std::string> pages_;
};

TEST_F(DialogLoadWork, FiftyDialogsMakeTheirControlsWindowsSharedFontsAndAreParsedOnce) {
  WritePages();
  const int perDialog = 1 + generated_pages::kWindowedControls;  // the dialog and its controls
  g_created = 0;
  HHOOK hook = SetWindowsHookExA(WH_CBT, CountCreations, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  const DialogWorkCounts before = vornik::DialogWork();
  LoadAll();
  UnhookWindowsHookEx(hook);
  const DialogWorkCounts loaded = vornik::DialogWork();
  EXPECT_EQ(loaded.parsed - before.parsed, kDialogs);
  EXPECT_EQ(loaded.windows - before.windows, kDialogs * perDialog);
  // every window made on the thread, the controls' own inner windows included
  EXPECT_EQ(g_created, kDialogs * perDialog);
  for (int i = 0; i < kDialogs; ++i) EXPECT_EQ(ChildWindows(DialogWindow(std::to_string(i))), perDialog - 1) << i;
  // fonts are shared by every dialog: one per face, size and style, not one per control
  EXPECT_LE(loaded.fonts - before.fonts, generated_pages::kFonts);
  EXPECT_LE(loaded.gdiObjects - before.gdiObjects, generated_pages::kFonts + 2);

  // preparing and showing pages one after another parses nothing again and makes no window
  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (i) DetachDialog(std::to_string(i - 1));
    PrepareDialog(std::to_string(i));
    RunDialog(std::to_string(i), text, false);
    PumpMessages();
  }
  const DialogWorkCounts shown = vornik::DialogWork();
  EXPECT_EQ(shown.parsed, loaded.parsed);
  EXPECT_EQ(shown.windows, loaded.windows);
  EXPECT_EQ(shown.fonts, loaded.fonts);
  EXPECT_LE(shown.gdiObjects - loaded.gdiObjects, 2);  // the banner's and the form's brushes
  HideShownDialog();
}

TEST_F(DialogLoadWork, ASilentRunChecksEveryDialogOnceAndMakesNoWindow) {
  WritePages();
  Engine().Silent = true;
  const DialogWorkCounts before = vornik::DialogWork();
  LoadAll();
  std::string text;
  PrepareDialog("0");
  EXPECT_EQ(RunDialog("0", text, true), 6);
  const DialogWorkCounts after = vornik::DialogWork();
  Engine().Silent = false;
  EXPECT_EQ(after.parsed - before.parsed, kDialogs);
  EXPECT_EQ(after.windows, before.windows);
  EXPECT_EQ(after.gdiObjects, before.gdiObjects);
  EXPECT_EQ(DialogWindow("0"), nullptr);
}

}  // namespace
}  // namespace vornik
