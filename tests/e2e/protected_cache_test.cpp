// An elevated run (under Wine every run is one) follows no redirection of its per-machine
// engine cache that the user's own side could have written: neither a state file in the
// per-user cache folder nor the product's engine-cache key under HKEY_CURRENT_USER.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;

const char kOwnProduct[] = "{5A5A5A5A-2727-4000-8000-000000000011}";
const char kOwnRevision[] = "{5A5A5A5A-2727-4000-8000-000000000012}";

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = {};
  return SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)) ? std::string(path) + "\\" : std::string();
}

TEST(ProtectedCache, AnElevatedRunFollowsNoPerUserRedirection) {
  const std::string machine = ShellFolder(CSIDL_COMMON_APPDATA) + kOwnRevision + "\\";
  const std::string perUser = ShellFolder(CSIDL_LOCAL_APPDATA) + kOwnRevision + "\\";
  ASSERT_NE(machine, perUser);
  auto setup = test::TestSetup::FromScript(
      "protected", test::NativePreamble("ProtectedCache", kOwnProduct, kOwnRevision) + test::kInstallAppScript,
      {{"app\\a.txt", "a"}});
  const std::string planted = setup->Scratch() + "\\planted\\" + kOwnRevision;
  ForgetRegistration("ProtectedCache", kOwnProduct);
  test::DeleteKeyTree(HKEY_CURRENT_USER, kIdent + kOwnProduct, KEY_WOW64_32KEY);
  // a state file in the user's own cache folder, and the user's own engine-cache key
  ASSERT_TRUE(CreateDirectoryA(perUser.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(WriteFileBytes(perUser + "setup.dat", "planted"));
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (kIdent + kOwnProduct).c_str(), 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(planted.c_str()), DWORD(planted.size() + 1));
  RegCloseKey(k);

  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  EXPECT_TRUE(Exists(machine + "setup.exe"));
  EXPECT_TRUE(Exists(machine + kOwnProduct + ".native.data.log"));
  EXPECT_FALSE(Exists(planted));
  EXPECT_FALSE(Exists(perUser + kOwnProduct + ".native.data.log"));
  EXPECT_EQ(Read(perUser + "setup.dat"), "planted");

  EXPECT_EQ(setup->Run("/s MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(Exists(machine + kOwnProduct + ".native.data.log"));
  DeleteFileA((perUser + "setup.dat").c_str());
  RemoveDirectoryA(perUser.c_str());
  test::DeleteKeyTree(HKEY_CURRENT_USER, kIdent + kOwnProduct, KEY_WOW64_32KEY);
  ForgetRegistration("ProtectedCache", kOwnProduct);
}

}  // namespace
}  // namespace vornik
