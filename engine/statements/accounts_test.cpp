// The account code called in-process (the system keeps an added user only inside the
// process that added it under Wine), the security layer on registry keys, and the protected
// descriptor of the per-machine engine cache.
#include "engine/statements/accounts.h"

#include <gtest/gtest.h>
#include <lm.h>

#include "engine/common/file_ops.h"
#include "engine/common/security.h"
#include "engine/common/wide_text.h"

namespace vornik {
namespace {

TEST(Accounts, GroupListsTakeTheFirstEntryOfEachEntry) {
  const struct {
    const char* list;
    TextList groups;
  } cases[] = {
      {"Administrators,Users", {"Administrators", "Users"}},
      {"\"Power Users\"", {"Power"}},  // the quoted entry is split again
      {"\"\"\"Power Users\"\"\",Guests", {"Power Users", "Guests"}},
      {"\"Staff,extra\",Users", {"Staff", "Users"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(UserGroupNames(c.list), c.groups) << c.list;
}

TEST(Accounts, WellKnownGroupsMatchInAnyLetterCase) {
  ASSERT_NE(FindWellKnownGroup("aDMINISTRATORS"), nullptr);
  EXPECT_STREQ(FindWellKnownGroup("aDMINISTRATORS")->sid, "S-1-5-32-544");
  EXPECT_STREQ(FindWellKnownGroup("remote desktop users")->sid, "S-1-5-32-555");
  EXPECT_EQ(FindWellKnownGroup("Administrator"), nullptr);
  EXPECT_EQ(FindWellKnownGroup(""), nullptr);
  // found through the identifier: the name this system gives the group
  EXPECT_EQ(LocalGroupName("administrators"), AccountNameOfSid(SidFromText("S-1-5-32-544")));
  EXPECT_FALSE(LocalGroupName("administrators").empty());
  EXPECT_EQ(LocalGroupName("Staff"), L"Staff");
}

TEST(Accounts, UserFlags) {
  const struct {
    bool fixed, never, disabled;
    DWORD flags;
  } cases[] = {
      {false, false, false, 1}, {true, false, false, 65},  {false, true, false, 65537},
      {false, false, true, 3},  {true, true, true, 65603},
  };
  for (const auto& c : cases) {
    NewUser u;
    u.fixedPassword = c.fixed;
    u.neverExpires = c.never;
    u.disabled = c.disabled;
    EXPECT_EQ(NewUserFlags(u), c.flags);
  }
}

TEST(Accounts, ShareTargets) {
  const struct {
    const char* path;
    const char* target;
    bool printer;
  } cases[] = {
      {"C:", "C:\\", false},
      {"C:\\", "C:\\", false},
      {"C:\\Data\\", "C:\\Data", false},
      {"C:\\Data", "C:\\Data", false},
      {"Office Laser", "Office Laser", true},
  };
  for (const auto& c : cases) {
    bool printer = false;
    EXPECT_EQ(ShareTarget(c.path, printer), c.target);
    EXPECT_EQ(printer, c.printer) << c.path;
  }
}

TEST(Accounts, CreatedUserReadsBackInTheSameProcess) {
  NewUser user;
  user.name = "VornikAccountsTest";
  user.fullName = "Vornik Test";
  user.comment = "made by a test";
  user.password = "pw-Secret-1";
  user.neverExpires = true;
  CreateUserWithGroups("", user, {"Users", "NoSuchGroupAnywhere", ""});
  USER_INFO_0* info = nullptr;
  ASSERT_EQ(NetUserGetInfo(nullptr, L"VornikAccountsTest", 0, reinterpret_cast<LPBYTE*>(&info)), DWORD(NERR_Success));
  EXPECT_STREQ(info->usri0_name, L"VornikAccountsTest");
  NetApiBufferFree(info);
  EXPECT_EQ(DeleteUser("", user.name), std::optional<DWORD>(DWORD(NERR_Success)));
  EXPECT_NE(NetUserGetInfo(nullptr, L"VornikAccountsTest", 0, reinterpret_cast<LPBYTE*>(&info)), DWORD(NERR_Success));
}

TEST(Accounts, BadInputNeverCrashes) {
  const std::string longName(300, 'n');
  for (const std::string& name : {std::string(), longName}) {
    NewUser user;
    user.name = name;
    CreateUserWithGroups("", user, {"Users"});
    EXPECT_TRUE(AddLocalGroup("", name, "x"));
    EXPECT_TRUE(DeleteLocalGroup("", name));
    EXPECT_TRUE(DeleteUser("", name));
    EXPECT_NE(AddShare("", "C:\\", name, ""), std::optional<DWORD>(DWORD(NERR_Success)));
    EXPECT_TRUE(DeleteShare("", name));  // Wine answers success to any share name
    EXPECT_TRUE(AccountSid(name).empty());
  }
  // a computer that does not exist
  EXPECT_TRUE(DeleteUser("no-such-computer-here", "x"));
}

// ---- access lists on registry keys (the system keeps them whole there) ----

const char kKey[] = "Software\\VornikSecurityUnit";

class SecuredKey : public ::testing::Test {
 protected:
  void SetUp() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, kKey); }
  const std::string name = std::string("HKEY_CURRENT_USER\\") + kKey;
};

TEST_F(SecuredKey, EntriesWrittenReadBackExactly) {
  AccessList list;
  ASSERT_TRUE(list.Load(SecuredKind::RegistryKey, name));
  list.MakeAbsent();
  list.MakePresent();
  list.AddAllowed(SidFromText(kEveryoneSid), 0x1200A9, 3);
  list.AddAllowed(SidFromText(kUsersSid), 0x1F01FF, 0);
  ASSERT_TRUE(list.Write());
  bool present = false;
  std::vector<AccessEntry> entries;
  ASSERT_TRUE(ReadAccessEntries(SecuredKind::RegistryKey, "HKCU\\" + std::string(kKey), present, entries));
  EXPECT_TRUE(present);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].sid, "S-1-1-0");
  EXPECT_EQ(entries[0].mask, 0x1200A9u);
  EXPECT_EQ(entries[0].flags, 3);
  EXPECT_EQ(entries[1].sid, "S-1-5-32-545");
  EXPECT_EQ(entries[1].mask, 0x1F01FFu);
  // removing an account takes all of its entries
  ASSERT_TRUE(list.Load(SecuredKind::RegistryKey, name));
  list.RemoveAccount(SidFromText(kEveryoneSid));
  ASSERT_TRUE(list.Write());
  ASSERT_TRUE(ReadAccessEntries(SecuredKind::RegistryKey, name, present, entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].sid, "S-1-5-32-545");
}

TEST_F(SecuredKey, MissingObjectsAndUnknownAccounts) {
  AccessList list;
  EXPECT_FALSE(list.Load(SecuredKind::RegistryKey, name + "\\Missing"));
  list.AddAllowed(SidFromText(kEveryoneSid), 1, 0);
  EXPECT_TRUE(list.Write());  // nothing loaded: nothing to write
  EXPECT_FALSE(list.Load(SecuredKind::RegistryKey, ""));
  EXPECT_FALSE(list.Load(SecuredKind::FileOrFolder, "C:\\no\\such\\folder"));
  EXPECT_TRUE(AccountSid("NoSuchAccountAnywhere").empty());
  EXPECT_EQ(SidText(AccountSid("S-1-5-32-544")), "S-1-5-32-544");
  EXPECT_TRUE(AccountSid("S-1-x").empty());
}

TEST_F(SecuredKey, CacheDescriptorIsExactAndAppliesAsItIs) {
  const std::vector<BYTE>& descriptor = ProtectedCacheDescriptor();
  ASSERT_FALSE(descriptor.empty());
  EXPECT_EQ(DescriptorText(descriptor.data(), DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
  // the same descriptor given to a key reads back entry for entry, its parent's entries cut off
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  EXPECT_EQ(RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, PSECURITY_DESCRIPTOR(descriptor.data())), ERROR_SUCCESS);
  DWORD size = 0;
  RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, nullptr, &size);
  std::vector<BYTE> read(size ? size : 1);
  EXPECT_EQ(RegGetKeySecurity(k, DACL_SECURITY_INFORMATION, read.data(), &size), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(DescriptorText(read.data(), DACL_SECURITY_INFORMATION),
            "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)");
}

// Wine keeps Unix mode bits on folders: what Everyone may do shows whether the protected
// list (which gives Everyone nothing) reached the folder.
DWORD EveryoneMask(const std::string& path) { return AllowedAccess(SecuredKind::FileOrFolder, path, kEveryoneSid); }

TEST(ProtectedFolder, GivenInTheCreateCall) {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  const std::string base = std::string(temp) + "vornik-protected-" + std::to_string(GetCurrentProcessId()) + "\\";
  SetProtectedFolder(base + "cache\\", ProtectedCacheDescriptor().data());
  ASSERT_TRUE(ForceDirectories(base + "cache\\sub"));
  ASSERT_TRUE(ForceDirectories(base + "plain"));
  ASSERT_TRUE(ForceDirectories(base + "existing"));
  SetProtectedFolder(std::string(), nullptr);
  EXPECT_NE(EveryoneMask(base + "plain") & FILE_LIST_DIRECTORY, 0u);
  EXPECT_EQ(EveryoneMask(base + "cache"), 0u);
  // Wine answers success but keeps the folder's mode bits as they were: for Windows to confirm
  EXPECT_TRUE(ProtectFolder(base + "existing"));
  EXPECT_TRUE(FolderOwnedByAdministrators(base + "existing"));  // made by this process's user
  EXPECT_FALSE(FolderOwnedByAdministrators(base + "missing"));
  DeleteFolderTree(base);
}

}  // namespace
}  // namespace vornik
