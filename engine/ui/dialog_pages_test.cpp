// Pages as a setup shows them, on a real display (Xvfb under Wine): the size a form file
// gives (outer or client) and where a page of another size appears, the Finish page's launch
// box and the program it starts, the space figures as the user changes the selection and the
// folder. The pages are pictured into the build's screenshots/dialog_runtime folder.
#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <exdisp.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>

#include "engine/common/com_ref.h"
#include "engine/common/desktop_start.h"
#include "engine/common/wide_text.h"
#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "engine/ui/dialog_test_fixture.h"
#include "formats/text.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"
#include "tests/support/wizard_user.h"

namespace vornik {
namespace {

using namespace dialog_test;

class DialogPages : public DialogRuntime {
 protected:
  void SetUp() override {
    DialogRuntime::SetUp();
    pictures_ = test::WinePath(ZEL_BINARY_DIR "/screenshots/dialog_runtime/");
    CreateDirectoryA(test::WinePath(ZEL_BINARY_DIR "/screenshots/").c_str(), nullptr);
    CreateDirectoryA(pictures_.c_str(), nullptr);
  }
  void TearDown() override {
    Engine().TraceLogPath.clear();
    Engine().Silent = false;
    DialogRuntime::TearDown();
  }
  // The page as it is on the screen, for a person to look at.
  void Picture(HWND page, const std::string& name) {
    Sleep(150);  // let it paint
    EXPECT_TRUE(test::SaveWindowBitmap(page, pictures_ + name + ".bmp")) << name;
  }
  std::string pictures_;
};

// A page as it was on the screen during its run.
struct Shown {
  SIZE outer{}, client{};
  RECT at{};
  POINT Centre() const { return POINT{(at.left + at.right) / 2, (at.top + at.bottom) / 2}; }
};

// A page whose form file gives its size with these properties (and a Next button).
std::string SizedPage(const std::string& name, const std::string& sizes) {
  return "object " + name + ": TPoolTemplate\n  Caption = '" + name + "'\n" + sizes +
         "  object Title: TLabel\n    Left = 8\n    Top = 8\n    Caption = '" + name +
         "'\n  end\n"
         "  object Next: TButton\n    Left = 230\n    Top = 200\n    Width = 75\n    Height = 25\n"
         "    Caption = '&Next >'\n    Tag = 1\n  end\n"
         "end\n";
}

// The test runs at 96 pixels per inch, the forms' own density: sizes are taken as written.
TEST_F(DialogPages, TheOuterOrTheClientSizeOfTheFormIsTheWindowsAndAnotherSizeIsCentred) {
  Load("0", "ClientSized", SizedPage("ClientSized", "  ClientWidth = 497\n  ClientHeight = 360\n"));
  Load("1", "OuterSized", SizedPage("OuterSized", "  Width = 520\n  Height = 400\n"));
  // the outer page's size once more, written as the client size its frame leaves
  RECT outerClient;
  GetClientRect(DialogWindow("1"), &outerClient);
  Load("2", "SameAsOuter",
       SizedPage("SameAsOuter", "  ClientWidth = " + std::to_string(outerClient.right) +
                                    "\n  ClientHeight = " + std::to_string(outerClient.bottom) + "\n"));
  // both at once: the later of the pair wins in each direction
  Load("3", "Mixed", SizedPage("Mixed", "  Width = 300\n  ClientWidth = 450\n  ClientHeight = 250\n  Height = 330\n"));
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  const POINT middle{(work.left + work.right) / 2, (work.top + work.bottom) / 2};
  // shows a page (pictured when named), which the user then moves to `moveTo` (when given)
  std::string previous;
  auto show = [&](const std::string& key, const std::string& picture, POINT moveTo = POINT{-1, -1}) {
    if (!previous.empty()) DetachDialog(previous);
    previous = key;
    Shown shown;
    RunModal(key, [&](HWND page) {
      GetWindowRect(page, &shown.at);
      shown.outer = SIZE{shown.at.right - shown.at.left, shown.at.bottom - shown.at.top};
      RECT client;
      GetClientRect(page, &client);
      shown.client = SIZE{client.right, client.bottom};
      if (!picture.empty()) Picture(page, picture);
      if (moveTo.x >= 0) SetWindowPos(page, nullptr, moveTo.x, moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      Click(Control(key, "Next"));
    });
    return shown;
  };

  Shown first = show("0", "size-client-497x360", POINT{20, 30});
  EXPECT_EQ(first.client.cx, 497);
  EXPECT_EQ(first.client.cy, 360);
  EXPECT_NEAR(first.Centre().x, middle.x, 1);
  EXPECT_NEAR(first.Centre().y, middle.y, 1);
  // another size: centred, not where the user left the page before
  Shown second = show("1", "size-outer-520x400", POINT{40, 50});
  EXPECT_EQ(second.outer.cx, 520);
  EXPECT_EQ(second.outer.cy, 400);
  EXPECT_NEAR(second.Centre().x, middle.x, 1);
  EXPECT_NEAR(second.Centre().y, middle.y, 1);
  // the same outer size from a client size: where the user left the last page
  Shown same = show("2", "");
  EXPECT_EQ(same.outer.cx, 520);
  EXPECT_EQ(same.outer.cy, 400);
  EXPECT_EQ(same.at.left, 40);
  EXPECT_EQ(same.at.top, 50);
  Shown mixed = show("3", "size-mixed");
  EXPECT_EQ(mixed.client.cx, 450);
  EXPECT_EQ(mixed.outer.cy, 330);
  Shown again = show("0", "");
  EXPECT_NEAR(again.Centre().x, middle.x, 1);
  EXPECT_NEAR(again.Centre().y, middle.y, 1);
}

// The Finish page of dialogs/Finish.zdf, as far as the launch box goes.
std::string FinishPage() {
  return Page("Finish",
              "  object Launch: TRzCheckBox\n    Left = 20\n    Top = 150\n    Width = 300\n    Height = 17\n"
              "    Caption = '&Launch $TITLE$'\n    Checked = True\n    Hint = 'RUNAPPCHECKED'\n    Tag = 1\n"
              "  end\n");
}

class LaunchBox : public DialogPages {
 protected:
  void SetUp() override {
    DialogPages::SetUp();
    DefineVariable("TITLE", "Launched Tool", "test");
    DefineVariable("RUNAPP", "TRUE", "test");  // as the engine sets it
    trace_ = folder_ + "trace.log";
    mark_ = folder_ + "launched.txt";
    files_.push_back(trace_);
    files_.push_back(mark_);
    Engine().TraceLogPath = trace_;
    Load("0", "Finish", FinishPage());
  }
  // RUNAPP naming the test program, which writes its folder and arguments into the mark.
  std::string Program() const {
    return "\"" + test::WinePath(ZEL_BINARY_DIR "/tests/e2e/vornik_test_program.exe") + "\" args \"" + mark_ +
           "\" finished";
  }
  std::vector<std::string> RunAppLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : test::ReadUtf16Lines(trace_))
      if (line.find("<RunApp>") != std::string::npos) lines.push_back(line);
    return lines;
  }
  // Wine's desktop process offers the shell windows a moment after it starts.
  static bool WaitForDesktopShell() {
    ComApartment apartment;
    for (int i = 0; i < 200; ++i) {
      ComRef<IShellWindows> windows;
      if (SUCCEEDED(
              CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.putVoid())))
        return true;
      Sleep(50);
    }
    return false;
  }
  std::string WaitForMark() const {
    std::string mark;
    for (int i = 0; i < 300 && (!ReadFileBytes(mark_, mark) || mark.find("[finished]") == std::string::npos); ++i)
      Sleep(100);
    return mark;
  }
  std::string trace_, mark_;
};

TEST_F(LaunchBox, AppearsOnlyWhileRunAppNamesAProgram) {
  for (const char* value : {"TRUE", "", "false", "-1", "0", "  "}) {
    AssignVariable("RUNAPP", value, "test");
    bool visible = true;
    EXPECT_EQ(RunModal("0",
                       [&](HWND) {
                         visible = IsWindowVisible(Control("0", "Launch"));
                         Click(Control("0", "Next"));
                       }),
              6);
    EXPECT_FALSE(visible) << "RUNAPP '" << value << "'";
    DetachDialog("0");
  }
  EXPECT_TRUE(RunAppLines().empty());
  EXPECT_FALSE(VariableExists("RUNAPPCHECKED"));

  AssignVariable("RUNAPP", Program(), "test");
  ASSERT_TRUE(WaitForDesktopShell());
  bool visible = false, checked = false;
  RunModal("0", [&](HWND page) {
    visible = IsWindowVisible(Control("0", "Launch"));
    checked = SendMessageA(Control("0", "Launch"), BM_GETCHECK, 0, 0) == BST_CHECKED;
    Picture(page, "finish-launch-box");
    Click(Control("0", "Next"));
  });
  EXPECT_TRUE(visible);
  EXPECT_TRUE(checked);
  // Finish with the box checked: the program runs, in its own folder, with its arguments
  std::string mark = WaitForMark();
  EXPECT_NE(mark.find("cwd=" + test::WinePath(ZEL_BINARY_DIR "/tests/e2e")), std::string::npos) << mark;
  EXPECT_NE(mark.find("\n[finished]\n"), std::string::npos) << mark;
  EXPECT_EQ(GetVariable("RUNAPPCHECKED"), "TRUE");
  std::vector<std::string> lines = RunAppLines();
  ASSERT_EQ(lines.size(), 1u);
  // under Wine the setup is elevated, and Wine's desktop process is the shell that starts it
  EXPECT_EQ(lines[0], "    <RunApp>started by the desktop shell: " +
                          test::WinePath(ZEL_BINARY_DIR "/tests/e2e/vornik_test_program.exe") + " args \"" + mark_ +
                          "\" finished</RunApp>");
}

TEST_F(LaunchBox, UncheckedOrSilentNothingStarts) {
  AssignVariable("RUNAPP", Program(), "test");
  // the user takes the check away
  RunModal("0", [&](HWND) {
    Click(Control("0", "Launch"));
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(GetVariable("RUNAPPCHECKED"), "FALSE");
  DetachDialog("0");
  // the script's choice is the box's state the next time; Cancel starts nothing either
  bool checked = true;
  RunModal("0", [&](HWND page) {
    checked = SendMessageA(Control("0", "Launch"), BM_GETCHECK, 0, 0) == BST_CHECKED;
    Picture(page, "finish-launch-box-unchecked");
    Click(Control("0", "Launch"));
    PostMessageA(Control("0", "Cancel"), BM_CLICK, 0, 0);
    AnswerQuestion(IDYES);
  });
  EXPECT_FALSE(checked);
  DetachDialog("0");
  // a silent run shows no page and starts nothing
  Engine().Silent = true;
  AssignVariable("RUNAPPCHECKED", "TRUE", "test");
  PrepareDialog("0");
  std::string text;
  EXPECT_EQ(RunDialog("0", text, true), 6);
  Engine().Silent = false;
  EXPECT_TRUE(RunAppLines().empty());
  EXPECT_EQ(GetFileAttributesA(mark_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The second way of an elevated setup, for a desktop whose shell offers no automation object:
// the token of the shell window's process (Wine's desktop has none: a stand-in, this process's
// window, is the shell then).
TEST_F(LaunchBox, TheShellWindowsProcessTokenStartsAProgram) {
  HWND standIn = nullptr;
  if (!GetShellWindow()) {
    standIn = CreateWindowExA(0, "STATIC", "stand-in shell", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    using SetShellWindowFn = BOOL(WINAPI*)(HWND);  // not in the SDK headers
    auto setShellWindow = reinterpret_cast<SetShellWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SetShellWindow")));
    ASSERT_TRUE(standIn && setShellWindow && setShellWindow(standIn));
  }
  const std::string program = test::WinePath(ZEL_BINARY_DIR "/tests/e2e/vornik_test_program.exe");
  bool started = StartWithShellToken(program, "args \"" + mark_ + "\" finished", ExtractFilePath(program));
  // a document has no program that a token could start
  bool document = StartWithShellToken(mark_, "", folder_);
  if (standIn) DestroyWindow(standIn);
  EXPECT_TRUE(started);
  EXPECT_FALSE(document);
  EXPECT_NE(WaitForMark().find("\n[finished]\n"), std::string::npos);
}

// Static texts with Tag 4 to 6 (space required, free, free after) and the sizes behind them.
class SpaceFigures : public DialogPages {
 protected:
  void SetUp() override {
    DialogPages::SetUp();
    // as a built setup has them: the files of no component count for the setup's own
    Components().AddSizePair(kPredefinedComponent, 3000);
    Components().DefineComponent(kPredefinedComponent, true, "");
    DefineVariable("TARGETDIR", folder_ + "Product\\", "test");
  }
  static std::string Figures() {
    return "  object Needed: TStaticText\n    Left = 8\n    Top = 170\n    Width = 150\n    Height = 17\n"
           "    Tag = 4\n  end\n"
           "  object Free: TStaticText\n    Left = 160\n    Top = 170\n    Width = 150\n    Height = 17\n"
           "    Tag = 5\n  end\n";
  }
};

TEST_F(SpaceFigures, TheDestinationPageCountsTheFilesOfNoComponentAndFollowsTheFolder) {
  Load("0", "Destination",
       Page("Destination",
            "  object Edit1: TEdit\n    Left = 8\n    Top = 8\n    Width = 380\n    Height = 21\n"
            "    Tag = 2\n    Hint = 'TARGETDIR'\n  end\n" +
                Figures()));
  std::string needed, free, freeElsewhere, neededElsewhere;
  RunModal("0", [&](HWND page) {
    needed = Text(Control("0", "Needed"));
    free = Text(Control("0", "Free"));
    Picture(page, "destination-space");
    // a folder on no drive: nothing is free there, and the files still need their bytes
    SendMessageA(Control("0", "Edit1"), WM_SETTEXT, 0, LPARAM("Q:\\Nowhere\\"));
    freeElsewhere = Text(Control("0", "Free"));
    neededElsewhere = Text(Control("0", "Needed"));
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(needed, "3,000 bytes");
  EXPECT_NE(free, "");
  EXPECT_NE(free, "0 bytes");
  EXPECT_EQ(neededElsewhere, "3,000 bytes");
  EXPECT_EQ(freeElsewhere, "0 bytes");
  EXPECT_EQ(GetVariable("TARGETDIR"), "Q:\\Nowhere\\");
}

TEST_F(SpaceFigures, TheComponentsPageFollowsTheSelection) {
  Components().AddSizePair("Program", 2097152);
  Components().AddSizePair("Samples", 5000);
  Components().DefineComponent("Program", true, "The program");
  Components().DefineComponent("Samples", true, "Examples");
  Load("0", "Components",
       Page("Components",
            "  object TreeView1: TTreeView\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 150\n"
            "    Tag = 1\n  end\n" +
                Figures()));
  std::string both, without;
  RunModal("0", [&](HWND page) {
    HWND tree = Control("0", "TreeView1");
    both = Text(Control("0", "Needed"));
    // the user takes Samples out with the space bar
    TreeView_SelectItem(tree, TreeView_GetNextSibling(tree, TreeView_GetRoot(tree)));
    SendMessageA(tree, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(tree, WM_KEYUP, VK_SPACE, 0);
    for (int i = 0; i < 100 && Text(Control("0", "Needed")) == both; ++i) Sleep(20);
    without = Text(Control("0", "Needed"));
    Picture(page, "components-space");
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(both, FormatSize(3000 + 2097152 + 5000));
  EXPECT_EQ(without, FormatSize(3000 + 2097152));
  EXPECT_EQ(without, "2,050 KB");
}

}  // namespace
}  // namespace vornik
