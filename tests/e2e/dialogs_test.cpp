// The dialogs of a built setup are loaded at start-up from its support archive: the default
// pages zelbuild adds, and a clear stop for a dialog the setup does not carry.
#include <gtest/gtest.h>

#include "tests/support/setup_builder.h"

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

}  // namespace
}  // namespace vornik
