// Modify and repair runs of a native setup's cached engine under Wine. The engine cache holds
// the engine, its archive, the archive library and the state file, but none of the setup's
// data: the cached engine takes its installation source from the data folder that the state
// file of the installation names, and fails (silently: the result "CANCEL") only when that
// folder is gone.
#include <gtest/gtest.h>

#include "engine/common/file_ops.h"
#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;
using test::TestSetup;

// The changes wait for "Apply Changes" (IMMEDIATE=TRUE: they are applied as they are
// recorded). ADD=TRUE selects the component Extras. A run whose changes complete ends with
// 100, REMOVE=TRUE with 10; when the changes fail, LASTERROR is made to end the script as a
// runtime error (exit code 1603), so that the trace log shows it.
std::string Script(const std::string& title, const std::string& product, const std::string& revision) {
  return "@title " + title + "\n@product-code " + product + "\n@revision-code " + revision +
         "\n@version 1.0\n"
         "Set Variable: NATIVE_ENGINE TRUE\n"
         "Set Variable: DELAYUNTIL_APPLYCHANGES TRUE\n"
         "Set Variable: ADD FALSE\n"
         "Set Variable: IMMEDIATE FALSE\n"
         "If: IMMEDIATE equals TRUE\n"
         "  Set Variable: DELAYUNTIL_APPLYCHANGES FALSE\n"
         "End\n"
         "If: REMOVE equals TRUE\n"
         "  Apply Changes: \"\" RESULT FALSE TRUE\n"
         "  If: RESULT equals COMPLETE\n"
         "    Terminate with Exit Code: 10\n"
         "  End\n"
         "  Terminate with Exit Code: 1\n"
         "End\n"
         "Define Component: Program TRUE \"\"\n"
         "Define Component: Extras FALSE \"\"\n"
         "If: ADD equals TRUE\n"
         "  Set Component State: Extras TRUE\n"
         "End\n"
         "Get Component State: Program PROGRAM\n"
         "If: PROGRAM equals TRUE\n"
         "  Install Files: app to $TARGETDIR$ recursive\n"
         "End\n"
         "Get Component State: Extras EXTRAS\n"
         "If: EXTRAS equals TRUE\n"
         "  Install Files: extra to $TARGETDIR$ recursive\n"
         "End\n"
         "Apply Changes: \"\" RESULT TRUE FALSE\n"
         "If: RESULT equals COMPLETE\n"
         "  Terminate with Exit Code: 100\n"
         "End\n"
         "Set Variable: PROGRESS $LASTERROR$\n"
         "Terminate with Exit Code: 1\n";
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

class MaintenanceSource : public ::testing::Test {
 protected:
  // `id` (1 to 9) makes the test's product: the tests run in parallel.
  void Build(int id) {
    title_ = "VornikMaintenanceSource" + std::to_string(id);
    product_ = revision_ = "{6B6B6B6B-3333-4000-8000-00000000000" + std::to_string(id) + "}";
    revision_[1] = '7';
    Forget();
    setup_ = TestSetup::FromScript(
        "maint-source" + std::to_string(id), Script(title_, product_, revision_),
        {{"app\\f0.txt", "file 0"}, {"app\\sub\\f1.txt", "file 1"}, {"extra\\e0.txt", "extra 0"}});
    root_ = setup_->Temp() + "cache\\";
    cache_ = root_ + revision_ + "\\";
    app_ = setup_->Temp() + "app\\";
  }
  void TearDown() override { Forget(); }
  void Forget() { ForgetRegistration(title_, product_); }
  DWORD Install() { return setup_->Run("/s \"OVERRIDECACHE=" + root_ + "\" \"TARGETDIR=" + app_ + "\"").exitCode; }
  // The registered engine of the cache (`value` "ModifyPath" or "UninstallString"), run
  // silently with the arguments.
  DWORD RunRegistered(const std::string& value, const std::string& args) {
    const std::string command = RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, value);
    EXPECT_NE(Lower(command).find(Lower(cache_ + "setup.exe")), std::string::npos) << value << ": " << command;
    test::RunOptions o;
    o.env = {{"TMP", setup_->Temp()}, {"TEMP", setup_->Temp()}};
    return test::RunProgram(command + " /s \"/l=" + setup_->TraceFile() + "\" " + args, o).exitCode;
  }
  std::string TraceText() { return Lines(setup_->Trace()); }

  std::unique_ptr<TestSetup> setup_;
  std::string title_, product_, revision_, root_, cache_, app_;
};

TEST_F(MaintenanceSource, TheCachedEngineModifiesAndRepairsFromTheSetupsDataFolder) {
  struct Case {
    const char* what;
    std::string args;
    bool deleteInstalled, extras;
  } cases[] = {
      {"modify", "MODIFY=TRUE ADD=TRUE", false, true},
      {"modify by the maintenance default", "ADD=TRUE", false, true},
      {"repair", "REPAIR=TRUE", true, false},
      {"modify, applied at once", "MODIFY=TRUE ADD=TRUE IMMEDIATE=TRUE", false, true},
      {"repair, applied at once", "REPAIR=TRUE IMMEDIATE=TRUE", true, false},
  };
  Build(1);
  for (const auto& c : cases) {
    ASSERT_EQ(Install(), 100u) << c.what;
    ASSERT_EQ(Read(app_ + "sub\\f1.txt"), "file 1") << c.what;
    ASSERT_FALSE(Exists(app_ + "e0.txt")) << c.what;
    for (const char* f : {"setup.exe", "setup.res", "zel.lib", "setup.dat"}) {
      ASSERT_TRUE(Exists(cache_ + f)) << c.what << " " << f;
    }
    ASSERT_FALSE(Exists(cache_ + "setup.msi")) << "a native setup has no package";
    if (c.deleteInstalled) {
      ASSERT_TRUE(DeleteFileA((app_ + "sub\\f1.txt").c_str())) << c.what;
    }

    EXPECT_EQ(RunRegistered("ModifyPath", c.args), 100u) << c.what << "\n" << TraceText();
    EXPECT_EQ(Read(app_ + "f0.txt"), "file 0") << c.what;
    EXPECT_EQ(Read(app_ + "sub\\f1.txt"), "file 1") << c.what;
    EXPECT_EQ(Read(app_ + "e0.txt"), c.extras ? "extra 0" : "<missing>") << c.what;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "DisplayName"), title_) << c.what;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kIdent + product_, ""), cache_) << c.what;
    // the next run (no ADD) keeps the selection the modify run saved
    EXPECT_EQ(RunRegistered("ModifyPath", "REPAIR=TRUE"), 100u) << c.what;
    EXPECT_EQ(Exists(app_ + "e0.txt"), c.extras) << c.what;

    // the registered uninstall command takes away what the maintenance runs added too
    ASSERT_EQ(RunRegistered("UninstallString", ""), 10u) << c.what << "\n" << TraceText();
    EXPECT_FALSE(Exists(app_)) << c.what;
    EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "DisplayName"), "<no key>") << c.what;
    EXPECT_FALSE(Exists(cache_)) << c.what;
    for (const char* aside : {"~0", "~1", "~2"}) {  // the engine that ran the uninstall
      const std::string moved = root_ + aside;
      if (!Exists(moved)) continue;
      TakePendingRename(moved + "\\setup.exe", "");
      TakePendingRename(moved + "\\zel.lib", "");
      TakePendingRename(moved, "");
      DeleteFolderTree(moved);
    }
  }
}

TEST_F(MaintenanceSource, WithoutTheDataFolderASilentModifyCancelsAndChangesNothing) {
  Build(2);
  ASSERT_EQ(Install(), 100u);
  const std::string data = setup_->Folder() + "data", moved = setup_->Folder() + "data.moved";
  ASSERT_TRUE(MoveFileA(data.c_str(), moved.c_str()));
  EXPECT_EQ(RunRegistered("ModifyPath", "MODIFY=TRUE ADD=TRUE"), 1603u);
  EXPECT_NE(TraceText().find("sources not found"), std::string::npos) << TraceText();
  EXPECT_FALSE(Exists(app_ + "e0.txt"));
  EXPECT_EQ(Read(app_ + "f0.txt"), "file 0");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kUninstall + title_, "DisplayName"), title_);
  ASSERT_TRUE(MoveFileA(moved.c_str(), data.c_str()));
  // found again: the failed run kept the recorded data folder
  EXPECT_EQ(RunRegistered("ModifyPath", "MODIFY=TRUE ADD=TRUE"), 100u) << TraceText();
  EXPECT_EQ(Read(app_ + "e0.txt"), "extra 0");
  ASSERT_EQ(RunRegistered("UninstallString", ""), 10u);
  EXPECT_FALSE(Exists(app_));
}

}  // namespace
}  // namespace vornik
