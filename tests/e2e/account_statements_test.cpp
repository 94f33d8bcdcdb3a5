// Built setups run the accounts and access control statements under Wine; the access lists
// they leave are read from outside the setup. Wine keeps whole access lists on registry keys
// only, so the entries are checked there; users exist only inside the process that added
// them (the account code's own test covers them), and shares cannot be created at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/security.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/script_checks.h"

namespace vornik {
namespace {

using namespace native_test;
using test::Checks;
using test::TestSetup;

const char kAclKey[] = "Software\\VornikAccessControl";
const std::string kAclName = std::string("HKEY_CURRENT_USER\\") + kAclKey;

// An entry as the test writes it: identifier text, mask, inheritance flags.
struct Entry {
  std::string sid;
  DWORD mask;
  BYTE flags;
};
bool operator==(const Entry& a, const AccessEntry& b) {
  return b.type == ACCESS_ALLOWED_ACE_TYPE && a.sid == b.sid && a.mask == b.mask && a.flags == b.flags;
}

// Every case key starts with this list: Administrators full access, nothing else.
const Entry kBase{kAdministratorsSid, KEY_ALL_ACCESS, 0};

void GiveEntries(const std::string& key, const std::vector<Entry>& entries) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  AccessList list;
  ASSERT_TRUE(list.Load(SecuredKind::RegistryKey, "HKEY_CURRENT_USER\\" + key));
  list.MakeAbsent();
  list.MakePresent();
  for (const Entry& e : entries) list.AddAllowed(SidFromText(e.sid), e.mask, e.flags);
  ASSERT_TRUE(list.Write());
}

const DWORD kRead = 0x1200A9, kFull = 0x1F01FF;

TEST(AccessControl, RegistryKeysGetExactEntries) {
  test::DeleteKeyTree(HKEY_CURRENT_USER, kAclKey);
  const std::string user = SidText(ProcessUserSid());
  ASSERT_FALSE(user.empty());
  // account options (everyone current-user authenticated named account), levels (read full)
  const struct Case {
    const char* key;
    const char* options;        // parameters 2 to 11
    std::vector<Entry> before;  // besides kBase
    bool present;               // a list afterwards
    std::vector<Entry> after;   // besides kBase (none at all when the list was reset)
  } cases[] = {
      {"Everyone", "TRUE FALSE FALSE FALSE \"\" TRUE FALSE TRUE", {}, true, {{"S-1-1-0", kRead, 3}}},
      {"Authenticated", "FALSE FALSE TRUE FALSE \"\" FALSE TRUE TRUE", {}, true, {{"S-1-5-11", kFull, 3}}},
      {"CurrentUser", "FALSE TRUE FALSE FALSE \"\" TRUE FALSE TRUE", {}, true, {{user, kRead, 3}}},
      // read and full together leave only full
      {"Named", "FALSE FALSE FALSE TRUE Users TRUE TRUE TRUE", {}, true, {{kUsersSid, kFull, 3}}},
      {"Identifier", "FALSE FALSE FALSE TRUE S-1-5-32-551 TRUE FALSE TRUE", {}, true, {{"S-1-5-32-551", kRead, 3}}},
      // a grant replaces the account's entries; other accounts keep theirs
      {"Replaced",
       "TRUE FALSE FALSE FALSE \"\" TRUE FALSE TRUE",
       {{"S-1-1-0", kFull, 0}, {kUsersSid, 1, 0}},
       true,
       {{kUsersSid, 1, 0}, {"S-1-1-0", kRead, 3}}},
      {"Two", "TRUE FALSE TRUE FALSE \"\" FALSE TRUE TRUE", {}, true, {{"S-1-1-0", kFull, 3}, {"S-1-5-11", kFull, 3}}},
      // an unknown account changes nothing, and the script goes on
      {"Unknown", "FALSE FALSE FALSE TRUE NoSuchAccountHere TRUE TRUE TRUE", {}, true, {}},
      {"NoLevel", "TRUE FALSE FALSE FALSE \"\" FALSE FALSE TRUE", {}, true, {}},
      // the two reset forms: an empty list, no list; both asked for: an empty list
      {"ResetEmpty", "TRUE FALSE FALSE FALSE \"\" TRUE FALSE FALSE TRUE FALSE", {{"S-1-1-0", kFull, 3}}, true, {}},
      {"ResetNone", "FALSE FALSE FALSE FALSE \"\" FALSE FALSE FALSE FALSE TRUE", {}, false, {}},
      {"ResetBoth", "FALSE FALSE FALSE FALSE \"\" FALSE FALSE FALSE TRUE TRUE", {}, true, {}},
  };
  Checks c;
  for (const Case& x : cases) {
    std::vector<Entry> before{kBase};
    before.insert(before.end(), x.before.begin(), x.before.end());
    GiveEntries(std::string(kAclKey) + "\\" + x.key, before);
    std::string options = x.options;
    for (size_t n = std::count(options.begin(), options.end(), ' '); n < 9; ++n) options += " FALSE";
    c.Line("Set Access Control: \"" + kAclName + "\\" + x.key + "\" " + options + " FALSE FALSE TRUE FALSE FALSE");
  }
  // no kind chosen, a key that does not exist, an empty name: nothing happens, nothing fails
  c.Line("Set Access Control: \"" + kAclName + "\\Everyone\" FALSE FALSE TRUE FALSE \"\" TRUE FALSE TRUE")
      .Line("Set Access Control: \"" + kAclName +
            "\\Missing\" TRUE FALSE FALSE FALSE \"\" TRUE FALSE TRUE FALSE "
            "FALSE FALSE FALSE TRUE FALSE FALSE")
      .Line(
          "Set Access Control: \"\" TRUE FALSE FALSE FALSE \"\" TRUE FALSE TRUE FALSE FALSE TRUE TRUE TRUE TRUE "
          "TRUE");
  auto setup = TestSetup::FromScript("access", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  for (const Case& x : cases) {
    SCOPED_TRACE(x.key);
    bool present = false;
    std::vector<AccessEntry> entries;
    ASSERT_TRUE(ReadAccessEntries(SecuredKind::RegistryKey, kAclName + "\\" + x.key, present, entries));
    EXPECT_EQ(present, x.present);
    std::vector<Entry> expected;
    if (x.key != std::string("ResetEmpty") && x.present && x.key != std::string("ResetBoth")) {
      expected.push_back(kBase);
      expected.insert(expected.end(), x.after.begin(), x.after.end());
    }
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t k = 0; k < entries.size(); ++k)
      EXPECT_TRUE(expected[k] == entries[k])
          << k << ": " << entries[k].sid << " " << std::hex << entries[k].mask << " " << int(entries[k].flags);
  }
  bool present = false;
  std::vector<AccessEntry> entries;
  EXPECT_FALSE(ReadAccessEntries(SecuredKind::RegistryKey, kAclName + "\\Missing", present, entries));
  test::DeleteKeyTree(HKEY_CURRENT_USER, kAclKey);
}

// A key of HKEY_LOCAL_MACHINE\SOFTWARE exists in both registry views: the statement changes the
// one of the bitness mode, as "Write Registry" would write it.
TEST(AccessControl, RegistryKeysFollowTheBitnessMode) {
  const std::string key = "SOFTWARE\\VornikAccessView";
  auto everyone = [&](bool view64) {
    SetBitnessMode(view64 ? "x64" : "Win32");
    SelectRegistryView();
    bool present = false;
    std::vector<AccessEntry> entries;
    bool found = false;
    if (ReadAccessEntries(SecuredKind::RegistryKey, "HKEY_LOCAL_MACHINE\\" + key, present, entries))
      for (const AccessEntry& e : entries) found = found || (e.sid == kEveryoneSid && e.mask == kFull);
    ResetRegistryView();
    SetBitnessMode("Win32");
    return found;
  };
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    test::DeleteKeyTree(HKEY_LOCAL_MACHINE, key, view);
    HKEY k = nullptr;
    ASSERT_EQ(
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(k);
  }
  const std::string grant = "Set Access Control: \"HKEY_LOCAL_MACHINE\\" + key +
                            "\" TRUE FALSE FALSE FALSE \"\" FALSE TRUE TRUE FALSE FALSE FALSE FALSE TRUE FALSE FALSE";
  Checks c;
  c.Line(grant);
  auto setup = TestSetup::FromScript("view32", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  EXPECT_TRUE(everyone(false));
  EXPECT_FALSE(everyone(true));
  Checks c64;
  c64.Line("Set 64 Bit Mode: FALSE FALSE TRUE").Line(grant);
  auto setup64 = TestSetup::FromScript("view64", c64.Script());
  EXPECT_EQ(setup64->Run("/s").exitCode, 100u);
  EXPECT_TRUE(everyone(true));
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) test::DeleteKeyTree(HKEY_LOCAL_MACHINE, key, view);
}

// Files and folders under Wine keep Unix mode bits only: the entry for Everyone shows
// whether others may write, which is as far as a test here sees.
TEST(AccessControl, FilesAsFarAsModeBitsGo) {
  auto setup = TestSetup::FromScript("files", "Terminate with Exit Code: 100\n");
  const std::string file = setup->Scratch() + "\\acl file.txt", folder = setup->Scratch() + "\\acl folder";
  ASSERT_TRUE(WriteFileBytes(file, "x"));
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  auto everyoneMask = [](const std::string& path) {
    return AllowedAccess(SecuredKind::FileOrFolder, path, kEveryoneSid);
  };
  ASSERT_EQ(everyoneMask(file) & FILE_WRITE_DATA, 0u);
  ASSERT_EQ(everyoneMask(folder) & FILE_ADD_FILE, 0u);
  Checks c;
  for (const std::string& path : {file, folder, setup->Scratch() + "\\missing"})
    c.Line("Set Access Control: \"" + path +
           "\" TRUE FALSE FALSE FALSE \"\" TRUE TRUE TRUE FALSE FALSE TRUE FALSE "
           "FALSE FALSE FALSE");
  auto run = TestSetup::FromScript("files-run", c.Script());
  EXPECT_EQ(run->Run("/s").exitCode, 100u);
  EXPECT_NE(everyoneMask(file) & FILE_WRITE_DATA, 0u);
  EXPECT_NE(everyoneMask(folder) & FILE_ADD_FILE, 0u);
}

// Every file below a folder, as text.
void CollectTexts(const std::string& folder, std::vector<std::string>& texts) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = d.cFileName, path = folder + "\\" + name;
    if (name == "." || name == "..") continue;
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CollectTexts(path, texts);
    else
      texts.push_back(Read(path));
  } while (FindNextFileA(h, &d));
  FindClose(h);
}

// The accounts statements run in an installing setup, bad input among them: the script goes
// on to its end, and the password reaches neither the trace, nor the state file, the
// installer properties or the undo log in the engine cache.
TEST(AccountStatements, RunToTheEndAndKeepPasswordsOut) {
  const std::string product = "{5A5A5A5A-2727-4000-8000-000000000001}";
  const std::string script =
      // made at run time, so that the setup's own script does not carry it whole
      "Set Variable: PART pw-Secret-\n"
      "Set Variable: PW $PART$4711\n"
      "Create User: VornikUser \"Vornik User\" \"made by a setup\" $PW$ TRUE TRUE FALSE \"\" "
      "\"Administrators,\"\"\"\"\"\"Power Users\"\"\"\"\"\",NoSuchGroup\"\n"
      "Create User: \"\" \"\" \"\" $PW$ FALSE FALSE FALSE \"\" Users\n"
      "Create User: " +
      std::string(300, 'u') +
      " \"\" \"\" $PW$ FALSE FALSE TRUE no-such-computer Users\n"
      "Create Group: VornikGroup \"a group\" \"\"\n"
      "Create Group: \"\" \"\" \"\"\n"
      "Delete Group: VornikGroup \"\"\n"
      "Delete User: VornikUser \"\"\n"
      "Delete User: \"\" \"\"\n"
      "Create Share: \"$TEMPDIR$\" VornikShare \"a share\"\n"
      "Create Share: \"C:|no-such-computer\" VornikShare \"\"\n"
      "Delete Share: VornikShare\n"
      "Delete Share: \"|\"\n" +
      std::string(test::kInstallAppScript);
  auto setup = NativeSetup("accounts", script, {{"app\\a.txt", "a"}}, product);
  const std::string cache = setup->Scratch() + "\\cache";
  ForgetRegistration("NativeTest", product);
  EXPECT_EQ(RunNative(*setup, cache).exitCode, 100u);
  std::vector<std::string> texts;
  CollectTexts(cache, texts);
  EXPECT_GE(texts.size(), 5u);  // the engine, its state and the undo log at least
  for (const std::string& line : setup->Trace()) texts.push_back(line);
  for (const std::string& text : texts) EXPECT_EQ(text.find("pw-Secret-4711"), std::string::npos);
  EXPECT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  ForgetRegistration("NativeTest", product);
}

}  // namespace
}  // namespace vornik
