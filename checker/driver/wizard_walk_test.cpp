/*
 * Tests the step-file parser and the run helper's command-line quoting against fixed text; neither
 * test starts a program or needs a display.
 */
#include "checker/driver/wizard_walk.h"

#include <gtest/gtest.h>

#include "checker/driver/run_program.h"

namespace vornik::check {
namespace {

TEST(WizardSteps, ButtonsFieldsAndComments) {
  std::vector<std::string> errors;
  const std::vector<WizardStep> steps = ParseWizardSteps(
      "# the author's walk\n"
      "\n"
      "Destination: Folder = C:\\Apps\\Mirrowen\r\n"
      "Components: Documentation=off\n"
      "  Ready to Install : &Install  \n"
      "no colon here\n"
      "Finish:\n",
      errors);
  // Only three of the seven lines are steps. Comment and blank lines are skipped, and page, field
  // and value are trimmed around the colon and the equals sign. A CR before the newline is
  // dropped, and the two lines with no step are reported by their place in the text, counted from
  // 1.
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].page, "Destination");
  EXPECT_EQ(steps[0].field, "Folder");
  EXPECT_EQ(steps[0].value, "C:\\Apps\\Mirrowen");
  EXPECT_EQ(steps[1].field, "Documentation");
  EXPECT_EQ(steps[1].value, "off");
  EXPECT_EQ(steps[2].page, "Ready to Install");
  EXPECT_EQ(steps[2].field, "");
  EXPECT_EQ(steps[2].value, "&Install");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("line 6: ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("line 7: ", 0), 0u) << errors[1];
}

TEST(RunProgram, QuotesArgumentsAsTheRuntimeReadsThem) {
  // A space forces quotes around an argument. A backslash before the closing quote is doubled so
  // the quote still closes, and each embedded quote gets a backslash.
  EXPECT_EQ(CommandLine({"Z:\\a b\\setup.exe", "/s", "/l=Z:\\t x\\", "A=\"q\""}),
            "\"Z:\\a b\\setup.exe\" /s \"/l=Z:\\t x\\\\\" \"A=\\\"q\\\"\"");
}

}  // namespace
}  // namespace vornik::check
