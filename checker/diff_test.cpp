/*
 * Tests the matching of subjects by pattern, the moving of matched changes together with the
 * folders they leave empty, the baseline of what Wine and the engine write, and the one-line
 * descriptions of changes. The pattern tests feed text through AddLines or Add and check Matches
 * case by case. The SplitOff tests build Change vectors by hand, setting only the subject and,
 * where needed, container. The Baseline tests all pass the engine name "setup.exe".
 */
#include "checker/diff.h"

#include <gtest/gtest.h>

namespace vornik::check {
namespace {

// The text mixes a comment line, an empty line, surrounding spaces and forward slashes, so the
// cases also show that AddLines trims, skips and turns "/" into "\".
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
  // The Mirrowen folder pattern takes in settings.ini below it but not MirrowenOther, so only a
  // whole part below counts. LastRun matches itself, but not LastRunTime or its parent key.
  // "*.log" reaches sub\b.log, so "*" spans backslashes. The trailing backslash after Pellory
  // still matches the key itself. "?" takes one character, so file12.txt fails.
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
  // The subject goes into the failure message so that a failing case names itself.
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
  // Only changes[1] matches "C:\allowed". The two others stay in their order, so the registry
  // entry moves from index 2 to 1.
  SplitOff(changes, list, matched);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1].subject, "HKLM\\Software\\Keep");
  ASSERT_EQ(matched.size(), 1u);
  EXPECT_EQ(matched[0].subject, "C:\\allowed\\b");
}

// Subjects without a dot are marked as containers: C:\App and C:\Mixed. All five keep the default
// action Added, which is what lets an emptied folder follow what was moved.
TEST(PatternList, AnAddedFolderHoldingOnlyWhatMatchedGoesWithIt) {
  std::vector<Change> changes(5);
  const char* subjects[] = {"C:\\App", "C:\\App\\kept.txt", "C:\\Mixed", "C:\\Mixed\\kept.txt", "C:\\Mixed\\other.txt"};
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i].subject = subjects[i];
    changes[i].container = std::string(subjects[i]).find('.') == std::string::npos;
  }
  PatternList list;
  list.Add("*\\kept.txt");
  std::vector<Change> matched;
  SplitOff(changes, list, matched);
  std::vector<std::string> left;
  for (const Change& c : changes) left.push_back(c.subject);
  // C:\App held only kept.txt, so it goes with it. C:\Mixed still holds other.txt and stays, which
  // leaves two entries here and three matched.
  EXPECT_EQ(left, (std::vector<std::string>{"C:\\Mixed", "C:\\Mixed\\other.txt"}));
  EXPECT_EQ(matched.size(), 3u);
}

// The parent keys match themselves but not their subkeys, so an application's own uninstall entry
// or cache key still reaches a report.
TEST(Baseline, KeepsTheStandardParentKeysButNotWhatIsInThem) {
  const PatternList baseline = Baseline("setup.exe");
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall"));
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Wow6432Node\\Taldmoor\\Vornik\\Ident.Cache"));
  EXPECT_FALSE(
      baseline.Matches("HKLM\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Mirrowen"));
  EXPECT_FALSE(baseline.Matches("HKLM\\Software\\Wow6432Node\\Taldmoor\\Vornik\\Ident.Cache\\{3D0C7E51}"));
}

// The host mark matches under the engine's name in either letter case and in the Wow6432Node view,
// values below it included. Another executable's mark does not match, and neither does a file with
// the same name.
TEST(Baseline, TakesTheEnginesHostMarkUnderItsOwnNameOnly) {
  const PatternList baseline = Baseline("setup.exe");
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\setup.exe"));
  EXPECT_TRUE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\setup.exe\\IsHostApp"));
  EXPECT_TRUE(baseline.Matches("HKCU\\Software\\Classes\\Wow6432Node\\Applications\\SETUP.EXE"));
  EXPECT_FALSE(baseline.Matches("HKLM\\Software\\Classes\\Applications\\Mirrowen.exe"));
  EXPECT_FALSE(baseline.Matches("C:\\Program Files\\Mirrowen\\setup.exe"));
}

// DriverDateData under a device class key and Wine's Explorer keys are baseline. A service key and
// a key whose name merely starts with "Wine" are not.
TEST(Baseline, TakesWhatWineRewritesOnItsOwn) {
  const PatternList baseline = Baseline("setup.exe");
  EXPECT_TRUE(baseline.Matches(
      "HKLM\\System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000\\DriverDateData"));
  EXPECT_TRUE(baseline.Matches("HKCU\\Software\\Wine\\Explorer\\Desktop"));
  EXPECT_FALSE(baseline.Matches("HKLM\\System\\CurrentControlSet\\Services\\MirrowenSvc"));
  EXPECT_FALSE(baseline.Matches("HKCU\\Software\\WineApp"));
}

// Added reads "+ subject (after)", a removed value reads "- subject = before", and a change reads
// "~ subject: before -> after". The first case relies on the defaults Added and Files.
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
