#include "checker/diff.h"

#include <gtest/gtest.h>

namespace vornik::check {
namespace {

TEST(PatternList, MatchesSubjectsAndWhatIsBelowThem) {
  PatternList list;
  list.AddLines(
      "# what the application writes on its first start\n"
      "\n"
      "  C:/users/*/AppData/Roaming/Mirrowen  \n"
      "HKCU\\Software\\Pellory\\Mirrowen\\LastRun\n"
      "C:\\Program Files\\Mirrowen\\*.log\n"
      "HKLM\\Software\\Pellory\\\n"
      "C:\\data\\file?.txt\n");
  const std::pair<const char*, bool> cases[] = {
      {"C:\\users\\root\\AppData\\Roaming\\Mirrowen", true},
      {"C:\\users\\root\\AppData\\Roaming\\Mirrowen\\settings.ini", true},
      {"c:\\USERS\\runner\\appdata\\roaming\\mirrowen\\x", true},
      {"C:\\users\\root\\AppData\\Roaming\\MirrowenOther", false},
      {"HKCU\\Software\\Pellory\\Mirrowen\\LastRun", true},
      {"HKCU\\Software\\Pellory\\Mirrowen\\LastRunTime", false},
      {"HKCU\\Software\\Pellory\\Mirrowen", false},
      {"C:\\Program Files\\Mirrowen\\a.log", true},
      {"C:\\Program Files\\Mirrowen\\sub\\b.log", true},
      {"C:\\Program Files\\Mirrowen\\a.txt", false},
      {"HKLM\\Software\\Pellory", true},
      {"HKLM\\Software\\Pellory\\Mirrowen\\Greeting", true},
      {"HKLM\\Software\\PelloryX", false},
      {"C:\\data\\file1.txt", true},
      {"C:\\data\\file12.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.Matches(c.first), c.second) << c.first;
}

TEST(PatternList, SplitOffMovesWhatMatches) {
  std::vector<Change> changes(3);
  changes[0].subject = "C:\\keep\\a";
  changes[1].subject = "C:\\allowed\\b";
  changes[2].subject = "HKLM\\Software\\Keep";
  PatternList list;
  list.Add("C:\\allowed");
  std::vector<Change> matched;
  SplitOff(changes, list, matched);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].subject, "HKLM\\Software\\Keep");
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].subject, "C:\\allowed\\b");
}

TEST(Baseline, TakesTheEnginesHostMarkUnderItsOwnNameOnly) {
  const PatternList baseline = Baseline("setup.exe");
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\setup.exe"));
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\setup.exe\\IsHostApp"));
  EXPECT_TRUE(baseline.Matches("HKCU\\Software\\Classes\\Wow6432Node\\Applications\\SETUP.EXE"));
  EXPECT_FALSE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\Mirrowen.exe"));
  EXPECT_FALSE(baseline.Matches("C:\\Program Files\\Mirrowen\\setup.exe"));
}

TEST(DescribeChange, OneLinePerAction) {
  Change added;
  added.subject = "C:\\a.txt";
  added.after = "3 bytes";
  EXPECT_EQ(DescribeChange(added), "+ C:\\a.txt (3 bytes)");
  Change value;
  value.registry = true;
  value.action = Action::Removed;
  value.subject = "HKLM\\X\\V";
  value.before = "REG_SZ \"v\"";
  EXPECT_EQ(DescribeChange(value), "- HKLM\\X\\V = REG_SZ \"v\"");
  value.action = Action::Changed;
  value.after = "REG_SZ \"w\"";
  EXPECT_EQ(DescribeChange(value), "~ HKLM\\X\\V: REG_SZ \"v\" -> REG_SZ \"w\"");
}

}  // namespace
}  // namespace vornik::check
