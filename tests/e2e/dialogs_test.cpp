// The dialogs of a built setup are loaded at start-up from its support archive: the default
// pages zelbuild adds, and a clear stop for a dialog the setup does not carry; the setup's own
// pages, sized by their outer or their client size, shown at that size and placed.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/setup_builder.h"
#include "tests/support/wizard_user.h"

namespace vornik {
namespace {

TEST(SetupDialogs, TheDefaultPagesTheScriptShowsAreLoadedAtStartUp) {
  auto setup = test::TestSetup::FromScript(
      "defaults",
      "@title Dialogs\nDisplay Dialog: Welcome\nDisplay Dialog: Licence\nDisplay Dialog: welcome\n"
      "Terminate with Exit Code: 5\n");
  EXPECT_EQ(setup->Run("/s").exitCode, 5u);
  TextList trace = setup->Trace();
  auto dialogs = std::find(trace.begin(), trace.end(), "    <Dialogs>");
  ASSERT_NE(dialogs, trace.end());
  ASSERT_NE(dialogs + 1, trace.end());
  EXPECT_EQ(dialogs[1], "    </Dialogs>");
}

TEST(SetupDialogs, ADialogTheSetupDoesNotCarryStopsTheStartWithItsName) {
  auto setup = test::TestSetup::FromScript("missing",
                                           "@title Dialogs\nDisplay Dialog: NoSuchPage\n"
                                           "Terminate with Exit Code: 5\n");
  test::AnsweredBox box = test::AnswerMessageBox(setup->Start(""));
  EXPECT_NE(box.text.find("NoSuchPage.dfm"), std::string::npos) << box.text;
  EXPECT_EQ(box.exitCode, 11u);
}

// A page of the setup's own, its size given by these properties, with a Next button.
std::string SizedPage(const std::string& name, const std::string& sizes) {
  return "object " + name + ": TPoolTemplate\n  Caption = '" + name + "'\n" + sizes +
         "  object Title: TLabel\n    Left = 8\n    Top = 8\n    Caption = 'Page " + name +
         "'\n  end\n"
         "  object Next: TButton\n    Left = 230\n    Top = 200\n    Width = 75\n    Height = 25\n"
         "    Caption = '&Next >'\n    Tag = 1\n  end\n"
         "end\n";
}

class SizedPages : public ::testing::Test, public test::WizardUser {
 protected:
  void TearDown() override {
    if (process_) {
      if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 999);
      CloseHandle(process_);
    }
  }
  // The page with the title: where it is, and its client size; moved by the user to `moveTo`
  // (when given) before Next.
  RECT Pass(const std::string& title, SIZE* client, POINT moveTo = POINT{-1, -1}) {
    RECT at{};
    HWND page = WaitForPage("Page " + title);
    EXPECT_NE(page, nullptr) << title;
    if (!page) return at;
    GetWindowRect(page, &at);
    RECT inside;
    GetClientRect(page, &inside);
    *client = SIZE{inside.right, inside.bottom};
    if (moveTo.x >= 0) SetWindowPos(page, nullptr, moveTo.x, moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    EXPECT_TRUE(Next(page)) << title;
    return at;
  }
};

TEST_F(SizedPages, EachPageHasTheSizeItsFormGivesAndAnotherSizeIsCentred) {
  auto setup = test::TestSetup::FromScript(
      "sizes",
      "@title Sizes\nWizard Loop\n  Display Dialog: Outer PAGE TRUE\n  Display Dialog: Client PAGE TRUE\n"
      "  Display Dialog: Again PAGE TRUE\nEnd\nTerminate with Exit Code: 100\n",
      {},
      {{"Outer.zdf", SizedPage("Outer", "  Width = 520\n  Height = 400\n")},
       {"Client.zdf", SizedPage("Client", "  ClientWidth = 497\n  ClientHeight = 360\n")},
       {"Again.zdf", SizedPage("Again", "  ClientHeight = 360\n  ClientWidth = 497\n")}});
  process_ = setup->Start("");
  ASSERT_NE(process_, nullptr);
  RECT work;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
  auto centred = [&](const RECT& r) {
    return std::abs((r.left + r.right) - (work.left + work.right)) <= 2 &&
           std::abs((r.top + r.bottom) - (work.top + work.bottom)) <= 2;
  };
  SIZE client{};
  RECT outer = Pass("Outer", &client, POINT{30, 40});
  EXPECT_EQ(outer.right - outer.left, 520);
  EXPECT_EQ(outer.bottom - outer.top, 400);
  EXPECT_TRUE(centred(outer));
  // another size: centred again, not where the user left the first page
  RECT inner = Pass("Client", &client, POINT{50, 60});
  EXPECT_EQ(client.cx, 497);
  EXPECT_EQ(client.cy, 360);
  EXPECT_TRUE(centred(inner));
  // the same size: where the user left the page before
  RECT again = Pass("Again", &client);
  EXPECT_EQ(again.left, 50);
  EXPECT_EQ(again.top, 60);
  EXPECT_EQ(WaitForSingleObject(process_, 60000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  EXPECT_EQ(code, 100u);
}

}  // namespace
}  // namespace vornik
