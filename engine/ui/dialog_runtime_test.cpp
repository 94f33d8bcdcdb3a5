// The dialog runtime on a real display (Xvfb under Wine): dialogs written as text forms,
// compiled to form files, loaded, prepared and shown; a second thread acts on their windows
// through window messages while the runtime waits, as a user would.
#include "engine/ui/dialog_runtime.h"

#include <windows.h>
// (the common-control headers need the Windows header first)

#include <commctrl.h>
#include <gtest/gtest.h>
#include <richedit.h>

#include <atomic>
#include <functional>
#include <thread>

#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_test_fixture.h"
#include "engine/ui/main_window.h"
#include "engine/ui/wait_step.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

using namespace dialog_test;

// Each RunModal call shows dialog 0 while the callback acts on it from a second thread, and
// returns the code the run ended with. Next gives 6 and Back gives 7. A button with a nonzero Tag
// gives 8 and hands its own name back through the text argument.
TEST_F(DialogRuntime, TagActionsEndAModalRunWithTheirResults) {
  // Custom1 carries Tag 5 and Plain carries no Tag. Next, Back and Cancel are not among these
  // objects, yet they are found by name, so every page built by Page comes with them.
  Load("0", "Choice",
       Page("Choice",
            "  object Custom1: TButton\n    Left = 8\n    Top = 200\n    Width = 75\n    Height = 25\n"
            "    Caption = 'Other'\n    Tag = 5\n  end\n"
            "  object Plain: TButton\n    Left = 8\n    Top = 160\n    Width = 75\n    Height = 25\n"
            "    Caption = 'Plain'\n  end\n"));
  EXPECT_EQ(RunModal("0", [&](HWND) { Click(Control("0", "Next")); }), 6);
  EXPECT_EQ(RunModal("0", [&](HWND) { Click(Control("0", "Back")); }), 7);
  std::string text;
  // Tag 5 yields 8, not 5, so the result does not echo the Tag value; only the name of the button
  // comes back in text.
  EXPECT_EQ(RunModal(
                "0", [&](HWND) { Click(Control("0", "Custom1")); }, &text),
            8);
  EXPECT_EQ(text, "Custom1");
  // Tag 0 only runs the rules: the run goes on until Next
  EXPECT_EQ(RunModal("0",
                     [&](HWND) {
                       Click(Control("0", "Plain"));
                       // The pause lets the UI thread handle the Plain click before Next arrives,
                       // so the run is seen still open after Plain.
                       Sleep(50);
                       Click(Control("0", "Next"));
                     }),
            6);
}

// Cancel asks first. No leaves the flag FALSE and Cancel enabled; Yes ends the run with 2, sets
// VESK_IsCancelled to TRUE and disables Cancel.
TEST_F(DialogRuntime, CancelAsksAndOnlyYesCancels) {
  Load("0", "Cancelling", Page("Cancelling", ""));
  int result = RunModal("0", [&](HWND) {
    // The click is posted, not sent, because it opens a modal question on the UI thread; a sent
    // message would block this thread until that box closed, so AnswerQuestion could never reach
    // it.
    PostMessageA(Control("0", "Cancel"), BM_CLICK, 0, 0);
    AnswerQuestion(IDNO);
    // Gives the UI thread time to finish the No branch before the variable and the button state
    // are read.
    Sleep(100);
    EXPECT_EQ(GetVariable("VESK_IsCancelled"), "FALSE");
    EXPECT_TRUE(IsWindowEnabled(Control("0", "Cancel")));
    PostMessageA(Control("0", "Cancel"), BM_CLICK, 0, 0);
    AnswerQuestion(IDYES);
  });
  // The second Cancel, answered Yes, is what ends the run.
  EXPECT_EQ(result, 2);
  EXPECT_EQ(GetVariable("VESK_IsCancelled"), "TRUE");
  EXPECT_FALSE(IsWindowEnabled(Control("0", "Cancel")));
}

// Each damaged file is written to the support folder as a .dfm and must be refused with a
// runtime_error whose message names that file.
TEST_F(DialogRuntime, ADamagedOrMissingDialogFileIsRefusedWithItsName) {
  // A valid stream built from a minimal page; half of its bytes give a stream that is cut off
  // partway.
  std::string good = WriteFormStream(ReadFormText(Page("Good", "")));
  // The three damaged inputs: the first half of the valid stream, 64 bytes of 0xFF, and an empty
  // file.
  const std::pair<const char*, std::string> cases[] = {
      {"Truncated", good.substr(0, good.size() / 2)},
      {"Garbage", std::string(64, '\xFF')},
      {"Empty", ""},
  };
  for (const auto& c : cases) {
    WriteSupportFile(std::string(c.first) + ".dfm", c.second);
    try {
      // folder_ is the fixture's folder, where WriteSupportFile put the file.
      LoadDialog("0", folder_ + c.first + ".dfm");
      ADD_FAILURE() << c.first << " was loaded";
    } catch (const std::runtime_error& e) {
      // Throwing is not enough: the message must contain, for example, "Truncated.dfm".
      EXPECT_NE(std::string(e.what()).find(std::string(c.first) + ".dfm"), std::string::npos) << e.what();
    }
  }
  // A path to a file that does not exist also throws, here under key "1".
  EXPECT_THROW(LoadDialog("1", folder_ + "Missing.dfm"), std::runtime_error);
  // None of the failed loads leaves a window behind under key "0".
  EXPECT_EQ(DialogWindow("0"), nullptr);
  // a class the engine does not know is left out, its children with it
  Load("2", "Unknown",
       Page("Unknown",
            "  object Odd: TFancyWidget\n    object Inner: TButton\n      Tag = 1\n    end\n  end\n"
            "  object Known: TLabel\n    Caption = 'known'\n  end\n"));
  PrepareDialog("2");
  // Inner is a TButton, a class that is known, yet it is absent because its parent TFancyWidget
  // was dropped.
  EXPECT_EQ(DialogControlWindow("2", "Inner"), nullptr);
  EXPECT_NE(DialogControlWindow("2", "Known"), nullptr);
}

// In silent mode RunDialog returns 6 at once, clears the text and leaves the window hidden.
TEST_F(DialogRuntime, SilentRunShowsNothingAndAnswersNext) {
  Load("0", "Quiet", Page("Quiet", ""));
  // Silent is engine-wide state. The checks below are EXPECTs, which do not abort, so the reset at
  // the end always runs and later tests see it off.
  Engine().Silent = true;
  PrepareDialog("0");
  // Starts as "x" so that the clearing by the run can be seen.
  std::string text = "x";
  EXPECT_EQ(RunDialog("0", text, true), 6);
  EXPECT_EQ(text, "");
  EXPECT_FALSE(IsWindowVisible(DialogWindow("0")));
  Engine().Silent = false;
}

// $NAME$ placeholders are expanded from the current variables at each PrepareDialog, so a changed
// variable shows at the next preparation.
TEST_F(DialogRuntime, TextsAreExpandedFromTheirSourceAtEveryShowing) {
  DefineVariable("TITLE", "Acme Tool", "test");
  // The value holds doubled backslashes, and Edit1 shows single ones, so expansion turns each
  // doubled backslash into one. Edit1 has no text of its own; with Tag 2 it is filled from
  // TARGETDIR.
  DefineVariable("TARGETDIR", "C:\\\\Program Files\\\\Acme", "test");
  // EXTRA is empty, so the item '$EXTRA$' expands to nothing and is dropped: the list keeps 2 of
  // its 3 items, and index 1 is "last".
  DefineVariable("EXTRA", "", "test");
  Load("0", "Texts",
       Page("Texts",
            "  object Label1: TLabel\n    Left = 8\n    Top = 8\n    Caption = 'Installing $TITLE$'\n  end\n"
            "  object Edit1: TEdit\n    Left = 8\n    Top = 30\n    Width = 300\n    Height = 21\n    Tag = 2\n  end\n"
            "  object ListBox1: TListBox\n    Left = 8\n    Top = 60\n    Width = 200\n    Height = 80\n"
            "    Items.Strings = (\n      'first'\n      '$EXTRA$'\n      'last')\n  end\n"));
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  EXPECT_EQ(Text(Control("0", "Label1")), "Installing Acme Tool");
  EXPECT_EQ(Text(Control("0", "Edit1")), "C:\\Program Files\\Acme");
  // ASSERT stops the test here, so LB_GETTEXT below is never asked for an index the list lacks.
  ASSERT_EQ(SendMessageA(Control("0", "ListBox1"), LB_GETCOUNT, 0, 0), 2);
  char item[64];
  SendMessageA(Control("0", "ListBox1"), LB_GETTEXT, 1, LPARAM(item));
  EXPECT_STREQ(item, "last");
  // the caption carries the product suffix once
  EXPECT_EQ(Text(DialogWindow("0")), "Texts - Vornik Wizard");

  // The dialog is detached and prepared again, so the new TITLE is expanded into the label.
  DetachDialog("0");
  AssignVariable("TITLE", "Other Tool", "test");
  // Lowercase "true" also drops the suffix, so the check ignores letter case.
  DefineVariable("VESKLOGO", "true", "test");
  PrepareDialog("0");
  RunDialog("0", text, false);
  EXPECT_EQ(Text(Control("0", "Label1")), "Installing Other Tool");
  EXPECT_EQ(Text(DialogWindow("0")), "Texts");
  DetachDialog("0");
  // only TRUE removes it, as from the engine's message boxes (not "-1", which ToBool takes)
  for (const char* other : {"", "-1", "yes"}) {
    AssignVariable("VESKLOGO", other, "test");
    PrepareDialog("0");
    EXPECT_EQ(Text(DialogWindow("0")), "Texts - Vornik Wizard") << other;
  }
  // Hides the dialog that the last RunDialog showed.
  HideShownDialog();
  EXPECT_FALSE(IsWindowVisible(DialogWindow("0")));
}

// The first dialog is centred in the work area. The next one of the same size opens where the user
// moved the last one, and one of another size is centred again.
TEST_F(DialogRuntime, ADialogOfTheSameSizeStaysWhereTheUserLeftTheLastOne) {
  Load("0", "One", Page("One", ""));
  Load("1", "Two", Page("Two", ""));
  Load("2", "Wide", Page("Wide", "", 500, 240));
  RECT first, second, wide, work;
  // Centring is measured against the work area, not the whole screen.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  RunModal("0", [&](HWND dialog) {
    GetWindowRect(dialog, &first);
    SetWindowPos(dialog, nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);  // the user moves it
    Click(Control("0", "Next"));
  });
  // Compares horizontal centres: for example a work area from 0 to 1024 has its centre at 512.
  EXPECT_EQ((first.left + first.right) / 2, (work.left + work.right) / 2);
  DetachDialog("0");
  RunModal("1", [&](HWND dialog) {
    GetWindowRect(dialog, &second);
    Click(Control("1", "Next"));
  });
  // Two has the same default size as One, so it opens at the 20,30 the user left One at.
  EXPECT_EQ(second.left, 20);
  EXPECT_EQ(second.top, 30);
  DetachDialog("1");
  RunModal("2", [&](HWND dialog) {
    GetWindowRect(dialog, &wide);
    Click(Control("2", "Next"));
  });
  // Wide is 500 by 240, so it does not take the remembered place and is centred; a tolerance of 1
  // covers halving an odd width.
  EXPECT_NEAR((wide.left + wide.right) / 2, (work.left + work.right) / 2, 1);
  // the page shown before is hidden once the new one is on screen
  EXPECT_FALSE(IsWindowVisible(DialogWindow("1")));
}

// Controls bound by their Hint store into those variables when Next ends the run, and the rules
// are evaluated again as the controls change.
TEST_F(DialogRuntime, ControlsStoreIntoTheirVariablesAndRulesFollow) {
  Load("0", "Options",
       Page("Options",
            "  object CheckBox1: TRzCheckBox\n    Left = 8\n    Top = 8\n    Width = 150\n    Height = 17\n"
            "    Caption = 'Desktop icon'\n    Hint = 'DESKTOPICON'\n  end\n"
            "  object RadioButton1: TRzRadioButton\n    Left = 8\n    Top = 30\n    Width = 150\n    Height = 17\n"
            "    Caption = 'Accept'\n    Hint = 'ACCEPT'\n  end\n"
            "  object RadioButton2: TRzRadioButton\n    Left = 8\n    Top = 50\n    Width = 150\n    Height = 17\n"
            "    Caption = 'Decline'\n    Hint = 'DECLINE'\n    Checked = True\n  end\n"
            "  object Edit1: TEdit\n    Left = 8\n    Top = 80\n    Width = 200\n    Height = 21\n"
            "    Hint = 'TARGETDIR'\n  end\n"
            "  object Edit2: TEdit\n    Left = 8\n    Top = 110\n    Width = 200\n    Height = 21\n"
            "    Hint = 'TARGETDIR'\n    Tag = 100\n  end\n"
            "  object CheckListBox1: TCheckListBox\n    Left = 220\n    Top = 8\n    Width = 150\n    Height = 80\n"
            "    Hint = 'PICKED'\n    Items.Strings = (\n      'A'\n      'B'\n      'C')\n  end\n",
            400, 240),
       "IF (RadioButton1.Checked = True)  THEN  Next.Enabled := True;\n"
       "IF (RadioButton1.Checked = False)  THEN  Next.Enabled := False;\n");
  // Values before the run: DECLINE TRUE matches RadioButton2's Checked, and ACCEPT FALSE makes the
  // second rule disable Next.
  DefineVariable("DESKTOPICON", "FALSE", "test");
  DefineVariable("ACCEPT", "FALSE", "test");
  DefineVariable("DECLINE", "TRUE", "test");
  DefineVariable("TARGETDIR", "C:\\Acme", "test");
  int result = RunModal("0", [&](HWND) {
    EXPECT_FALSE(IsWindowEnabled(Control("0", "Next")));  // the rule after preparation
    Click(Control("0", "CheckBox1"));
    // Checking RadioButton1 also unchecks RadioButton2 in the group, which shows as DECLINE FALSE
    // after the run.
    Click(Control("0", "RadioButton1"));
    EXPECT_TRUE(IsWindowEnabled(Control("0", "Next")));
    // Edit1 and Edit2 share the TARGETDIR hint; Edit2 carries Tag 100.
    SendMessageA(Control("0", "Edit1"), WM_SETTEXT, 0, LPARAM("D:\\Tools"));
    EXPECT_EQ(Text(Control("0", "Edit2")), "D:\\Tools");  // the live control follows
    // The check list box answers list-view messages, so the ListView macros set its check boxes.
    HWND list = Control("0", "CheckListBox1");
    ListView_SetCheckState(list, 0, TRUE);
    ListView_SetCheckState(list, 1, TRUE);
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(result, 6);
  EXPECT_EQ(GetVariable("DESKTOPICON"), "TRUE");
  EXPECT_EQ(GetVariable("ACCEPT"), "TRUE");
  EXPECT_EQ(GetVariable("DECLINE"), "FALSE");
  EXPECT_EQ(GetVariable("TARGETDIR"), "D:\\Tools");
  // Checked items are joined, each followed by $NEWLINE$; C was left unchecked and is absent.
  EXPECT_EQ(GetVariable("PICKED"), "A$NEWLINE$B$NEWLINE$");
}

// A Memo with Tag 2 shows license.txt from the support folder, and the accept button is enabled
// only once the memo has been scrolled to its end.
TEST_F(DialogRuntime, TheLicenceMustBeScrolledToItsEndBeforeItCanBeAccepted) {
  std::string longText;
  // 200 lines are far more than a 120-pixel memo shows, so the end starts out of sight.
  for (int i = 1; i <= 200; ++i) longText += "Licence line " + std::to_string(i) + "\r\n";
  WriteSupportFile("license.txt", longText);
  const std::string form = Page("Licence",
                                "  object Memo1: TMemo\n    Left = 8\n    Top = 8\n    Width = 380\n    Height = 120\n"
                                "    Tag = 2\n    ScrollBars = ssVertical\n  end\n"
                                "  object RadioButton1: TRzRadioButton\n    Left = 8\n    Top = 140\n    Width = 150\n"
                                "    Height = 17\n    Caption = 'I accept'\n    Enabled = False\n  end\n");
  // The condition on Memo1.MaxLength turns true after scrolling to the end, and also when the text
  // fits, as the checks below show.
  const std::string rules = "IF (Memo1.MaxLength = 2147483647)  THEN  RadioButton1.Enabled := True;\n";
  Load("0", "Licence", form, rules);
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  EXPECT_EQ(Text(Control("0", "Memo1")).substr(0, 14), "Licence line 1");
  EXPECT_FALSE(IsWindowEnabled(Control("0", "RadioButton1")));
  // Sent, so the rules have run by the time the next line reads the button's state.
  SendMessageA(Control("0", "Memo1"), WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_TRUE(IsWindowEnabled(Control("0", "RadioButton1")));
  HideShownDialog();

  // a licence that fits needs no scrolling
  WriteSupportFile("license.txt", "Short licence.\r\n");
  // A fresh key loads the same form and rules. Preparing alone, with no run and no scrolling,
  // already enables the button.
  Load("1", "Licence", form, rules);
  PrepareDialog("1");
  EXPECT_TRUE(IsWindowEnabled(Control("1", "RadioButton1")));
}

// A Tag 1 viewer shows index.htm and a Tag 1 memo shows the readme. Until those files exist, each
// shows a text saying what to add.
TEST_F(DialogRuntime, PagesAndReadmesComeFromTheSupportFolderOrSayWhatIsMissing) {
  const std::string form = Page("Pages",
                                "  object Viewer: THTMLViewer\n    Left = 8\n    Top = 8\n    Width = 380\n"
                                "    Height = 80\n    Tag = 1\n  end\n"
                                "  object Readme: TMemo\n    Left = 8\n    Top = 100\n    Width = 380\n"
                                "    Height = 80\n    Tag = 1\n  end\n");
  Load("0", "Pages", form);
  PrepareDialog("0");
  EXPECT_EQ(Text(Control("0", "Viewer")),
            "Add an index.htm file to your project to display it here, along with any other additional "
            "support/linked files.");
  EXPECT_EQ(Text(Control("0", "Readme")),
            "Add a readme..txt or readme.txt file to your project as a support file/creative to display it here.");
  // Preparing again reads the new files. The HTML is reduced to plain text: tags are dropped,
  // &amp; is decoded, and paragraphs are split by CR LF.
  WriteSupportFile("index.htm",
                   "<html><head><title>T</title></head><body><p>Hello <b>World</b> &amp; all</p>"
                   "<p>Second</p></body></html>");
  WriteSupportFile("readme.txt", "Read me\r\nfirst");
  PrepareDialog("0");
  EXPECT_EQ(Text(Control("0", "Viewer")), "Hello World & all\r\nSecond");
  EXPECT_EQ(Text(Control("0", "Readme")), "Read me\r\nfirst");
}

// index.htm refreshes to second%2Ehtm, which is reached as second.htm. Its own refresh names
// missing.htm, which does not exist, so the viewer stays on the second page.
TEST_F(DialogRuntime, APageFollowsItsMetaRefreshToAFileThatIsThere) {
  WriteSupportFile("index.htm",
                   "<html><head><meta http-equiv=\"refresh\" content=\"1; url=second%2Ehtm\"></head>"
                   "<body>First</body></html>");
  WriteSupportFile("second.htm",
                   "<html><head><title>Second page</title>"
                   "<meta http-equiv=\"refresh\" content=\"0; url=missing.htm\"></head>"
                   "<body>Second</body></html>");
  Load("0", "Pages",
       Page("Pages",
            "  object Viewer: THTMLViewer\n    Left = 8\n    Top = 8\n    Width = 380\n    Height = 80\n"
            "    Tag = 1\n  end\n"));
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  EXPECT_EQ(Text(Control("0", "Viewer")), "First");
  // There is no RunModal here, so this thread pumps its own messages for the delayed refresh to
  // fire; it waits at most 300 rounds of 10 ms.
  for (int i = 0; i < 300 && Text(Control("0", "Viewer")) != "Second"; ++i) {
    PumpMessages();
    Sleep(10);
  }
  EXPECT_EQ(Text(Control("0", "Viewer")), "Second");
  // The title of the page shown becomes the dialog's caption.
  EXPECT_EQ(Text(DialogWindow("0")), "Second page");
  HideShownDialog();
}

// With glass enabled but no composition, a separator line is drawn at GlassTop, and the area above
// it drags the window.
TEST_F(DialogRuntime, GlassWithoutCompositionLeavesASeparatorBelowItsTopMargin) {
  Load("0", "Glass",
       "object Glass: TPoolTemplate\n  Caption = 'Glass'\n  ClientWidth = 300\n  ClientHeight = 200\n"
       "  Color = clWhite\n  object Glass1: TVistaGlass\n    GlassEnabled = True\n    GlassTop = 40\n  end\nend\n");
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  PumpMessages();
  HWND dialog = DialogWindow("0");
  UpdateWindow(dialog);
  HDC dc = GetDC(dialog);
  HDC screen = GetDC(nullptr);
  // GlassTop is in 96-dpi units, so MulDiv scales it to screen pixels: at 120 dpi, 40 becomes 50.
  int ppi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  COLORREF line = GetPixel(dc, 20, MulDiv(40, ppi, 96));
  // The pixel 10 rows lower must differ, so what is drawn is a line, not a band that fills the
  // area.
  COLORREF below = GetPixel(dc, 20, MulDiv(40, ppi, 96) + 10);
  ReleaseDC(dialog, dc);
  // Wine composes no windows: the separator of a themed or of a classic desktop
  EXPECT_TRUE(line == RGB(223, 223, 223) || line == RGB(169, 191, 214)) << std::hex << line;
  EXPECT_NE(below, line);
  // the window is dragged by its glass, not by the rest of its client area
  POINT glass{20, 10}, inside{20, MulDiv(100, ppi, 96)};
  ClientToScreen(dialog, &glass);
  ClientToScreen(dialog, &inside);
  EXPECT_EQ(SendMessageA(dialog, WM_NCHITTEST, 0, MAKELPARAM(glass.x, glass.y)), HTCAPTION);
  EXPECT_EQ(SendMessageA(dialog, WM_NCHITTEST, 0, MAKELPARAM(inside.x, inside.y)), HTCLIENT);
  HideShownDialog();
}

// A click on a link to a local file loads that file into the same viewer.
TEST_F(DialogRuntime, AClickOnALocalLinkTakesTheViewerToThatPage) {
  WriteSupportFile("index.htm",
                   "<html><body><p>Start</p><p>Go <a href=\"second.htm\">to the next page</a></p>"
                   "</body></html>");
  WriteSupportFile("second.htm", "<html><body>Second</body></html>");
  Load("0", "Links",
       Page("Links",
            "  object Viewer: THTMLViewer\n    Left = 8\n    Top = 8\n    Width = 380\n    Height = 80\n"
            "    Tag = 1\n  end\n"));
  RunModal("0", [&](HWND) {
    HWND viewer = Control("0", "Viewer");
    EXPECT_EQ(Text(viewer), "Start\r\nGo to the next page");
    POINTL at{};
    // The rich-edit form of EM_POSFROMCHAR takes a POINTL pointer in wParam and returns the
    // top-left of the character.
    SendMessageA(viewer, EM_POSFROMCHAR, WPARAM(&at), 12);  // within "to the next page"
    // The offset of 2 and 4 puts the click inside the glyph rather than on its corner.
    LPARAM point = MAKELPARAM(at.x + 2, at.y + 4);
    SendMessageA(viewer, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageA(viewer, WM_LBUTTONUP, 0, point);
    // The load is handled on the UI thread; this thread only waits, for at most 1 second.
    for (int i = 0; i < 100 && Text(viewer) != "Second"; ++i) Sleep(10);
    EXPECT_EQ(Text(viewer), "Second");
    Click(Control("0", "Next"));
  });
}

// The dialog ignores both close requests, greys Close in its system menu, adds an About item, and
// has its own taskbar button.
TEST_F(DialogRuntime, TheWindowRefusesToCloseAndCarriesAnAboutItem) {
  Load("0", "Window", Page("Window", ""));
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  HWND dialog = DialogWindow("0");
  EXPECT_EQ(CurrentDialogWindow(), dialog);
  // The close message and the system close command are both tried; neither may destroy or hide the
  // window.
  SendMessageA(dialog, WM_CLOSE, 0, 0);
  SendMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowVisible(dialog));
  HMENU menu = GetSystemMenu(dialog, FALSE);
  char item[64] = "";
  // The About item is looked up by its command id, 1025.
  GetMenuStringA(menu, 1025, item, sizeof item, MF_BYCOMMAND);
  EXPECT_STREQ(item, "About Vornik Wizard...");
  EXPECT_TRUE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED);
  // the taskbar button: a window of its own
  EXPECT_TRUE(GetWindowLongA(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  HideShownDialog();
  EXPECT_FALSE(IsWindowVisible(dialog));
  // Hiding the shown dialog also clears the current dialog.
  EXPECT_EQ(CurrentDialogWindow(), nullptr);
}

// While in the tray, a run keeps the new dialog hidden and records it as pending; RestoreFromTray
// shows it and clears both states.
TEST_F(DialogRuntime, ADialogRunWhileInTheTrayWaitsThereUntilRestored) {
  Load("0", "First", Page("First", ""));
  Load("1", "Second", Page("Second", ""));
  std::string text;
  PrepareDialog("0");
  RunDialog("0", text, false);
  // MinimisedToTray returns a reference that is set directly.
  MinimisedToTray() = true;
  PrepareDialog("1");
  RunDialog("1", text, false);
  // Dialog 0 is hidden as well, since the new page takes its place.
  EXPECT_FALSE(IsWindowVisible(DialogWindow("0")));
  EXPECT_FALSE(IsWindowVisible(DialogWindow("1")));
  EXPECT_EQ(PendingDialog(), DialogWindow("1"));
  EXPECT_EQ(CurrentDialogWindow(), DialogWindow("1"));
  RestoreFromTray();
  EXPECT_TRUE(IsWindowVisible(DialogWindow("1")));
  EXPECT_FALSE(MinimisedToTray());
  EXPECT_EQ(PendingDialog(), nullptr);
}

// Each change runs the rules once, top to bottom. A full edit moves the focus to the next control
// in the tab order.
TEST_F(DialogRuntime, RulesRunOnceInFileOrderAndAFullEditMovesTheFocusOn) {
  Load("0", "Order",
       Page("Order",
            "  object Code1: TEdit\n    Left = 8\n    Top = 8\n    Width = 60\n    Height = 21\n    MaxLength = 4\n"
            "    Hint = 'CODE1'\n    TabOrder = 0\n  end\n"
            "  object Code2: TEdit\n    Left = 80\n    Top = 8\n    Width = 60\n    Height = 21\n    TabOrder = 1\n"
            "  end\n"
            "  object Box: TRzCheckBox\n    Left = 8\n    Top = 40\n    Width = 150\n    Height = 17\n"
            "    Caption = 'box'\n  end\n"
            "  object Marker: TLabel\n    Left = 8\n    Top = 70\n    Caption = 'before'\n  end\n"),
       // the second rule makes the first one true, which shows only at the next evaluation
       "IF (Box.Checked = True)  THEN  Marker.Caption := Code1.Text;\n"
       "IF (Code1.Text = 1234)  THEN  Box.Checked := True;\n");
  // Taken here because the callback runs on another thread and needs the UI thread's id to read
  // its focus.
  DWORD ui = GetCurrentThreadId();
  HWND focus = nullptr;
  int result = RunModal("0", [&](HWND) {
    // Four characters fill MaxLength 4, which both moves the focus and makes the second rule check
    // Box.
    SendMessageA(Control("0", "Code1"), WM_SETTEXT, 0, LPARAM("1234"));
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(ui, &info);
    focus = info.hwndFocus;
    // Rule 1 ran before rule 2 checked Box, and nothing runs the rules again, so Marker keeps
    // "before".
    EXPECT_EQ(Text(Control("0", "Marker")), "before");
    EXPECT_EQ(SendMessageA(Control("0", "Box"), BM_GETCHECK, 0, 0), BST_CHECKED);
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(result, 6);
  EXPECT_EQ(GetVariable("CODE1"), "1234");
  EXPECT_EQ(focus, Control("0", "Code2"));
}

// RefreshDialogProgress updates the shown dialog's status text, its placeholders and its progress
// bars, and returns that dialog's window, or nullptr when none is shown.
TEST_F(DialogRuntime, TheShownDialogFollowsTheProgress) {
  DefineVariable("STEP", "first", "test");
  DefineVariable("PART", "30", "test");
  Load("0", "Busy",
       Page("Busy",
            "  object Status: TStaticText\n    Left = 8\n    Top = 8\n    Width = 300\n    Height = 17\n"
            "    Tag = 1\n  end\n"
            "  object Step: TLabel\n    Left = 8\n    Top = 30\n    Caption = 'Step: $STEP$'\n  end\n"
            "  object Bar: TProgressBar\n    Left = 8\n    Top = 60\n    Width = 300\n    Height = 16\n"
            "    Tag = 1\n  end\n"
            "  object Part: TProgressBar\n    Left = 8\n    Top = 90\n    Width = 300\n    Height = 16\n"
            "    Tag = 100\n    Hint = 'PART'\n  end\n"));
  EXPECT_EQ(RefreshDialogProgress("Copying", 0, 100, 40), nullptr);  // nothing shown yet
  PrepareDialog("0");
  std::string text;
  RunDialog("0", text, false);
  AssignVariable("STEP", "second", "test");
  // Returns the shown window and expands $STEP$ again with its new value.
  EXPECT_EQ(RefreshDialogProgress("Copying", 0, 100, 40), DialogWindow("0"));
  EXPECT_EQ(Text(Control("0", "Status")), "Copying");
  EXPECT_EQ(Text(Control("0", "Step")), "Step: second");
  EXPECT_EQ(SendMessageA(Control("0", "Bar"), PBM_GETPOS, 0, 0), 40);
  // Part, with Tag 100 and Hint PART, shows the variable's 30, not the 40 that was passed.
  EXPECT_EQ(SendMessageA(Control("0", "Part"), PBM_GETPOS, 0, 0), 30);
  // totals beyond 32 bits are shown in units of 1024
  RefreshDialogProgress("Big", 0, int64_t(6) << 30, int64_t(3) << 30);
  EXPECT_EQ(SendMessageA(Control("0", "Bar"), PBM_GETRANGE, FALSE, 0), (int64_t(6) << 30) / 1024);
  EXPECT_EQ(SendMessageA(Control("0", "Bar"), PBM_GETPOS, 0, 0), (int64_t(3) << 30) / 1024);
  // A PART value that is not a number puts Part at 100 here.
  AssignVariable("PART", "many", "test");
  RefreshDialogProgress("Big", 0, 100, 1);
  EXPECT_EQ(SendMessageA(Control("0", "Part"), PBM_GETPOS, 0, 0), 100);
  // the engine's progress reports reach the dialog through the main window
  ReportProgress("Through the main window", false, 0, 100, 70);
  EXPECT_EQ(Text(Control("0", "Status")), "Through the main window");
  EXPECT_EQ(SendMessageA(Control("0", "Bar"), PBM_GETPOS, 0, 0), 70);
  HideShownDialog();
  // Once hidden, nothing is shown, so nothing is refreshed.
  EXPECT_EQ(RefreshDialogProgress("Copying", 0, 100, 40), nullptr);
}

// A tree bound to the components shows their checks and descriptions, and checking a node in it
// changes which components are selected.
TEST_F(DialogRuntime, TheComponentTreeChangesComponentStates) {
  // The second argument sets the starting check state, as the checks below show; a backslash nests
  // Help under Program.
  Components().DefineComponent("Program", true, "The program");
  Components().DefineComponent("Program\\Help", true, "Help files");
  Components().DefineComponent("Samples", false, "Examples");
  Load("0", "Parts",
       Page("Parts",
            "  object TreeView1: TTreeView\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 150\n"
            "    Tag = 1\n    Hint = 'NODE'\n  end\n"
            "  object StaticText1: TStaticText\n    Left = 220\n    Top = 8\n    Width = 170\n    Height = 40\n"
            "    Tag = 2\n  end\n"));
  int result = RunModal("0", [&](HWND) {
    HWND tree = Control("0", "TreeView1");
    HTREEITEM program = TreeView_GetRoot(tree);
    HTREEITEM help = TreeView_GetChild(tree, program);
    HTREEITEM samples = TreeView_GetNextSibling(tree, program);
    EXPECT_EQ(TreeView_GetCheckState(tree, help), 1);
    EXPECT_EQ(TreeView_GetCheckState(tree, samples), 0);
    // Selecting a node shows that component's description in the Tag 2 text.
    TreeView_SelectItem(tree, help);
    Sleep(50);
    EXPECT_EQ(Text(Control("0", "StaticText1")), "Help files");
    // the user picks Samples and presses the space bar on it
    TreeView_SelectItem(tree, samples);
    // The space bar toggles the check of the selected node; the messages are sent, so they are
    // handled before the pause.
    SendMessageA(tree, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(tree, WM_KEYUP, VK_SPACE, 0);
    Sleep(100);
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(result, 6);
  // NODE holds the node selected last.
  EXPECT_EQ(GetVariable("NODE"), "Samples");
  EXPECT_TRUE(Components().Selected("Samples"));
  // Help was not touched and keeps its starting selection.
  EXPECT_TRUE(Components().Selected("Program\\Help"));
}

TEST_F(DialogRuntime, TheComponentPopupReachesTheTree) {
  Components().DefineComponent("Program", true, "The program");
  Components().DefineComponent("Program\\Help", true, "Help files");
  Components().DefineComponent("Samples", true, "Examples");
  Load("0", "Parts",
       Page("Parts",
            "  object TreeView1: TTreeView\n    Left = 8\n    Top = 8\n    Width = 200\n    Height = 150\n"
            "    Tag = 1\n  end\n"));
  int help = -1;
  RunModal("0", [&](HWND) {
    HWND tree = Control("0", "TreeView1");
    TreeView_SelectItem(tree, TreeView_GetRoot(tree));
    // the context-menu key opens the popup; its last item makes the component and the ones
    // below it unavailable
    PostMessageA(tree, WM_KEYUP, VK_APPS, 0);
    HWND menu = nullptr;
    for (int i = 0; i < 300 && !(menu && IsWindowVisible(menu)); ++i) {
      // #32768 is the system class of popup menus; the test waits up to 3 seconds for one to show.
      menu = FindWindowA("#32768", nullptr);
      Sleep(10);
    }
    ASSERT_NE(menu, nullptr);
    // Three downs and Return choose the last item; the keys are posted to the menu window with
    // short gaps.
    for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}) {
      PostMessageA(menu, WM_KEYDOWN, key, 0);
      Sleep(30);
    }
    // Waits for the menu to close, then gives the command a moment to reach the tree.
    for (int i = 0; i < 300 && IsWindowVisible(menu); ++i) Sleep(10);
    Sleep(50);
    help = TreeView_GetCheckState(tree, TreeView_GetChild(tree, TreeView_GetRoot(tree)));
    Click(Control("0", "Next"));
  });
  // Program and the component below it both lose their selection; Samples is unaffected.
  EXPECT_FALSE(Components().Selected("Program"));
  EXPECT_FALSE(Components().Selected("Program\\Help"));
  EXPECT_TRUE(Components().Selected("Samples"));
  EXPECT_EQ(help, 0);
}

// A Tag 1 check list is filled with the components in the order they were defined, and its checks
// become their selections.
TEST_F(DialogRuntime, AComponentCheckListSelectsComponents) {
  Components().DefineComponent("Tools", false, "");
  Components().DefineComponent("Docs", true, "");
  Load("0", "List",
       Page("List",
            "  object CheckListBox1: TCheckListBox\n    Left = 8\n    Top = 8\n    Width = 200\n"
            "    Height = 100\n    Tag = 1\n  end\n"));
  RunModal("0", [&](HWND) {
    HWND list = Control("0", "CheckListBox1");
    EXPECT_EQ(ListView_GetItemCount(list), 2);
    // Row 0 is Tools, defined as unselected.
    EXPECT_FALSE(ListView_GetCheckState(list, 0));
    ListView_SetCheckState(list, 0, TRUE);
    ListView_SetCheckState(list, 1, FALSE);
    Click(Control("0", "Next"));
  });
  EXPECT_TRUE(Components().Selected("Tools"));
  EXPECT_FALSE(Components().Selected("Docs"));
}

// Choosing a folder keeps the part of TARGETDIR below base, none of which exists on disk, and puts
// it under the chosen folder.
TEST_F(DialogRuntime, ChoosingAFolderComposesTheTargetWithItsTail) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  // The process id keeps the folder unique to this run.
  std::string base = std::string(temp) + "zelcompose" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(base.c_str(), nullptr);
  CreateDirectoryA((base + "\\Apps").c_str(), nullptr);
  DefineVariable("TARGETDIR", base + "\\Missing\\Acme\\Tool", "test");
  Load("0", "Folder",
       Page("Folder",
            "  object Edit1: TEdit\n    Left = 8\n    Top = 8\n    Width = 380\n    Height = 21\n"
            "    Tag = 2\n    Hint = 'TARGETDIR'\n  end\n"
            "  object DirectoryListBox1: TDirectoryListBox\n    Left = 8\n    Top = 40\n    Width = 200\n"
            "    Height = 120\n    Tag = 1\n  end\n"));
  RunModal("0", [&](HWND) {
    HWND list = Control("0", "DirectoryListBox1");
    // Apps is listed, so the list shows the folders inside base, the existing part of TARGETDIR.
    int apps = int(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Apps")));
    EXPECT_GE(apps, 0);
    SendMessageA(list, LB_SETCURSEL, apps, 0);
    // LB_SETCURSEL sends no notification, so LBN_SELCHANGE is sent to the parent by hand.
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(0, LBN_SELCHANGE), LPARAM(list));
    Click(Control("0", "Next"));
  });
  EXPECT_EQ(GetVariable("TARGETDIR"), base + "\\Apps\\Missing\\Acme\\Tool");
  // Only empty folders were made, so they can be removed directly.
  RemoveDirectoryA((base + "\\Apps").c_str());
  RemoveDirectoryA(base.c_str());
}

}  // namespace
}  // namespace vornik
