// The maintenance loop in built setups under Wine: a first install registers the product and
// fills its engine cache; the registered uninstall command (the cached engine) finds the
// product again and removes everything, the cache and the registration included.
#include <gtest/gtest.h>

#include "engine/common/file_ops.h"
#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;
using test::TestSetup;

// MODE=probe reports what a later run of the setup finds: 21 maintenance with the previous
// selection and persistent value, 20 a first installation. REMOVE=TRUE uninstalls: 10 done,
// when it fails, LASTERROR is made to end the script as a runtime error (exit code 1603), so
// that the trace log shows it.
// Each test has a product of its own (the tests run in parallel).
struct Product {
  // The identities Script writes into the setup's header. Build makes the revision code from the
  // product code, so the three stay tied to one test id.
  std::string title, code, revision;
};

// Builds the script of one product at one version. REMOVE=TRUE is checked first and ends in 10
// when the undo completes. MODE=probe comes next. Only after both does the install define the
// components, select Docs, store the persistent NOTE, install the app folder and apply, ending in
// 100 on COMPLETE and 1 otherwise. A maintenance probe ends in 22, not 21, when Docs is no longer
// selected or NOTE no longer reads back as stored.
std::string Script(const Product& p, const std::string& version) {
  return "@title " + p.title + "\n@product-code " + p.code + "\n@revision-code " + p.revision +
         "\n@company Pellory\n@contact Ada\n@help-link https://pellory.example/help\n"
         "@update-link https://pellory.example/update\n@comments A test product\n@version " +
         version +
         "\n"
         "Set Variable: NATIVE_ENGINE TRUE\n"
         "Set Variable: MODE install\n"
         "If: REMOVE equals TRUE\n"
         "  Apply Changes: \"\" RESULT FALSE TRUE\n"
         "  If: RESULT equals COMPLETE\n"
         "    Terminate with Exit Code: 10\n"
         "  End\n"
         "  Set Variable: PROGRESS $LASTERROR$\n"
         "End\n"
         "If: MODE equals probe\n"
         "  If: MAINTENANCE equals TRUE\n"
         "    Get Component State: Docs DOCS\n"
         "    If: DOCS equals TRUE\n"
         "      If: NOTE equals \"kept$NEWLINE$over lines\"\n"
         "        Terminate with Exit Code: 21\n"
         "      End\n"
         "    End\n"
         "    Terminate with Exit Code: 22\n"
         "  End\n"
         "  Terminate with Exit Code: 20\n"
         "End\n"
         "Define Component: Program TRUE \"\"\n"
         "Define Component: Docs FALSE \"\"\n"
         "Set Component State: Docs TRUE\n"
         "Set Variable: persistent NOTE \"kept$NEWLINE$over lines\"\n"
         "Install Files: app to $TARGETDIR$ recursive\n"
         "Apply Changes: \"\" RESULT TRUE FALSE\n"
         "If: RESULT equals COMPLETE\n"
         "  Terminate with Exit Code: 100\n"
         "End\n"
         "Terminate with Exit Code: 1\n";
}

// Build must run first in each test: it sets every identity and path the other helpers read.
// TearDown then removes the registration whether the test passed or failed, so no product outlives
// its test.
class Maintenance : public ::testing::Test {
 protected:
  void TearDown() override { Forget(); }
  void Forget() { ForgetRegistration(title_, product_); }
  // `id` (1 to 99) makes the test's product.
  void Build(const std::string& name, int id, const std::string& version = "2.5.1", int files = 3) {
    char code[64];
    // The last group is ten zeros and two digits, so ids 1 to 99 keep the code at its fixed
    // length. For example, id 2 ends in 000000000002, while 100 would add a thirteenth digit.
    snprintf(code, sizeof code, "{6B6B6B6B-2222-4000-8000-0000000000%02d}", id);
    title_ = "VornikMaintenance" + std::to_string(id);
    product_ = revision_ = code;
    // Index 1 is the first hex digit after the brace: the revision code is the product code with
    // that 6 turned into 7.
    revision_[1] = '7';
    // Clears whatever an earlier run with the same id left registered, so the first Install is a
    // first installation and not a maintenance run.
    Forget();
    std::vector<SourceFile> sources;
    // File N holds "file N", 6 bytes for N below 10. The first test's size and content checks rely
    // on this.
    for (int k = 0; k < files; ++k)
      sources.push_back({"app\\f" + std::to_string(k) + ".txt", "file " + std::to_string(k)});
    setup_ = TestSetup::FromScript(name, Script({title_, product_, revision_}, version), sources);
    // Passed as OVERRIDECACHE. The engine keeps this product's cache in the subfolder named by the
    // revision code, cache_, and a cache in use is moved aside to ~0, ~1 under this root.
    root_ = setup_->Temp() + "cache\\";
    cache_ = root_ + revision_ + "\\";
    app_ = setup_->Temp() + "app\\";
  }
  // A silent first run into app_. Both arguments are quoted because the temp paths may hold
  // blanks.
  DWORD Install() { return setup_->Run("/s \"OVERRIDECACHE=" + root_ + "\" \"TARGETDIR=" + app_ + "\"").exitCode; }
  // The registered uninstall command, silent, with the trace log of the setup.
  std::string UninstallCommand() {
    // The command the install registered under the title's uninstall key. The first test expects
    // it to be the quoted cached engine with REMOVE=TRUE MODIFY=FALSE.
    std::string command = RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "UninstallString");
    return command + " /s \"/l=" + setup_->TraceFile() + "\"";
  }
  DWORD Uninstall() {
    test::RunOptions o;
    o.env = {{"TMP", setup_->Temp()}, {"TEMP", setup_->Temp()}};
    // Runs the registered command itself, not setup_, so the cached engine does the uninstall. TMP
    // and TEMP point at the setup's temp folder.
    return test::RunProgram(UninstallCommand(), o).exitCode;
  }
  // True while either trace of the registration is left: the uninstall entry showing the title, or
  // the ident key of the product code existing at all. RegString answers "<no key>" only when the
  // key is missing.
  bool Registered() {
    return RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "DisplayName") == title_ ||
           RegString(HKEY_LOCAL_MACHINE, kIdent + product_, "") != "<no key>";
  }

  std::unique_ptr<TestSetup> setup_;
  std::string title_, product_, revision_;
  std::string root_, cache_, app_;
};

TEST_F(Maintenance, InstallRegistersAndTheUninstallCommandRemovesEverything) {
  Build("maint-loop", 2);
  // An ASSERT, since every registry and cache check below presumes a completed install.
  ASSERT_EQ(Install(), 100u);
  const std::string engine = cache_ + "setup.exe";
  const std::string key = kUninstall + title_;
  // Each row holds a key, a value name and the text RegString renders. DWORDs read as "dword:N".
  // Version 2.5.1 gives major 2 and minor 5, and its third part is not stored.
  struct Value {
    std::string key, name, data;
  } values[] = {
      {key, "DisplayIcon", engine},
      {key, "DisplayName", title_},
      {key, "UninstallString", "\"" + engine + "\" REMOVE=TRUE MODIFY=FALSE"},
      {key, "QuietUninstallString", "\"" + engine + "\" REMOVE=TRUE MODIFY=FALSE /s"},
      {key, "ModifyPath", engine},
      {key, "Publisher", "Pellory"},
      {key, "Contact", "Ada"},
      {key, "HelpLink", "https://pellory.example/help"},
      {key, "URLUpdateInfo", "https://pellory.example/update"},
      {key, "Comments", "A test product"},
      {key, "DisplayVersion", "2.5.1"},
      {key, "VersionMajor", "dword:2"},
      {key, "VersionMinor", "dword:5"},
      {key, "InstallLocation", app_},
      {key, "EstimatedSize", "dword:1"},  // three files of 6 bytes: 1 KB, rounded up
      {kUninstall + product_, "UninstallString", cache_ + "setup.exe"},
      {kIdent + product_, "", cache_},
      {kIdent + product_, "VersionMajor", "dword:2"},
      {kIdent + product_, "VersionMinor", "dword:5"},
  };
  for (const auto& v : values)
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, v.key, v.name), v.data) << v.key << " " << v.name;
  SYSTEMTIME today;
  GetLocalTime(&today);
  char date[16];
  // The install date is the local date as eight digits: for example, month 3 and day 5 give the
  // four-digit year followed by 0305.
  snprintf(date, sizeof date, "%04u%02u%02u", unsigned(today.wYear), unsigned(today.wMonth), unsigned(today.wDay));
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, key, "InstallDate"), date);
  // Product code, revision code and title, one per line, each ending in CRLF. The damaged-state
  // test swaps out the first of these lines.
  EXPECT_EQ(Read(cache_ + "instance.dat"), std::string(product_) + "\r\n" + revision_ + "\r\n" + title_ + "\r\n");
  for (const char* f : {"setup.exe", "setup.res", "zel.lib", "setup.dat", "setup.par", "setup.lnk"})
    EXPECT_TRUE(Exists(cache_ + f)) << f;
  EXPECT_TRUE(Exists(cache_ + product_ + ".native.elements.log"));
  // NOTE's value is stored as written, with $NEWLINE$ unexpanded, on the line after its name.
  EXPECT_NE(Read(cache_ + "setup.dat").find("NOTE\r\nkept$NEWLINE$over lines\r\n"), std::string::npos);
  EXPECT_EQ(Read(app_ + "f1.txt"), "file 1");

  // a later run of the first setup finds the product, its selection and persistent value
  EXPECT_EQ(setup_->Run("/s MODE=probe").exitCode, 21u);

  // An ASSERT: the checks that follow only mean something if the uninstall completed.
  ASSERT_EQ(Uninstall(), 10u);
  EXPECT_FALSE(Exists(app_));
  EXPECT_FALSE(Registered());
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + product_, "UninstallString"), "<no key>");
  EXPECT_FALSE(Exists(cache_)) << "the cache goes (or is moved aside to go at restart)";
  EXPECT_EQ(setup_->Run("/s MODE=probe").exitCode, 20u) << "nothing is installed any more";
}

TEST_F(Maintenance, UninstallsThatKeepTheCacheStillUnregister) {
  struct Case {
    const char* args;
    bool cacheKept;
  } cases[] = {
      {"SAVEDATA=true MODIFY=FALSE", true},  // the data is kept
      {"MODIFY=TRUE", true},                 // a modify run of the native engine
      {"MODIFY=FALSE", false},
  };
  // Version "7" has no minor part, so VersionMinor reads 0 below.
  Build("maint-keep", 3, "7");
  // Each case installs again, because the previous case unregistered the product.
  for (const auto& c : cases) {
    ASSERT_EQ(Install(), 100u) << c.args;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "VersionMajor"), "dword:7");
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "VersionMinor"), "dword:0");
    // The setup program itself runs the removal here, not the cached engine. This is why nothing
    // is moved aside below.
    ASSERT_EQ(setup_->Run("/s REMOVE=TRUE " + std::string(c.args)).exitCode, 10u) << c.args;
    EXPECT_FALSE(Registered()) << c.args;
    EXPECT_FALSE(Exists(app_)) << c.args;
    EXPECT_EQ(Exists(cache_ + "setup.exe"), c.cacheKept) << c.args;
    EXPECT_FALSE(Exists(root_ + "~0")) << "an engine not running from the cache does not hold it";
  }
}

TEST_F(Maintenance, ACacheInUseIsMovedAsideToTheNextFreeName) {
  Build("maint-aside", 4);
  // The first uninstall moves the held cache to ~0. Taking the renames out leaves ~0 on disk, so
  // the second round finds that name taken and uses ~1.
  for (const char* aside : {"~0", "~1"}) {
    ASSERT_EQ(Install(), 100u) << aside;
    ASSERT_EQ(Uninstall(), 10u) << aside;
    EXPECT_FALSE(Exists(cache_)) << aside;
    EXPECT_FALSE(Registered()) << aside;
    const std::string moved = root_ + aside;
    EXPECT_TRUE(Exists(moved + "\\setup.exe")) << "the running engine could not be deleted";
    // Both the engine and its folder wait in the system's restart list with an empty target, that
    // is, for deletion. Each entry is checked and taken out, so a restart of the shared prefix
    // would not run it.
    EXPECT_TRUE(TakePendingRename(moved + "\\setup.exe", "")) << aside;
    EXPECT_TRUE(TakePendingRename(moved, "")) << aside;
    // zel.lib's entry is taken out if it is there, without checking for it.
    TakePendingRename(moved + "\\zel.lib", "");
  }
}

TEST_F(Maintenance, AnInterruptedUninstallCanBeRunAgain) {
  // 400 files make the uninstall last long enough to be caught part way through.
  Build("maint-interrupted", 5, "1.0", 400);
  ASSERT_EQ(Install(), 100u);
  test::RunOptions o;
  o.env = {{"TMP", setup_->Temp()}, {"TEMP", setup_->Temp()}};
  HANDLE process = test::StartProgram(UninstallCommand(), o);
  ASSERT_NE(process, nullptr);
  // ended as soon as the first files are gone
  bool started = false;
  for (int wait = 0; wait < 20000 && !started; ++wait) {
    // Polls every millisecond for up to 20000 rounds. The uninstall counts as started once
    // f399.txt is gone or the process has already ended. If neither happens, the ASSERT below
    // fails.
    started = !Exists(app_ + "f399.txt") || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    if (!started) Sleep(1);
  }
  // Ends the uninstall abruptly. The wait lets the process go before the registration is checked.
  TerminateProcess(process, 99);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  ASSERT_TRUE(started);
  EXPECT_TRUE(Registered()) << "ended before it finished";

  // A second run of the same registered command must finish the job from whatever the first one
  // left.
  ASSERT_EQ(Uninstall(), 10u);
  EXPECT_FALSE(Exists(app_));
  EXPECT_FALSE(Registered());
  EXPECT_FALSE(Exists(cache_));
}

TEST_F(Maintenance, AMissingCacheFolderIsReportedInsteadOfHalfAnUninstall) {
  Build("maint-missing", 6);
  ASSERT_EQ(Install(), 100u);
  // Removes only the cache. The installed files and the registration stay.
  DeleteFolderTree(cache_);
  ASSERT_FALSE(Exists(cache_));
  // 1603 is the runtime-error exit the REMOVE branch forces through LASTERROR.
  EXPECT_EQ(setup_->Run("/s REMOVE=TRUE MODIFY=FALSE").exitCode, 1603u);
  bool reported = false;
  for (const auto& line : setup_->Trace())
    reported = reported || line.find("engine cache folder " + root_ + revision_ + " is missing") != std::string::npos;
  EXPECT_TRUE(reported);
  EXPECT_TRUE(Registered()) << "the registration stays with the files it belongs to";
  EXPECT_EQ(Read(app_ + "f0.txt"), "file 0");
}

TEST_F(Maintenance, ADamagedOrForeignStateFileMeansAFirstInstallation) {
  Build("maint-damaged", 7);
  ASSERT_EQ(Install(), 100u);
  // The original texts, kept so that each case can be undone before the next one.
  const std::string state = Read(cache_ + "setup.dat"), instance = Read(cache_ + "instance.dat");
  struct Case {
    const char* what;
    std::string file, text;
  } cases[] = {
      {"truncated", "setup.dat", state.substr(0, state.size() / 2)},
      {"garbage", "setup.dat", std::string("\x00\xff$\r\n\x01", 6)},
      {"another product", "instance.dat",
       "{00000000-0000-0000-0000-000000000000}\r\n" + instance.substr(instance.find('\n') + 1)},
  };
  // Each case damages one file and expects the probe to see a first installation (20). It then
  // restores both files and expects maintenance (21) again, so the next case starts from a good
  // state.
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteFileBytes(cache_ + c.file, c.text));
    EXPECT_EQ(setup_->Run("/s MODE=probe").exitCode, 20u) << c.what;
    ASSERT_TRUE(WriteFileBytes(cache_ + "setup.dat", state));
    ASSERT_TRUE(WriteFileBytes(cache_ + "instance.dat", instance));
    EXPECT_EQ(setup_->Run("/s MODE=probe").exitCode, 21u) << c.what;
  }
  // Shows that the restored cache still uninstalls.
  ASSERT_EQ(Uninstall(), 10u);
}

}  // namespace
}  // namespace vornik
