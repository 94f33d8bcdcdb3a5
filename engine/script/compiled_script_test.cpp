#include "engine/script/compiled_script.h"

#include <gtest/gtest.h>

#include "engine/script/script_error.h"
#include "tests/support/script_fixture.h"

namespace vornik {
namespace {

using test::MakeScript;

TEST(CompiledScript, ParametersComeFromThePool) {
  Payload p = MakeScript({{"Set Variable", {"A", "$", "B"}}, {"Comment", {"x"}}});
  // through the payload, as the engine reads it: the "$" line travels as "$DOLLAR$"
  Payload read = ParsePayload(SerializePayload(p));
  CompiledScript s(read);
  EXPECT_EQ(s.GetParameter(0, 0), "{KEY-0}");
  EXPECT_EQ(s.GetParameter(0, 2), "$");
  EXPECT_EQ(s.GetParameter(0, 3), "B");
  EXPECT_EQ(s.GetParameter(1, 1), "x");
  EXPECT_THROW(s.GetParameter(1, 2), ScriptError);  // past the end of the pool
}

TEST(CompiledScript, MissingKeyGivesEmptyParameters) {
  Payload p = MakeScript({{"Comment", {"x"}}});
  p.keys = HashedList({"{NOT-IN-POOL}"});
  CompiledScript s(p);
  EXPECT_EQ(s.GetParameter(0, 1), "");
}

TEST(CompiledScript, SourceLocations) {
  Payload p = MakeScript({{"Comment", {}}, {"Comment", {}}, {"Comment", {}}, {"Comment", {}}});
  p.sourceLocations = HashedList({"C:\\src\\main.xyz*41", "nostar", "lib\\inc.zel*x", "a.b.c*7"});
  CompiledScript s(p);
  EXPECT_EQ(s.SourceFile(0), "main");
  EXPECT_EQ(s.SourceLine(0), 41);
  EXPECT_EQ(s.SourceFile(1), "");
  EXPECT_EQ(s.SourceLine(1), 0);
  EXPECT_EQ(s.SourceFile(2), "inc");
  EXPECT_EQ(s.SourceLine(2), 0);
  EXPECT_EQ(s.SourceFile(3), "a.b");
}

TEST(CompiledScript, BuildSettings) {
  TextList settings = {"LOCMODE", "#OTHER#", "OTHER", "VARSONLY", "A", "#B#", "B", "#A#", "GROW", "#GROW##GROW#"};
  EXPECT_EQ(GetBuildSetting(settings, "#LOCMODE#"), "VARSONLY");
  EXPECT_EQ(GetBuildSetting(settings, "mode #locmode#!"), "mode VARSONLY!");
  EXPECT_EQ(GetBuildSetting(settings, "#UNDEFINED#"), "#UNDEFINED#");
  // settings that name each other in a circle, or grow without end, still return
  EXPECT_FALSE(GetBuildSetting(settings, "#A#").empty());
  EXPECT_LE(GetBuildSetting(settings, "#GROW#").size(), 4u << 20);
}

TEST(CompiledScript, LabelTable) {
  Payload p = MakeScript({{"Label", {"Setup"}}, {"Label", {"7"}, true}, {"Label", {"0"}}});
  CompiledScript s(p);
  TextList table = BuildLabelTable(s);
  EXPECT_EQ(table, (TextList{"SETUP", "0", "7", "1", "0", "2"}));
  EXPECT_EQ(FindLabel(table, "setup"), 0);
  EXPECT_EQ(FindLabel(table, "7"), 1);  // commented labels count
  EXPECT_EQ(FindLabel(table, "0"), 2);  // a label spelt like an index finds its own entry
  EXPECT_EQ(FindLabel(table, "missing"), -1);
}

}  // namespace
}  // namespace vornik
