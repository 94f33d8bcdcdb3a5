// Built setups run the registry, INI and environment statements under Wine: every value type
// and marker, both registry views, key and value deletion, INI values and the environment.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "formats/text_lines.h"
#include "tests/support/native_setup.h"
#include "tests/support/script_checks.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::Checks;
using test::TestSetup;

// Each test its own keys: ctest runs tests side by side.
const char kKey[] = "Software\\VornikRegistryStatements";
// Deletion tests in both registry views use a key apart from kKey, so the value test running
// beside them never sees these keys disappear.
const char kViewsKey[] = "Software\\VornikRegistryViews";

// Creates the key, or opens it if it exists, in the given view (0 leaves the default view) and
// writes the bytes exactly as given. String data must carry its own terminating NULs because the
// size is data.size(). A failed create ends only this helper, not the calling test.
void SetValue(HKEY root, const std::string& key, const char* name, DWORD type, const std::string& data,
              REGSAM view = 0) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegSetValueExA(k, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size()));
  RegCloseKey(k);
}

// Any failure to open the key in that view, not only its absence, counts as false.
bool KeyExists(HKEY root, const std::string& key, REGSAM view) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// Uses the default view only. A query with no type or buffer only tests whether the value is
// there.
bool ValueExists(HKEY root, const std::string& key, const char* name) {
  HKEY k = nullptr;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  const bool there = RegQueryValueExA(k, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(k);
  return there;
}

// Removes a test's keys before and after it.
class KeysOfTest {
 public:
  // Removing on construction clears leftovers from an earlier aborted run. The destructor removes
  // the keys again even when an assertion has failed.
  explicit KeysOfTest(std::vector<std::pair<HKEY, std::string>> keys) : keys_(std::move(keys)) { Remove(); }
  ~KeysOfTest() { Remove(); }

 private:
  void Remove() {
    // Both views are cleared because the tests write to either view, and a key left in one view
    // could change what the other view shows.
    for (const auto& [root, key] : keys_)
      for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) test::DeleteKeyTree(root, key, view);
  }
  std::vector<std::pair<HKEY, std::string>> keys_;
};

TEST(RegistryStatements, ValueTypesAndMarkers) {
  KeysOfTest keys({{HKEY_CURRENT_USER, kKey}});
  const std::string k = kKey;
  // The explicit length keeps the embedded terminator: 11 letters plus the NUL makes 12 bytes.
  SetValue(HKEY_CURRENT_USER, k, "Text", REG_SZ, std::string("hello world\0", 12));
  SetValue(HKEY_CURRENT_USER, k, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
  // The bytes are little-endian, so FB FF FF FF is 0xFFFFFFFB, which is -5 read as a signed 32-bit
  // number. Big, 0x7FFFFFFF, is the largest signed value, 2147483647.
  SetValue(HKEY_CURRENT_USER, k, "Number", REG_DWORD, std::string("\xfb\xff\xff\xff", 4));  // -5
  SetValue(HKEY_CURRENT_USER, k, "Big", REG_DWORD, std::string("\xff\xff\xff\x7f", 4));
  SetValue(HKEY_CURRENT_USER, k, "Binary", REG_BINARY, std::string("\x01\xab", 2));
  SetValue(HKEY_CURRENT_USER, k, "EmptyBinary", REG_BINARY, "");
  // Two strings and the list's closing NUL. The newline between them is replaced by "/" below, so
  // the expected text is "a/b".
  SetValue(HKEY_CURRENT_USER, k, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
  SetValue(HKEY_CURRENT_USER, k, "MultiGap", REG_MULTI_SZ, std::string("a\0\0c\0\0", 6));  // ends at the empty one
  SetValue(HKEY_CURRENT_USER, k, "Quad", REG_QWORD, std::string("\x01\0\0\0\0\0\0\0", 8));
  SetValue(HKEY_CURRENT_USER, k, "", REG_SZ, std::string("default\0", 8));
  // 70000 characters plus the NUL is more than 65535 bytes, so the read must not be capped at a
  // 16-bit length.
  SetValue(HKEY_CURRENT_USER, k, "Long", REG_SZ, std::string(70000, 'v') + '\0');
  SetValue(HKEY_CURRENT_USER, k + "\\Empty", "Other", REG_SZ, std::string("x\0", 2));
  // Each value goes through both statements. Where Check Registry gives a marker such as
  // UNKNOWN$TYPE or NO$VALUE, Read Registry gives an empty result.
  struct Case {
    const char* value;
    const char* check;  // "Check Registry"
    const char* read;   // "Read Registry"
  } cases[] = {
      {"Text", "hello world", "hello world"},
      {"Expand", "%TEMP%\\x", "%TEMP%\\x"},  // not expanded
      {"Number", "-5", "-5"},
      {"Big", "2147483647", "2147483647"},
      {"Binary", "01AB", "01AB"},
      {"EmptyBinary", "", ""},
      {"Multi", "a/b", "a/b"},
      {"MultiGap", "a", "a"},
      {"Quad", "UNKNOWN$TYPE", ""},  // a 64-bit number is no type the statements read
      {"\"\"", "default", "default"},
      {"Missing", "NO$VALUE", ""},
  };
  Checks c;
  c.Line("Set Variable: KEY " + Checks::Quoted(k));
  for (const Case& x : cases) {
    for (bool read : {false, true}) {
      // Root 1 reaches the values written under HKEY_CURRENT_USER. Turning newlines into "/" lets
      // a multi-string compare as one line.
      c.Line(std::string(read ? "Read Registry" : "Check Registry") + ": R 1 $KEY$ " + x.value)
          .Line("Replace String: R $NEWLINE$ / FALSE TRUE")
          .Expect("R", read ? x.read : x.check);
    }
  }
  // Under a key that does not exist, Check Registry reports NO$KEY while Read Registry gives an
  // empty result.
  c.Line("Check Registry: R 1 $KEY$\\Missing Text")
      .Expect("R", "NO$KEY")
      .Line("Read Registry: R 1 $KEY$\\Missing Text")
      .Expect("R", "")
      .Line("Check Registry: R 1 $KEY$\\\\\\\\Empty Other")  // doubled backslashes collapse
      .Expect("R", "x")
      .Line("Read Registry: R 1 $KEY$ Long")
      .Expect("R", std::string(70000, 'v'))
      .Line("Check Registry: R 1 \"" + std::string(40000, 'k') + "\" x")  // beyond every limit
      .Expect("R", "NO$KEY")
      .Line("Check Registry: R 1 $KEY$ \"" + std::string(40000, 'v') + "\"")
      .Refuse("not R contains $")
      .Line("Check Registry: R 1 \"\" \"\"")  // the root key itself
      .Refuse("R equals NO$KEY");
  auto setup = TestSetup::FromScript("registry", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

// Side holds "64" in one view and "32" in the other, so each read shows which view the current
// mode uses.
TEST(RegistryStatements, ViewsFollowTheBitnessMode) {
  KeysOfTest keys({{HKEY_CURRENT_USER, kViewsKey},
                   {HKEY_LOCAL_MACHINE, "SOFTWARE\\VornikView"},
                   {HKEY_LOCAL_MACHINE, "SOFTWARE\\VornikDelete"}});
  SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\VornikView", "Side", REG_SZ, std::string("64\0", 3), KEY_WOW64_64KEY);
  SetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\VornikView", "Side", REG_SZ, std::string("32\0", 3), KEY_WOW64_32KEY);
  const std::string d = "SOFTWARE\\VornikDelete";
  // Each delete target exists in both views, so the checks after the run show both which view a
  // delete touched and whether subkeys went with it.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    SetValue(HKEY_LOCAL_MACHINE, d + "\\Tree\\Sub\\Leaf", "v", REG_SZ, std::string("x\0", 2), view);
    SetValue(HKEY_LOCAL_MACHINE, d + "\\Single", "v", REG_SZ, std::string("x\0", 2), view);
  }
  SetValue(HKEY_CURRENT_USER, kViewsKey, "Gone", REG_SZ, std::string("x\0", 2));
  SetValue(HKEY_CURRENT_USER, kViewsKey, "Stays", REG_SZ, std::string("x\0", 2));
  const std::string key = kViewsKey;
  Checks c;
  // The default mode reads the 32-bit view.
  c.Line("Read Registry: R 2 SOFTWARE\\VornikView Side")
      .Expect("R", "32")
      // mode "Win32": a key goes with all its subkeys, in the 32-bit view
      .Line("Delete Registry: 2 " + d + "\\Tree \"\" TRUE")
      .Line("Delete Registry: 1 " + key + " Gone FALSE")
      .Line("Delete Registry: 1 " + key + " Missing FALSE")
      .Line("Delete Registry: x " + key + " Stays FALSE")  // not a root number: nothing
      .Line("Delete Registry: 9 " + key + " Stays FALSE")
      .Line("Delete Registry: 1 \"\" \"\" TRUE")  // no key: nothing
      .Line("Set 64 Bit Mode: FALSE FALSE TRUE")
      .Line("Read Registry: R 2 SOFTWARE\\VornikView Side")
      .Expect("R", "64")
      // a 64-bit mode: only a key without subkeys goes, in the 64-bit view
      .Line("Delete Registry: 2 " + d + "\\Tree \"\" TRUE")
      .Line("Delete Registry: 2 " + d + "\\Single \"\" TRUE")
      .Line("Delete Registry: 2 VornikNoParent \"\" TRUE")
      .Line("Set 64 Bit Mode: TRUE FALSE FALSE")
      .Line("Read Registry: R 2 SOFTWARE\\VornikView Side")
      .Expect("R", "32");
  auto setup = TestSetup::FromScript("views", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  // In the 32-bit view Tree went with its subkeys and Single was never named. In the 64-bit view
  // Tree stays because it has subkeys, and Single is gone.
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, d + "\\Tree", KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, d + "\\Single", KEY_WOW64_32KEY));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, d + "\\Tree\\Sub\\Leaf", KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, d + "\\Single", KEY_WOW64_64KEY));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kViewsKey, "Gone"));
  // Stays survives the deletes that used the root numbers x and 9 and the empty key.
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, kViewsKey, "Stays"));
}

// Each of the four bad roots with each of the two reading statements builds its own setup, 8 in
// all. Each run must end with 1603 before it reaches exit code 5.
TEST(RegistryStatements, RootNumbersThatAreNoRootEndTheScript) {
  for (const char* root : {"x", "\"\"", "5", "-1"})
    for (const char* statement : {"Read Registry", "Check Registry"}) {
      auto setup = TestSetup::FromScript("badroot", std::string("@title Bad\n") + statement + ": R " + root +
                                                        " Software x\nTerminate with Exit Code: 5\n");
      EXPECT_EQ(setup->Run("/s").exitCode, 1603u) << statement << " " << root;
    }
}

TEST(IniAndEnvironment, SettingsAndVariables) {
  Checks c;
  c.Line("Get INI File Settings: R $TEMPDIR$app.ini Main Key")
      .Expect("R", "value")
      .Line("Get INI File Settings: R $TEMPDIR$app.ini main KEY")  // names ignore letter case
      .Expect("R", "value")
      .Line("Get INI File Settings: R $TEMPDIR$app.ini Main \"\"")  // no key: nothing read
      .Expect("R", "")
      .Line("Get INI File Settings: R $TEMPDIR$app.ini \"\" Key")
      .Expect("R", "")
      .Line("Get INI File Settings: R $TEMPDIR$app.ini Main Missing")
      .Expect("R", "")
      .Line("Get INI File Settings: R $TEMPDIR$missing.ini Main Key")
      .Expect("R", "")
      .Line("Get INI File Settings: R $TEMPDIR$app.ini Main Long")  // cut at the buffer
      .Expect("R", std::string(25999, 'w'))
      .Line("Get Environment: VORNIK_TEST_VARIABLE R")
      .Expect("R", "from the test")
      .Line("Get Environment: VORNIK_UNDEFINED_NAME $R$")  // an undefined name stays a reference
      .Expect("R", "%VORNIK_UNDEFINED_NAME%")
      .Line("Set Variable: N VORNIK_TEST_VARIABLE")
      .Line("Get Environment: $N$ R")  // the name is expanded
      .Expect("R", "from the test")
      .Line("Get Environment: \"\" R")  // the whole block, one entry per line
      .Line("Replace String: R $NEWLINE$ | FALSE TRUE")
      .Refuse("not R contains \"|VORNIK_TEST_VARIABLE=from the test|\"")
      .Line("Get Environment: \"" + std::string(5000, 'n') + "\" R")
      .Expect("R", "%" + std::string(5000, 'n') + "%");
  // app.ini is written after the setup is built, into the setup's temp folder. Its Long value of
  // 30000 letters is read back as 25999.
  auto setup = TestSetup::FromScript("ini", c.Script());
  ASSERT_TRUE(
      WriteFileBytes(setup->Temp() + "app.ini", "[Main]\r\nKey=value\r\nLong=" + std::string(30000, 'w') + "\r\n"));
  test::RunOptions options;
  // TMP and TEMP point at the setup's temp folder, where app.ini lies and where the script looks
  // through $TEMPDIR$. VORNIK_TEST_VARIABLE is given only to the engine's environment, so the run
  // goes through RunProgram with these options.
  options.env = {{"TMP", setup->Temp()}, {"TEMP", setup->Temp()}, {"VORNIK_TEST_VARIABLE", "from the test"}};
  EXPECT_EQ(test::RunProgram("\"" + setup->Exe() + "\" /s", options).exitCode, 100u);
}

}  // namespace
}  // namespace vornik
