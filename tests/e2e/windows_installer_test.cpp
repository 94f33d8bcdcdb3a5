// Windows Installer mode in built setups run under Wine, whose msi.dll installs real
// packages: a package that wixl built is carried by the setup and installed, repaired and
// removed through "Apply Changes"; bad packages end with a clear error and leave the machine
// as it was.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/native_test_util.h"
#include "tests/support/system_snapshot.h"

namespace vornik {
namespace {

using namespace native_test;
using test::RunResult;

constexpr char kTitle[] = "VornikMsiTest";
constexpr char kCode[] = "{6B6B6B6B-2222-4000-8000-000000000001}";
constexpr char kRevision[] = "{6B6B6B6B-2222-4000-8000-000000000002}";
constexpr char kKey[] = "Software\\VornikPackageTest";

// Installs with REMOVE unset, removes with REMOVE=TRUE; the first statement's header is FILES0,
// which the package shows in its registry value "Files".
const char kScript[] =
    "Install Files: app to $TARGETDIR$ recursive\n"
    "If: REMOVE equals TRUE\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Apply Changes: \"\" RESULT TRUE FALSE\n"
    "End\n"
    "Is MSI Setup Installed: {6B6B6B6B-2222-4000-8000-000000000001} INSTALLED\n"
    "Write to Text File: $TEMPDIR$result.txt \"$RESULT$|$LASTERROR$|$INSTALLED$\"\n"
    "Write to Text File: $TEMPDIR$progress.txt \"$VESK_thProgress$ $VESK_thMax$\"\n";

std::string Package() {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(ZEL_MSI_TEST_PACKAGE, bytes));
  return bytes;
}

std::unique_ptr<test::TestSetup> MsiSetup(const std::string& name, const std::string& package) {
  const std::string script =
      std::string("@title ") + kTitle + "\n@product-code " + kCode + "\n@revision-code " + kRevision + "\n" + kScript;
  return test::TestSetup::FromScript(name, script, {{"app\\a.txt", "alpha"}}, {}, {{".msi", package}});
}

int ProductState() {
  typedef int(WINAPI * Query)(LPCSTR);
  HMODULE msi = LoadLibraryA("msi.dll");
  auto query = reinterpret_cast<Query>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiQueryProductStateA")));
  return query ? query(kCode) : -100;
}

std::string InstalledFile(const char* name) {
  char folder[MAX_PATH] = {};
  GetEnvironmentVariableA("LOCALAPPDATA", folder, MAX_PATH);
  return std::string(folder) + "\\VornikPackageTest\\" + name;
}

// The run's result line; the file is gone before each run.
std::string Result(const test::TestSetup& s) {
  const std::string path = s.Temp() + "result.txt";
  std::string text = Read(path);
  DeleteFileA(path.c_str());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

class WindowsInstallerMode : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override { Forget(); }
  void Forget() {
    if (ProductState() == 5) {
      typedef UINT(WINAPI * Configure)(LPCSTR, int, int);
      HMODULE msi = LoadLibraryA("msi.dll");
      auto configure =
          reinterpret_cast<Configure>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiConfigureProductA")));
      if (configure) configure(kCode, 0, 2);  // absent
    }
    ForgetRegistration(kTitle, kCode);
    test::DeleteKeyTree(HKEY_CURRENT_USER, kKey);
  }
};

TEST_F(WindowsInstallerMode, InstallsRepairsAndRemovesThePackage) {
  auto setup = MsiSetup("msi-mode", Package());
  RunResult r = setup->Run("/s");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*setup), "COMPLETE||TRUE");
  EXPECT_EQ(ProductState(), 5);
  EXPECT_EQ(Read(InstalledFile("readme.txt")), "Vornik package test: the main file\n");
  EXPECT_TRUE(Exists(InstalledFile("extra.txt")));  // the second feature
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "Greeting"), "from the package");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "Files"), "TRUE");  // published by "Install Files"
  EXPECT_NE(RegString(HKEY_CURRENT_USER, kKey, "Location"), "<no value>");
  // the installer's progress messages moved the progress variables (Wine's installer reports
  // more progress than its totals announce: the position ends past the total there)
  long position = -1, total = -1;
  ASSERT_EQ(std::sscanf(Read(setup->Temp() + "progress.txt").c_str(), "%ld %ld", &position, &total), 2);
  EXPECT_GT(total, 0);
  EXPECT_GT(position, 0);

  // a second run repairs: a deleted file comes back
  ASSERT_TRUE(DeleteFileA(InstalledFile("extra.txt").c_str()));
  r = setup->Run("/s");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*setup), "COMPLETE||TRUE");
  EXPECT_TRUE(Exists(InstalledFile("extra.txt")));

  // removal
  r = setup->Run("/s REMOVE=TRUE");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*setup), "COMPLETE||FALSE");
  EXPECT_NE(ProductState(), 5);
  EXPECT_FALSE(Exists(InstalledFile("readme.txt")));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "Greeting").rfind("<no ", 0), 0u);
}

TEST_F(WindowsInstallerMode, BadPackagesEndWithAClearErrorAndChangeNothing) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string damaged = Package();
  damaged.resize(damaged.size() / 2);
  const Case cases[] = {{"not a package", "this is a text file, not an installer package"},
                        {"damaged package", damaged}};
  for (const Case& c : cases) {
    auto setup = MsiSetup("msi-bad", c.bytes);
    RunResult r = setup->Run("/s");
    ASSERT_FALSE(r.timedOut) << c.what;
    const std::string result = Result(*setup);
    EXPECT_EQ(result.rfind("ERROR|", 0), 0u) << c.what << ": " << result;
    EXPECT_GT(result.size(), std::string("ERROR||FALSE").size()) << c.what << ": the error is said";
    EXPECT_NE(ProductState(), 5) << c.what;
    EXPECT_FALSE(Exists(InstalledFile("readme.txt"))) << c.what;
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, kKey, "Greeting").rfind("<no ", 0), 0u) << c.what;
  }
}

}  // namespace
}  // namespace vornik
