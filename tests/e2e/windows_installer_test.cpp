// Windows Installer mode in built setups run under Wine, whose msi.dll installs real
// packages: a package that wixl built is carried by the setup and installed, repaired and
// removed through "Apply Changes"; bad packages end with a clear error and leave the machine
// as it was.
#include <gtest/gtest.h>

#include <cstdio>

#include "formats/pe_image.h"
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

// The other ways the mode runs the installer, chosen by MODE on the command line: an
// advertisement ("Apply Changes" with both flags false; Wine's installer leaves no trace of
// an advertised product, and the command line of each run kind is tested with the installer
// texts), an installation in the 64-bit mode and a patch run.
const char kModeScript[] =
    "Set Variable: MODE INSTALL\n"
    "If: MODE equals X64\n"
    "  Set 64 Bit Mode: FALSE FALSE TRUE\n"
    "End\n"
    "Install Files: app to $TARGETDIR$ recursive\n"
    "If: MODE equals ADVERTISE\n"
    "  Apply Changes: \"\" RESULT FALSE FALSE\n"
    "Else If: MODE equals PATCH\n"
    "  Apply Patch: RESULT\n"
    "Else If: REMOVE equals TRUE\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Apply Changes: \"\" RESULT TRUE FALSE\n"
    "End\n"
    "Write to Text File: $TEMPDIR$result.txt \"$RESULT$|$LASTERROR$\"\n"
    "Write to Text File: $TEMPDIR$cache.txt \"$ENGINECACHE$\"\n";

std::unique_ptr<test::TestSetup> ModeSetup(const std::string& name,
                                           const std::vector<std::pair<std::string, std::string>>& packages) {
  const std::string script = std::string("@title ") + kTitle + "\n@product-code " + kCode + "\n@revision-code " +
                             kRevision + "\n" + kModeScript;
  return test::TestSetup::FromScript(name, script, {{"app\\a.txt", "alpha"}}, {}, packages);
}

// The copy of the package that the installer keeps for the installed product.
std::string LocalPackage() {
  typedef UINT(WINAPI * Info)(LPCSTR, LPCSTR, LPSTR, DWORD*);
  HMODULE msi = LoadLibraryA("msi.dll");
  auto info = reinterpret_cast<Info>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiGetProductInfoA")));
  char path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  return info && info(kCode, "LocalPackage", path, &size) == 0 ? path : "<none>";
}

// A summary property of a package read through msi.dll: its text, or the number in `number`.
std::string SummaryText(const std::string& package, UINT property, INT* number = nullptr) {
  using Handle = unsigned long;
  typedef UINT(WINAPI * Open)(Handle, LPCSTR, UINT, Handle*);
  typedef UINT(WINAPI * Get)(Handle, UINT, UINT*, INT*, FILETIME*, LPSTR, DWORD*);
  typedef UINT(WINAPI * Close)(Handle);
  HMODULE msi = LoadLibraryA("msi.dll");
  auto open = reinterpret_cast<Open>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiGetSummaryInformationA")));
  auto get = reinterpret_cast<Get>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiSummaryInfoGetPropertyA")));
  auto close = reinterpret_cast<Close>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiCloseHandle")));
  Handle info = 0;
  if (!open || !get || !close || open(0, package.c_str(), 0, &info) != 0) return "<cannot open>";
  UINT type = 0;
  INT value = 0;
  char text[256] = {};
  DWORD size = sizeof text;
  get(info, property, &type, &value, nullptr, text, &size);
  close(info);
  if (number) *number = value;
  return text;
}

TEST_F(WindowsInstallerMode, AdvertisesAndInstallsRetargetedToTheSixtyFourBitView) {
  auto setup = ModeSetup("msi-modes", {{".msi", Package()}});
  // both flags false: the installer is asked to advertise the product, nothing more
  RunResult r = setup->Run("/s MODE=ADVERTISE");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*setup), "COMPLETE|");
  EXPECT_FALSE(Exists(InstalledFile("readme.txt"))) << "an advertisement installs no file";
  Forget();
  DeleteFileA((setup->Temp() + "cache.txt").c_str());

  // the 64-bit mode: the package is retargeted to x64 before the installer sees it
  r = setup->Run("/s MODE=X64");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*setup), "COMPLETE|");
  EXPECT_EQ(ProductState(), 5);
  EXPECT_EQ(Read(InstalledFile("readme.txt")), "Vornik package test: the main file\n");
  // the package the installer keeps for the product is the retargeted one; the engine cache
  // keeps the setup's own (each run retargets it again)
  std::string cache = Read(setup->Temp() + "cache.txt");
  while (!cache.empty() && (cache.back() == '\n' || cache.back() == '\r')) cache.pop_back();
  EXPECT_EQ(SummaryText(LocalPackage(), 7), "x64;1033");
  EXPECT_EQ(SummaryText(cache + "setup.msi", 7), "Intel;1033") << cache;
  EXPECT_EQ(SummaryText(setup->Folder() + "setup.msi", 7), "Intel;1033");
  r = setup->Run("/s REMOVE=TRUE");
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_NE(ProductState(), 5);
  EXPECT_FALSE(Exists(InstalledFile("readme.txt")));
}

TEST_F(WindowsInstallerMode, PatchRunsOnTheInstallerAndItsFailureIsSaid) {
  // wixl builds no patches: a file that is not one makes the installer fail, which the
  // statement reports with the system's text
  auto setup = ModeSetup("msi-patch", {{".msi", Package()}, {".msp", "not a patch"}});
  RunResult r = setup->Run("/s MODE=PATCH");
  ASSERT_FALSE(r.timedOut);
  const std::string result = Result(*setup);
  EXPECT_EQ(result.rfind("ERROR|", 0), 0u) << result;
  EXPECT_GT(result.size(), std::string("ERROR|").size()) << "the failure is said: " << result;
  EXPECT_NE(ProductState(), 5);
  EXPECT_FALSE(Exists(InstalledFile("readme.txt")));
  EXPECT_EQ(r.exitCode, 1603u) << "a failed installer run is the run's outcome";

  // without a package the engine is in its own mode, where a patch is always an error
  auto native = test::TestSetup::FromScript(
      "msi-patch-native", std::string("@title ") + kTitle + "\n@product-code " + kCode + "\n@revision-code " +
                              kRevision +
                              "\nApply Patch: RESULT\nWrite to Text File: $TEMPDIR$result.txt \"$RESULT$\"\n");
  r = native->Run("/s");
  EXPECT_EQ(r.exitCode, 1603u);
  EXPECT_EQ(Result(*native), "ERROR");
}

// "Run Light Mode Setup": the package file (a payload without an engine) becomes runnable for
// the run (the engine's own image in front of it, the archive library beside it), runs with
// the arguments, and its exit code is the result; the file is as it was afterwards.
TEST(LightModeSetup, RunsThePackageWithTheEngineAndRestoresIt) {
  auto light =
      test::TestSetup::FromScript("light-inner",
                                  "@title VornikLightInner\n@product-code {6B6B6B6B-3333-4000-8000-000000000001}\n"
                                  "@revision-code {6B6B6B6B-3333-4000-8000-000000000002}\n"
                                  "Write to Text File: $TEMPDIR$light.txt \"ran with $CMDLINE$\"\n"
                                  "Terminate with Exit Code: 7\n");
  std::string program;
  ASSERT_TRUE(ReadFileBytes(light->Exe(), program));
  const auto imageEnd = PeImageEnd(program);
  ASSERT_TRUE(imageEnd && *imageEnd < program.size());
  const std::string package = program.substr(size_t(*imageEnd));

  auto outer =
      test::TestSetup::FromScript("light-outer",
                                  "@title VornikLightOuter\n@product-code {6B6B6B6B-3333-4000-8000-000000000003}\n"
                                  "@revision-code {6B6B6B6B-3333-4000-8000-000000000004}\n"
                                  "Run Light Mode Setup: $TEMPDIR$light.pkg CODE \"/s COLOUR=blue\" TRUE\n"
                                  "Run Light Mode Setup: $TEMPDIR$absent.pkg MISSING \"/s\" TRUE\n"
                                  "Write to Text File: $TEMPDIR$result.txt \"$CODE$|$MISSING$\"\n");
  CreateDirectoryA(outer->Temp().c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(outer->Temp() + "light.pkg", package));
  // the package's support archive lies beside it, named after it
  ASSERT_TRUE(CopyFileA((light->Folder() + "setup.res").c_str(), (outer->Temp() + "light.res").c_str(), FALSE));
  RunResult r = outer->Run("/s");
  ASSERT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(Result(*outer), "7|-1") << "the inner setup's exit code; a missing package gives -1";
  EXPECT_NE(Read(outer->Temp() + "light.txt").find("COLOUR=blue"), std::string::npos);
  std::string after;
  EXPECT_TRUE(ReadFileBytes(outer->Temp() + "light.pkg", after));
  EXPECT_TRUE(after == package) << "the package file is restored";
  EXPECT_FALSE(Exists(outer->Temp() + "light.pkg.nox"));
  EXPECT_FALSE(Exists(outer->Temp() + "zel.lib")) << "the archive library's copy is removed";
}

}  // namespace
}  // namespace vornik
