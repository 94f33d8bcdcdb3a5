// The native installation under failures, in built setups under Wine: a failure at any
// change rolls back to the state before, an install ended halfway is picked up by the next
// run and uninstalled, a full disk is reported and rolled back.
#include <gtest/gtest.h>

#include <cstdio>

#include "formats/undo_log_files.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/system_snapshot.h"

namespace vornik {
namespace {

using namespace native_test;

// ---- Rollback: a failure at any change leaves the machine as it was ----

namespace rollback {

const char kScript[] =
    "Set Variable: APP $TEMPDIR$app\n"
    "Set Variable: NATIVE_ERROR ABORT\n"
    "Set Variable: NATIVE_OVERWRITE ALWAYS\n"
    "Set Variable: NATIVE_OVERWRITE_OLDER TRUE\n"
    "Set Variable: DB 7\n"
    "Set Variable: DC 9\n"
    "Set Variable: DD 1\n"
    "Install Files: app to $APP$ recursive\n"
    "Write Registry: \"\" 1 Software\\VornikTest\\Roll A \"new a\" TRUE FALSE\n"
    "Write Registry: \"\" 1 Software\\VornikTest\\Roll\\New B $DB$ FALSE TRUE\n"
    "Create Folder: $APP$\\made\\deeper\n"
    "Set Environment: VORNIK_ROLL \";x\" 0 1 TRUE FALSE\n"
    "Edit INI File: $APP$ existing.ini 0 Main Key New\n"
    "Edit INI File: $APP$ fresh.ini 0 Main Key New\n"
    "Install Files: late\\g1.txt to $APP$\\late\n"
    "Write Registry: \"\" 1 Software\\VornikTest\\Roll C $DC$ FALSE TRUE\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n"
    "If: not RESULT equals COMPLETE\n"
    "  Terminate with Exit Code: 1\n"
    "End\n"
    "Set Variable: DELAYUNTIL_APPLYCHANGES FALSE\n"
    "Write Registry: \"\" 1 Software\\VornikTest\\Roll D $DD$ FALSE TRUE\n"
    "Terminate with Exit Code: 100\n";

// f1 to f3 below, and f4 to f20 spread over three new subfolders (some overwriting files
// that are there): a few dozen changes in all
std::vector<SourceFile> Files() {
  std::vector<SourceFile> files = {{"app\\f1.txt", "one"}, {"app\\f2.txt", "two, new"}, {"app\\sub\\f3.txt", "three"}};
  for (int i = 4; i <= 20; ++i)
    files.push_back(
        {"app\\more" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".txt", "file " + std::to_string(i)});
  files.push_back({"late\\g1.txt", "late one"});
  return files;
}

void CleanMachine(const std::string& app, const std::string& cache) {
  test::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey, KEY_WOW64_32KEY);
  HKEY env;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &env) == ERROR_SUCCESS) {
    RegDeleteValueA(env, "VORNIK_ROLL");
    RegCloseKey(env);
  }
  test::RunProgram("cmd.exe /c rmdir /s /q \"" + app + "\"");
  test::RunProgram("cmd.exe /c rmdir /s /q \"" + cache + "\"");
}

// What was there before the install: a file, a registry value and an INI key it overwrites,
// an environment variable it appends to.
void PrepareMachine(const std::string& app) {
  CreateDirectoryA(app.c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(app + "\\f2.txt", "two, old"));
  ASSERT_TRUE(WriteFileBytes(app + "\\existing.ini", "[Main]\r\nKey=Old\r\nOther=1\r\n"));
  CreateDirectoryA((app + "\\more1").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(app + "\\more1\\f7.txt", "seven, old"));
  ASSERT_TRUE(WriteFileBytes(app + "\\more1\\f10.txt", "ten, old"));
  SetRegString(HKEY_CURRENT_USER, "Software\\VornikTest\\Roll", "A", "old a");
  SetRegString(HKEY_CURRENT_USER, "Environment", "VORNIK_ROLL", "base");
}

// The folders and keys the install touches, and the one environment variable (the rest of
// the environment is other tests' business).
struct Machine {
  test::SystemSnapshot snapshot;
  std::string environment;
};

Machine TakeMachine(const std::string& temp) {
  test::SnapshotScope scope;
  scope.folders = {temp};
  scope.keys = {{HKEY_CURRENT_USER, kTestKey}};
  return {test::SystemSnapshot::Take(scope), RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_ROLL")};
}

std::string Difference(const Machine& before, const Machine& after) {
  std::string d = test::Difference(before.snapshot, after.snapshot);
  if (before.environment != after.environment)
    d += "~ VORNIK_ROLL: " + before.environment + " -> " + after.environment + "\n";
  return d;
}

}  // namespace rollback

TEST(NativeInstall, AFailureAtAnyChangeRollsBackToTheStateBefore) {
  using namespace rollback;
  auto setup = NativeSetup("native-rollback", kScript, Files());
  const std::string temp = setup->Temp(), app = temp + "app", cache = temp + "cache";
  struct Case {
    std::string name;
    std::string obstacle;  // a folder where a file must go
    std::string args;
  };
  std::vector<Case> cases = {
      {"first file", app + "\\f1.txt", ""},
      {"overwritten file", app + "\\f2.txt", ""},
      {"file in a new subfolder", app + "\\sub\\f3.txt", ""},
      {"second registry value", "", "DB=notanumber"},
      {"file of the second install statement", app + "\\late\\g1.txt", ""},
      {"last change", "", "DC=notanumber"},
      {"a change after Apply Changes", "", "DD=notanumber"},
  };
  for (int i : {4, 7, 9, 13, 17, 20})
    cases.push_back(
        {"file " + std::to_string(i), app + "\\more" + std::to_string(i % 3) + "\\f" + std::to_string(i) + ".txt", ""});
  for (const char* mode : {"FALSE", "TRUE"}) {
    for (const Case& c : cases) {
      // a change after "Apply Changes" runs at once only in immediate mode (a value given
      // on the command line of a silent run wins over the script's)
      if (c.args == "DD=notanumber" && std::string(mode) == "TRUE") continue;
      SCOPED_TRACE(c.name + ", delayed " + mode);
      CleanMachine(app, cache);
      PrepareMachine(app);
      if (!c.obstacle.empty()) {
        DeleteFileA(c.obstacle.c_str());  // an overwritten file's place
        test::RunProgram("cmd.exe /c mkdir \"" + c.obstacle + "\"");
      }
      Machine before = TakeMachine(temp);
      RunNative(*setup, cache, std::string("DELAYUNTIL_APPLYCHANGES=") + mode + " " + c.args);
      EXPECT_EQ(Difference(before, TakeMachine(temp)), "");
    }
  }
  // without a failure everything is there, and nothing of the rollback machinery is left
  CleanMachine(app, cache);
  PrepareMachine(app);
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Read(app + "\\f2.txt"), "two, new");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikTest\\Roll", "C"), "dword:9");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_ROLL"), "base;x");
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  EXPECT_FALSE(Exists(base + ".backup"));
  EXPECT_FALSE(Exists(base + ".native.journal.log"));
  EXPECT_TRUE(Exists(base + ".native.elements.log"));
  // a failed second run undoes only its own changes: the machine and the log stay as the
  // first run left them
  std::vector<std::string> log;
  for (const char* suffix : kUndoLogSuffixes) log.push_back(Read(base + suffix));
  const Machine installed = TakeMachine(temp);
  RunNative(*setup, cache, "DC=notanumber");
  EXPECT_EQ(Difference(installed, TakeMachine(temp)), "");
  for (size_t k = 0; k < log.size(); ++k) EXPECT_EQ(Read(base + kUndoLogSuffixes[k]), log[k]) << kUndoLogSuffixes[k];
  CleanMachine(app, cache);
  test::RunProgram("cmd.exe /c rmdir /s /q \"" + cache + "\"");
}

// ---- An install killed halfway: the next run and an uninstall leave nothing behind ----

TEST(NativeInstall, AKilledInstallIsPickedUpByTheNextRunAndUninstalled) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_OVERWRITE ALWAYS\n"
      "Set Variable: NATIVE_OVERWRITE_OLDER TRUE\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Install Files: app to $APP$ recursive\n"
      "  Write Registry: \"\" 1 Software\\VornikKilled Done yes TRUE FALSE\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  // 300 files in seven subfolders, installed folder by folder, names in order: d0\f000.bin
  // comes first, d6\f293.bin last
  std::vector<SourceFile> files;
  const std::string chunk(64 * 1024, 'x');
  char name[32];
  for (int i = 0; i < 300; ++i) {
    snprintf(name, sizeof name, "app\\d%d\\f%03d.bin", i % 7, i);
    files.push_back({name, chunk + std::to_string(i)});
  }
  auto setup = NativeSetup("native-killed", script, files);
  const std::string temp = setup->Temp(), app = temp + "app", cache = temp + "cache";
  test::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\VornikKilled");
  CreateDirectoryA(cache.c_str(), nullptr);  // the engine cache root is there on every system
  // the installation's places (the killed engine's own support folder stays, as after any crash)
  test::SnapshotScope scope;
  scope.folders = {app, cache};
  scope.keys = {{HKEY_CURRENT_USER, "Software\\VornikKilled"}};
  auto machine = [&] { return test::SystemSnapshot::Take(scope); };
  test::SystemSnapshot before = machine();
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  auto killHalfway = [&] {
    HANDLE process = setup->Start("/s \"OVERRIDECACHE=" + cache + "\"");
    ASSERT_NE(process, nullptr);
    // ended while it copies (the first file of the second folder is there): some files are
    // there, not all
    for (int i = 0; i < 4000 && !Exists(app + "\\d1\\f001.bin"); ++i) Sleep(5);
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
    CloseHandle(process);
    EXPECT_TRUE(Exists(app + "\\d1\\f001.bin"));
    EXPECT_FALSE(Exists(app + "\\d6\\f293.bin")) << "the run was ended before its end";
    EXPECT_TRUE(Exists(base + ".native.journal.log"));
  };
  // ended, then uninstalled at once
  killHalfway();
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_EQ(test::Difference(before, machine()), "");
  // ended, run again to the end, then uninstalled
  killHalfway();
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_FALSE(Exists(base + ".native.journal.log")) << "the next run folded the journal into the log";
  // an uninstall as the registered command runs it: not a modify run, which keeps the cache
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall MODIFY=FALSE").exitCode, 100u);
  EXPECT_EQ(test::Difference(before, machine()), "");
}

// ---- A full disk: a clear error naming the file, a rollback, nothing left behind ----
// Runs from full_disk_test.sh, which makes a 1 MB drive and names it in ZEL_SMALL_DRIVE.

TEST(NativeFullDisk, ClearErrorAndNothingLeftBehind) {
  const char* drive = getenv("ZEL_SMALL_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "needs the small drive of full_disk_test.sh";
  const char script[] =
      "Set Variable: APP $DRIVE$app\n"
      "Set Variable: NATIVE_ERROR ABORT\n"
      "Install Files: small1.txt big.bin small2.txt to $APP$\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup(
      "native-full", std::string("Set Variable: DRIVE X\n") + script,
      {{"small1.txt", std::string(10000, 's')}, {"big.bin", std::string(3 << 20, 'b')}, {"small2.txt", "after"}});
  const std::string cache = setup->Temp() + "cache";
  RunNative(*setup, cache, std::string("DRIVE=") + drive);
  const std::string big = std::string(drive) + "app\\big.bin";
  TextList trace = setup->Trace();
  std::string error;
  bool inside = false;
  for (const std::string& line : trace) {
    if (line == "        </NATIVE ERROR>") break;
    if (inside) error += line + "|";
    if (line == "        <NATIVE ERROR>") inside = true;
  }
  EXPECT_NE(error.find(big), std::string::npos) << error;
  // the system's text: "There is not enough space on the disk." (Windows), "Disk full." (Wine)
  EXPECT_TRUE(error.find("space") != std::string::npos || error.find("full") != std::string::npos) << error;
  EXPECT_FALSE(Exists(std::string(drive) + "app")) << "rolled back";
  EXPECT_FALSE(Exists(cache + "\\" + kRevision)) << "no log of a first install that was rolled back";
}

// A silent run under the default policy has nobody to ask: the first file the drive cannot
// take ends the installation, which is rolled back, and the run ends 1603, unregistered.
TEST(NativeFullDisk, ASilentRunEndsWith1603AndNothingLeftBehind) {
  const char* drive = getenv("ZEL_SMALL_DRIVE");
  if (!drive || !*drive) GTEST_SKIP() << "needs the small drive of full_disk_test.sh";
  std::vector<SourceFile> files;
  for (int i = 0; i < 200; ++i)
    files.push_back({"app\\f" + std::to_string(i) + ".bin", std::string(10000, 'a' + i % 26)});
  auto setup = NativeSetup("native-full-silent",
                           "Set Variable: DRIVE X\n"
                           "Install Files: app to $DRIVE$app recursive\n"
                           "Write Registry: \"\" 1 Software\\VornikFull Done yes TRUE FALSE\n"
                           "Apply Changes: \"\" RESULT TRUE FALSE\n",
                           files, "{5A5A5A5A-1111-4000-8000-0000000000F1}");
  const std::string cache = setup->Temp() + "cache";
  const test::RunResult r = RunNative(*setup, cache, std::string("DRIVE=") + drive);
  EXPECT_EQ(r.exitCode, 1603u);
  TextList lines;
  for (const std::string& line : setup->Trace())
    if (line.rfind("    <ExitCode>", 0) == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("    <ExitCode>1603: a change failed: ", 0), 0u) << lines[0];
  EXPECT_FALSE(Exists(std::string(drive) + "app")) << "rolled back";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikFull", "Done"), "<no key>");
  EXPECT_EQ(RegString(HKEY_LOCAL_MACHINE, kIdent + "{5A5A5A5A-1111-4000-8000-0000000000F1}", ""), "<no key>");
  EXPECT_FALSE(Exists(cache + "\\" + kRevision));
}

}  // namespace
}  // namespace vornik
