/*
 * Checks the release rules against built OsVersion values: release words, service-pack parsing,
 * memory and screen thresholds, and version texts. It then runs "Get System Settings", "Get Folder
 * Location" and SystemSetting on the running system. Variables and the bitness mode are
 * process-wide, so the tests that depend on them reset them first. RunStatements runs statement
 * lists through the script engine with their parameters as text.
 */
#include "engine/statements/system_info.h"

#include <gtest/gtest.h>

#include "engine/common/bitness.h"
#include "engine/script/script_error.h"
#include "engine/script/variables.h"
#include "engine/statements/system_test_support.h"

namespace vornik {
namespace {

using test::RunStatements;

// The defaults give a workstation (type 1) with no service-pack text and build 0. In the cases
// below, platform 2 is NT and platform 1 the 95 family.
OsVersion Version(uint32_t platform, uint32_t major, uint32_t minor, const char* csd = "", uint8_t type = 1,
                  uint32_t build = 0) {
  OsVersion v;
  v.platform = platform;
  v.major = major;
  v.minor = minor;
  v.csdVersion = csd;
  v.productType = type;
  v.build = build;
  return v;
}

TEST(SystemInfo, OsWords) {
  const uint8_t kWorkstation = 1, kServer = 3;
  struct Case {
    OsVersion v;
    const char* word;
  } cases[] = {
      {Version(2, 4, 0), "NT4"},
      {Version(2, 5, 0), "2000"},
      {Version(2, 5, 1, "Service Pack 3"), "XP"},
      {Version(2, 5, 2, "", kServer), "2003"},
      {Version(2, 6, 0, "Service Pack 1", kWorkstation), "VISTA"},
      {Version(2, 6, 0, "", kServer), "VISTA"},  // a server without a service pack
      {Version(2, 6, 0, "Service Pack 1", kServer), "2008"},
      {Version(2, 6, 1, "Service Pack 1", kWorkstation), "SEVEN"},
      {Version(2, 6, 1, "", kServer), "2008R2"},
      {Version(2, 6, 2), "UNKNOWN"},
      {Version(1, 4, 0), "95"},
      {Version(1, 4, 10, "", 0, 67766222), "98"},
      {Version(1, 4, 10, " A ", 0, 67766446), "98SE"},  // build 2222: counts as 4.11
      {Version(1, 4, 90), "ME"},
      {Version(0, 3, 10), "UNKNOWN"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OsWord(ReleaseOf(c.v)), c.word) << c.v.platform << " " << c.v.major << "." << c.v.minor;
}

TEST(SystemInfo, ServicePackNumberIsTheLargestNumberInTheText) {
  struct Case {
    const char* text;
    int number;
  } cases[] = {{"", 0}, {"Service Pack 1", 1}, {"Service Pack 6a", 6}, {"Service Pack 10", 10}, {"Beta", 0}};
  for (const auto& c : cases) EXPECT_EQ(ServicePackNumber(c.text), c.number) << c.text;
}

TEST(SystemInfo, ThresholdRules) {
  EXPECT_TRUE(ScreenAtLeast(768, 1024, 1024, 768));  // a portrait screen
  EXPECT_TRUE(ScreenAtLeast(1024, 768, 1024, 768));
  EXPECT_FALSE(ScreenAtLeast(1023, 768, 1024, 768));
  EXPECT_FALSE(ScreenAtLeast(760, 1024, 1024, 768));
  // mb is 64-bit, so 2046 * mb and 4096 * mb are computed without overflow.
  const uint64_t mb = 1u << 20;
  EXPECT_TRUE(MemoryFits(254 * mb, 4));  // 256 MB less 2
  EXPECT_FALSE(MemoryFits(254 * mb - 1, 4));
  EXPECT_TRUE(MemoryFits(2046 * mb, 7));
  // Number 8 lies outside the memory settings, so even 4096 MB gives false.
  EXPECT_FALSE(MemoryFits(4096 * mb, 8));
}

TEST(SystemInfo, VersionTexts) {
  struct Case {
    const char* text;
    FourPartVersion v;
  } cases[] = {
      {"9.11.9600.18376", {9, 11, 9600, 18376}},
      {"7", {7, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"8.x.6001", {8, 0, 6001, 0}},
      {"1.2.3.4.5", {1, 2, 3, 4}},
      {"4294967295.1", {4294967295u, 1, 0, 0}},
      {"99999999999.1", {0, 1, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersionText(c.text), c.v) << c.text;
  // std::array compares part by part: 9 equals 9, then 11 is greater than 0, so the result is
  // true.
  EXPECT_TRUE(ParseVersionText("9.11.9600.18376") >= (FourPartVersion{9, 0, 8112, 16421}));
  // The versions differ only in the last part, where 10 is less than 11.
  EXPECT_FALSE(ParseVersionText("7.0.5730.10") >= (FourPartVersion{7, 0, 5730, 11}));
}

// The statements define their result first and keep the runtime error of a bad number; the
// registry view and redirection are reset after it.
TEST(SystemInfo, BadNumbersAreRuntimeErrors) {
  // Covers an empty text, a non-number, a value beyond 32 bits and a fraction. Each one must
  // throw.
  for (const char* number : {"", "abc", "99999999999", "1.5"}) {
    ClearVariables();
    ResetBitness();
    // Even with the mode set to x64, the view after the failed statement must be the 32-bit key.
    SetBitnessMode("x64");
    EXPECT_THROW(RunStatements({{"Get System Settings", {"RESULT", number}}}), ScriptError) << number;
    EXPECT_TRUE(VariableExists("RESULT"));
    EXPECT_EQ(RegistryView(), REGSAM(KEY_WOW64_32KEY));
    EXPECT_THROW(RunStatements({{"Get Folder Location", {"FOLDER", number, "FALSE"}}}), ScriptError) << number;
    EXPECT_TRUE(VariableExists("FOLDER"));
  }
  // Resets after the loop so later tests do not inherit the x64 mode.
  ResetBitness();
}

TEST(SystemInfo, NumbersWithoutASettingGiveEmptyText) {
  ClearVariables();
  // Covers a negative number, the first number past the last setting, and the largest int.
  for (const char* number : {"-1", "86", "2147483647"}) {
    RunStatements({{"Get System Settings", {"RESULT", number}}});
    EXPECT_EQ(GetVariable("RESULT"), "") << number;
  }
  // an earlier value is replaced by the empty result
  RunStatements({{"Set Variable", {"RESULT", "old"}}, {"Get System Settings", {"RESULT", "86"}}});
  EXPECT_EQ(GetVariable("RESULT"), "");
}

// Every setting gives an answer under Wine without a fault, the probes for virtual machines
// included (their instructions fault outside one and are stepped over).
TEST(SystemInfo, EverySettingAnswers) {
  // Tries every number from 0 to 85. Settings 35 and 36 may be empty where no registered owner or
  // organization is stored.
  for (int n = 0; n <= 85; ++n) {
    if (n == 59) continue;  // needs the IIS statements
    std::string value = SystemSetting(n);
    EXPECT_TRUE(!value.empty() || n == 35 || n == 36) << n;
  }
  // Outside a virtual machine both probes give FALSE, and setting 74 gives TRUE.
  EXPECT_EQ(SystemSetting(70), "FALSE");
  EXPECT_EQ(SystemSetting(71), "FALSE");
  EXPECT_EQ(SystemSetting(74), "TRUE");
}

}  // namespace
}  // namespace vornik
