/*
 * Checks ParseRunApp against a table of RUNAPP values, where the Boolean and blank ones name no
 * program and the rest split into path and arguments, and checks that RunAppProgram reads RUNAPP
 * with its references expanded.
 */
#include "engine/ui/run_app.h"

#include <gtest/gtest.h>

#include "engine/script/variables.h"

namespace vornik {
namespace {

TEST(RunApp, NamesAProgramUnlessItIsEmptyOrABoolean) {
  struct Case {
    const char* value;
    bool program;
    const char* path;
    const char* arguments;
  };
  const Case cases[] = {
      {"TRUE", false, "", ""},  // as the engine sets it: older setups' Boolean
      {"true", false, "", ""},
      {"FALSE", false, "", ""},
      {"-1", false, "", ""},
      {"0", false, "", ""},
      {"", false, "", ""},
      {"   ", false, "", ""},
      {"\"\" --x", false, "", ""},
      {"C:\\Program Files\\Acme\\acme.exe", true, "C:\\Program Files\\Acme\\acme.exe", ""},
      {"  C:\\App\\\\app.exe  ", true, "C:\\App\\app.exe", ""},  // a doubled backslash from $TARGETDIR$\ collapses
      {"\"C:\\Program Files\\Acme\\acme.exe\" --first-run \"a b\"", true, "C:\\Program Files\\Acme\\acme.exe",
       "--first-run \"a b\""},
      {"\"C:\\Acme\\acme.exe", true, "C:\\Acme\\acme.exe", ""},    // an unclosed quote ends with the text
      {"C:\\Acme\\readme.txt", true, "C:\\Acme\\readme.txt", ""},  // a document opens in its program
      {"\\\\server\\share\\tool.exe", true, "\\\\server\\share\\tool.exe", ""},
  };
  for (const Case& c : cases) {
    RunAppCommand command;
    // The verdict is asserted so the first wrong one stops the test with its value named; path and
    // arguments are compared only when a program is named.
    ASSERT_EQ(ParseRunApp(c.value, command), c.program) << "'" << c.value << "'";
    if (!c.program) continue;
    EXPECT_EQ(command.program, c.path) << c.value;
    EXPECT_EQ(command.arguments, c.arguments) << c.value;
  }
}

TEST(RunApp, IsReadWithItsReferencesExpanded) {
  // Variables are cleared first so RUNAPP is undefined whatever ran before, and again at the end
  // so nothing is left for later tests.
  ClearVariables();
  RunAppCommand command;
  EXPECT_FALSE(RunAppProgram(command));  // not defined at all
  DefineVariable("TARGETDIR", "C:\\Acme\\", "test");
  DefineVariable("RUNAPP", "\"$TARGETDIR$\\acme.exe\" /welcome", "test");
  ASSERT_TRUE(RunAppProgram(command));
  EXPECT_EQ(command.program, "C:\\Acme\\acme.exe");
  EXPECT_EQ(command.arguments, "/welcome");
  ClearVariables();
}

}  // namespace
}  // namespace vornik
