/*
 * Tests command-line handling from the raw text through to the engine settings. Each case goes
 * through Parse, which resets the engine's single shared state first, so flags and overrides from
 * one case never carry into the next.
 */
#include "engine/script/command_line.h"

#include <gtest/gtest.h>

#include "engine/script/engine_state.h"

namespace vornik {
namespace {

// Without the reset, CommandLineOverrides would keep growing across calls, and flags set by
// earlier cases would stay true.
EngineState& Parse(const std::string& commandLine) {
  Engine().Reset();
  ParseCommandLine(SplitArguments(commandLine), Engine());
  return Engine();
}

TEST(CommandLine, Tail) {
  EXPECT_EQ(CommandLineTail("\"C:\\Setup Dir\\setup.exe\" /s x=1"), "/s x=1");
  EXPECT_EQ(CommandLineTail("C:\\setup.exe"), "");
  EXPECT_EQ(CommandLineTail("C:\\setup.exe a b"), "a b");
  // The closing quote is the last character, so there is no tail left after it.
  EXPECT_EQ(CommandLineTail("\"C:\\setup.exe\""), "");
}

TEST(CommandLine, Splitting) {
  // The trailing blanks end splitting without adding an empty argument.
  EXPECT_EQ(SplitArguments("prog a \"b c\" d\"e f\"g  "), (TextList{"a", "b c", "de fg"}));
  // The quoted program path with a blank is skipped as one argument. The quotes around "My App"
  // are removed and the blank is kept.
  EXPECT_EQ(SplitArguments("\"C:\\My Setup\\s.exe\" TITLE=\"My App\""), (TextList{"TITLE=My App"}));
  EXPECT_EQ(SplitArguments("prog"), TextList{});
}

TEST(CommandLine, SwitchesOptionsAndOverrides) {
  EngineState& e = Parse("setup.exe /S /L=C:\\Logs\\Run.txt /l=b title=My a=b=c /x=1 -x=1 x/g=y");
  EXPECT_TRUE(e.Silent);
  EXPECT_EQ(e.TraceLogPath, "c:\\logs\\run.txt");  // option values are lower-cased; first one counts
  // "x/g=y" contains "/g=", so its lower-cased text from the fourth character on becomes the group
  // policy path. The same argument is also an override.
  EXPECT_EQ(e.GroupPolicyPath, "=y");              // substring test, first three characters dropped
  EXPECT_EQ(e.CommandLineOverrides, (TextList{"TITLE", "My", "A", "b=c", "X/G", "y"}));

  EXPECT_TRUE(Parse("setup.exe -qn").Silent);
  // Only the exact words s and qn, led by / or -, make the run silent.
  EXPECT_FALSE(Parse("setup.exe /silent").Silent);
  EXPECT_FALSE(Parse("setup.exe s").Silent);
  EXPECT_TRUE(Parse("setup.exe -UpdateSetup").UpdateSwitch);
  EXPECT_EQ(Parse("setup.exe -l=trace.log /p=D:\\Media /m=C:\\Sfx\\a.exe").TraceLogPath, "trace.log");
  EXPECT_EQ(Engine().MediaOverridePath, "d:\\media");
  EXPECT_EQ(Engine().SelfExtractorPath, "c:\\sfx\\a.exe");
  // Quoting the whole argument keeps the blank inside the value, and only the name is upper-cased.
  EXPECT_EQ(Parse("setup.exe \"TARGETDIR=D:\\My App\"").CommandLineOverrides, (TextList{"TARGETDIR", "D:\\My App"}));
}

TEST(CommandLine, HelpSwitch) {
  for (const char* line : {"setup.exe /?", "setup.exe -?", "setup.exe /HELP", "setup.exe /s -Help"})
    EXPECT_TRUE(Parse(line).HelpSwitch) << line;
  // "x=/?" does not start with / or -, so it is an override rather than a help request.
  for (const char* line : {"setup.exe", "setup.exe ?", "setup.exe help", "setup.exe /helpme", "setup.exe x=/?"})
    EXPECT_FALSE(Parse(line).HelpSwitch) << line;
  EXPECT_TRUE(Parse("setup.exe /s /?").Silent);
  std::string help = CommandLineHelp("setup.exe");
  EXPECT_EQ(help.rfind("Usage: setup.exe ", 0), 0u);
  for (const char* shown : {"/s, /qn", "/update", "/l=FILE", "/p=FOLDER", "/m=FILE", "/g=FILE", "NAME=VALUE", "/?"})
    EXPECT_NE(help.find(shown), std::string::npos) << shown;
}

}  // namespace
}  // namespace vornik
