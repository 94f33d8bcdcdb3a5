// The native installation engine in built setups under Wine: files, registry values,
// folders, environment variables and INI entries installed, the undo log they leave, the
// uninstall that removes them, and the results of "Apply Changes".
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;

// MODE defaults to install. MODE=uninstall undoes the logged changes. Any other MODE queues one
// change of each kind and applies them. Either way, a RESULT other than COMPLETE ends in 1, so 100
// means the chosen branch completed.
const char kInstallScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP $TEMPDIR$app\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Install Files: app to $APP$ recursive\n"
    "  Write Registry: \"\" 1 Software\\VornikBasic\\Basic Name \"hello world\" TRUE FALSE\n"
    "  Write Registry: \"\" 1 Software\\VornikBasic\\Basic\\Deeper Count 42 FALSE TRUE\n"
    "  Create Folder: $APP$\\logs\n"
    "  Set Environment: VORNIK_TEST_PATH \";added\" 0 1 TRUE FALSE\n"
    "  Edit INI File: $APP$ settings.ini 0 Main Key Value\n"
    "  Apply Changes: \"\" RESULT TRUE FALSE\n"
    "End\n"
    "If: not RESULT equals COMPLETE\n"
    "  Terminate with Exit Code: 1\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

TEST(NativeInstall, InstallsLogsAndUninstalls) {
  // Clears the key in the 32-bit view, so a value left by an earlier run cannot pass the checks.
  test::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\VornikBasic", KEY_WOW64_32KEY);
  // Gives the environment value a base, so the append can be seen: "base" plus ";added" is
  // "base;added".
  SetRegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH", "base");
  auto setup =
      NativeSetup("native-basic", kInstallScript, {{"app\\a.txt", "first file"}, {"app\\sub\\b.txt", "second file"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);

  EXPECT_EQ(Read(app + "\\a.txt"), "first file");
  EXPECT_EQ(Read(app + "\\sub\\b.txt"), "second file");
  EXPECT_TRUE(Exists(app + "\\logs"));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikBasic\\Basic", "Name"), "hello world");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikBasic\\Basic\\Deeper", "Count"), "dword:42");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH"), "base;added");
  char ini[256] = {};
  // Reads the entry through the system's INI functions rather than comparing the file's bytes.
  GetPrivateProfileStringA("Main", "Key", "", ini, sizeof ini, (app + "\\settings.ini").c_str());
  EXPECT_STREQ(ini, "Value");

  // the four files, line for line
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  // HKEY_CURRENT_USER, 0x80000001, written as a signed 32-bit decimal, which is how the log
  // records the root.
  const std::string hkcu = "-2147483647";
  // Holds, by index, the operation names, their data, their weights and their bitness, one line
  // per change.
  std::vector<std::string> log = test::UndoLogTexts(base);
  EXPECT_EQ(log[0], Lines({"Delete Folder", "Delete File", "Delete Folder", "Delete File", "Delete Registry",
                           "Delete Registry", "Delete Folder", "Delete Environment", "Remove INI Entry"}));
  // Folders come before the files in them. The first registry record lists Basic and VornikBasic
  // as keys it created. The second lists only Deeper, because Basic existed by then. The
  // environment and INI records carry their details as one nested comma field.
  EXPECT_EQ(
      log[1],
      Lines({Comma({app}), Comma({app + "\\a.txt"}), Comma({app + "\\sub"}), Comma({app + "\\sub\\b.txt"}),
             Comma({hkcu, "Software\\VornikBasic\\Basic", "Name", "Software\\VornikBasic\\Basic",
                    "Software\\VornikBasic"}),
             Comma({hkcu, "Software\\VornikBasic\\Basic\\Deeper", "Count", "Software\\VornikBasic\\Basic\\Deeper"}),
             Comma({app + "\\logs"}), Comma({Comma({hkcu, "Environment", "VORNIK_TEST_PATH", ";added", "1", "FALSE"})}),
             Comma({Comma({app + "\\settings.ini", "Main", "Key", ""})})}));
  EXPECT_EQ(log[2], Lines({"1024", "1024", "1024", "1024", "1536", "1024", "1024", "1024", "10240"}));
  // One Win32 line per record, since the script never enters 64-bit mode.
  EXPECT_EQ(log[3], Lines(TextList(9, "Win32")));
  // No journal is left once the changes have been applied completely.
  EXPECT_FALSE(Exists(base + ".native.journal.log"));

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(Exists(app)) << "every file and folder of the install is gone";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikBasic", ""), "<no key>");
  // Only the ";added" that the install appended is taken out, so the base value survives.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH"), "base");
  EXPECT_FALSE(Exists(base + ".native.elements.log"));
  HKEY env;
  // The uninstall restored the value rather than removing it, so the test removes it itself.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &env) == ERROR_SUCCESS) {
    RegDeleteValueA(env, "VORNIK_TEST_PATH");
    RegCloseKey(env);
  }
}

// ---- The results of "Apply Changes" ----

const char kResultScript[] =
    "Set Variable: APP $TEMPDIR$app\n"
    "Set Variable: EXPECT COMPLETE\n"
    "Set Variable: NATIVE_ERROR ABORT\n"
    "Set Variable: NATIVE_OVERWRITE ALWAYS\n"
    "Set Variable: NATIVE_OVERWRITE_OLDER TRUE\n"
    "Set Variable: ABORTONERROR FALSE\n"
    "Set Variable: DELAYUNTIL_APPLYCHANGES TRUE\n"
    "Install Files: x.txt to $APP$\n"
    "If: not NATIVE_PROGRESS equals 0\n"
    "  Terminate with Exit Code: 4\n"
    "End\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n"
    "Apply Patch: $PATCHRESULT$\n"
    "If: not RESULT equals $EXPECT$\n"
    "  Terminate with Exit Code: 1\n"
    "End\n"
    "If: not PATCHRESULT equals ERROR\n"
    "  Terminate with Exit Code: 2\n"
    "End\n"
    "If: RESULT equals CANCEL\n"
    "  If: not LASTERROR equals \"Setup cancelled\"\n"
    "    Terminate with Exit Code: 3\n"
    "  End\n"
    "End\n"
    "If: RESULT equals REBOOT\n"
    "  If: not REBOOTCOMPUTER equals TRUE\n"
    "    Terminate with Exit Code: 5\n"
    "  End\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

TEST(NativeInstall, ApplyChangesResults) {
  // DELAYUNTIL_APPLYCHANGES queues the install. The script ends in 4 if NATIVE_PROGRESS shows work
  // before "Apply Changes", in 1 if RESULT is not EXPECT, and in 2 unless "Apply Patch" yields
  // ERROR. EXPECT is overridden on the command line for each run.
  auto setup = NativeSetup("native-results", kResultScript, {{"x.txt", "new content"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  // queued: nothing happens before "Apply Changes", which completes
  EXPECT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Read(app + "\\x.txt"), "new content");
  // a folder where the file must go and NATIVE_ERROR "ABORT" without ABORTONERROR: CANCEL
  ASSERT_TRUE(DeleteFileA((app + "\\x.txt").c_str()));
  // A folder now stands where the file must be written, so the copy fails. With NATIVE_ERROR ABORT
  // and ABORTONERROR FALSE, the result is CANCEL.
  ASSERT_TRUE(CreateDirectoryA((app + "\\x.txt").c_str(), nullptr));
  // (the first run registered the product: MAINTENANCE=FALSE keeps the next runs first
  // installations, which need no installation source)
  EXPECT_EQ(RunNative(*setup, cache, "EXPECT=CANCEL MAINTENANCE=FALSE").exitCode, 100u);
  ASSERT_TRUE(RemoveDirectoryA((app + "\\x.txt").c_str()));
  // a target held open without sharing: written at the next restart
  ASSERT_TRUE(WriteFileBytes(app + "\\x.txt", "old content"));
  // Share mode 0 keeps any other opener from reading, writing or replacing the file while the run
  // happens.
  HANDLE held = CreateFileA((app + "\\x.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunNative(*setup, cache, "EXPECT=REBOOT MAINTENANCE=FALSE").exitCode, 100u);
  CloseHandle(held);
  // The new content is staged in the revision's cache folder as move.0, to replace the target at
  // restart.
  const std::string replacement = cache + "\\" + kRevision + "\\move.0";
  EXPECT_EQ(Read(replacement), "new content");
  EXPECT_EQ(Read(app + "\\x.txt"), "old content");
  // the rename waits in the system's list for the restart (a restart itself would run every
  // other test's pending entries in this shared prefix: the rename is checked, then taken out)
  EXPECT_TRUE(TakePendingRename(replacement, app + "\\x.txt"));
}

// "Set Environment" adds an element to a ";"-separated list once: an install, a modify and a
// repair leave it there once, and the uninstall takes out only what the install added, never
// an element that only begins alike ("C:\\Vornik\\bin2").
TEST(NativeInstall, AnEnvironmentListHoldsItsElementOnceThenNotAtAll) {
  // The first Set Environment appends ";C:\Vornik\bin" and the second prepends "c:\vornik\lib;".
  // Parameters 0 1 append and 0 0 prepend, as the basic test and VORNIK_FRONT show.
  const char script[] =
      "Set Variable: MODE install\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Set Environment: VornikPathTest \";C:\\Vornik\\bin\" 0 1 TRUE FALSE\n"
      "  Set Environment: VornikPathTest \"c:\\vornik\\lib;\" 0 0 TRUE FALSE\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "If: not RESULT equals COMPLETE\n  Terminate with Exit Code: 1\nEnd\n"
      "Terminate with Exit Code: 100\n";
  // A product code of its own, so the install, modify and repair runs below meet only this test's
  // registration.
  auto setup = NativeSetup("native-envlist", script, {}, "{5A5A5A5A-1111-4000-8000-0000000000E1}");
  const std::string cache = setup->Temp() + "cache";
  // bin2 only begins like bin, and Lib differs from lib only in letter case. Both must be treated
  // as other elements.
  const std::string before = "C:\\Windows;C:\\Vornik\\bin2;C:\\Vornik\\Lib";
  SetRegString(HKEY_CURRENT_USER, "Environment", "VornikPathTest", before);
  const std::string installed = "C:\\Windows;C:\\Vornik\\bin2;C:\\Vornik\\Lib;C:\\Vornik\\bin";
  // the install, then a modify and a repair of the installed product (maintenance runs)
  for (const char* run : {"install", "modify", "repair"}) {
    SCOPED_TRACE(run);
    ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
    EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VornikPathTest"), installed)
        << "the lib folder was there already (in another letter case): not added, not logged";
  }
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // The uninstall takes out bin alone. bin2 and Lib stay because neither was added.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VornikPathTest"), before);
  HKEY env;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &env) == ERROR_SUCCESS) {
    RegDeleteValueA(env, "VornikPathTest");
    RegCloseKey(env);
  }
}

TEST(NativeInstall, AnUninstallOfAFileInUseDeletesItAtTheRestart) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "  If: not RESULT equals REBOOT\n"
      "    Terminate with Exit Code: 1\n"
      "  End\n"
      "Else\n"
      "  Install Files: app to $APP$\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-inuse", script, {{"app\\busy.txt", "busy"}, {"app\\free.txt", "free"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  // Held without sharing through the uninstall, so the engine cannot delete the file now.
  HANDLE held = CreateFileA((app + "\\busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  CloseHandle(held);
  EXPECT_FALSE(Exists(app + "\\free.txt"));
  EXPECT_TRUE(Exists(app + "\\busy.txt")) << "in use: deleted at the restart";
  // The deletion waits in the system's restart list as a rename with an empty target. Taking it
  // out keeps a restart of the shared prefix from running it.
  EXPECT_TRUE(TakePendingRename(app + "\\busy.txt", ""));
}

// ---- Shared and permanent files ----

const char kSharedDlls[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls";

std::string SharedCount(const std::string& file) {
  HKEY k;
  // Reads in the 32-bit view, where the value name is the file's full path. A missing key or value
  // both answer "none".
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return "none";
  DWORD v = 0, size = sizeof v, type = 0;
  LONG e = RegQueryValueExA(k, file.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? std::to_string(v) : "none";
}

void SetSharedCount(const std::string& file, DWORD v, bool remove = false) {
  HKEY k;
  // An ASSERT inside a void helper only returns from the helper, so a failure here does not stop
  // the test.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  if (remove)
    RegDeleteValueA(k, file.c_str());
  else
    RegSetValueExA(k, file.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
  RegCloseKey(k);
}

TEST(NativeInstall, SharedFilesCountAndPermanentFilesStay) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_OVERWRITE ALWAYS\n"
      "Set Variable: NATIVE_OVERWRITE_OLDER TRUE\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Install Files: shared\\*.dll to $APP$ shared\n"
      "  Install Files: keep.txt to $APP$ permanent\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup(
      "native-shared", script,
      {{"shared\\s1.dll", "one"}, {"shared\\s2.dll", "two"}, {"shared\\s3.dll", "three"}, {"keep.txt", "permanent"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  // The folder and two copies exist before the install. s2 is on disk without a count, and s3
  // carries a count of 3. s1 is new.
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  const std::string s1 = app + "\\s1.dll", s2 = app + "\\s2.dll", s3 = app + "\\s3.dll";
  ASSERT_TRUE(WriteFileBytes(s2, "an unregistered copy"));
  ASSERT_TRUE(WriteFileBytes(s3, "a registered copy"));
  SetSharedCount(s3, 3);
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  // Worked counts: s1 starts at 1. s2 gets 2, because an existing unregistered copy counts as one
  // plus this install. s3 goes from 3 to 4.
  EXPECT_EQ(SharedCount(s1), "1");
  EXPECT_EQ(SharedCount(s2), "2");
  EXPECT_EQ(SharedCount(s3), "4");
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  EXPECT_EQ(test::UndoLogTexts(base)[0], Lines({"Unshare File", "Unshare File", "Unshare File"}))
      << "shared files are not deleted directly, permanent files are not logged";

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // s1's count drops from 1 to 0, so the file is deleted and its value removed. s2 drops from 2 to
  // 1 and stays, holding the content NATIVE_OVERWRITE ALWAYS wrote. s3 returns to 3.
  EXPECT_FALSE(Exists(s1));
  EXPECT_EQ(SharedCount(s1), "none");
  EXPECT_EQ(Read(s2), "two");
  EXPECT_EQ(SharedCount(s2), "1");
  EXPECT_EQ(SharedCount(s3), "3");
  // A permanent file has no undo entry, so it survives the uninstall.
  EXPECT_EQ(Read(app + "\\keep.txt"), "permanent");
  // Removes the three counts this test created or changed in the shared prefix.
  for (const std::string& f : {s1, s2, s3}) SetSharedCount(f, 0, true);
}

// ---- NATIVE_LOGGING "FALSE": nothing logged, nothing to roll back ----

TEST(NativeInstall, WithoutLoggingNothingIsLoggedOrRolledBack) {
  const char script[] =
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_LOGGING FALSE\n"
      "Set Variable: NATIVE_ERROR ABORT\n"
      "Install Files: app to $APP$\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-nolog", script, {{"app\\a.txt", "a"}, {"app\\b.txt", "b"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  // No REMOVE branch is needed: the test only looks at what one install leaves behind.
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\b.txt").c_str(), nullptr));  // the second file fails
  // The exit code is not checked, because only the files and cache left behind matter here.
  RunNative(*setup, cache);
  EXPECT_EQ(Read(app + "\\a.txt"), "a") << "nothing logged: the rollback has nothing to undo";
  EXPECT_FALSE(Exists(cache + "\\" + kRevision)) << "no log, no journal, no backups";
}

// ---- What each change kind writes, and what its uninstall takes away ----

TEST(NativeInstall, ChangeKindsWriteAndUninstallExactly) {
  // NATIVE_ERROR IGNORE lets the run go on past the bad number. Each statement exercises one kind
  // or one option of a kind, and the uninstall undoes them all except Kept.
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$kinds\n"
      "Set Variable: NATIVE_ERROR IGNORE\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds S \"text value\" TRUE FALSE\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds I -5 FALSE TRUE\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds Bad notanumber FALSE TRUE\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds E %TEMP%\\x FALSE EXPANDSTRING\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds M last FALSE APPEND\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds M first FALSE PREPEND\n"
      "  Write Registry: \"\" 1 Software\\VornikKinds B \"0a ff 10\" FALSE BINARY\n"
      "  Write Registry: 10 1 Software\\VornikKinds Kept stays TRUE FALSE\n"
      "  Set Environment: VORNIK_FRONT B 0 0 TRUE FALSE\n"
      "  Set Environment: VORNIK_NEW fresh 0 2 TRUE FALSE\n"
      "  Edit INI File: $APP$ a.ini 1 S Exists new\n"
      "  Edit INI File: $APP$ a.ini 3 S List front\n"
      "  Edit INI File: $APP$ a.ini 4 S Drop two\n"
      "  Install Files: ro.txt to $APP$ read-only hidden\n"
      "  Delete Files: $APP$\\junk\\ *.tmp TRUE FALSE\n"
      "  Copy/Move Local Files: $APP$\\src *.txt $APP$\\copied \"\" TRUE \"|TRUE\"\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-kinds", script, {{"ro.txt", "read-only and hidden"}});
  const std::string app = setup->Temp() + "kinds", cache = setup->Temp() + "cache", key = "Software\\VornikKinds";
  test::DeleteKeyTree(HKEY_CURRENT_USER, key);
  SetRegString(HKEY_CURRENT_USER, "Environment", "VORNIK_FRONT", "A");
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  // Exists is already set, List has two elements and Drop has three. These are the bases for the
  // INI modes 1, 3 and 4.
  ASSERT_TRUE(WriteFileBytes(app + "\\a.ini", "[S]\r\nExists=old\r\nList=a, b\r\nDrop=one, two, three\r\n"));
  for (const char* d : {"\\junk", "\\src", "\\src\\deep"}) ASSERT_TRUE(CreateDirectoryA((app + d).c_str(), nullptr));
  // Each file's content is its own relative path, so the copies below show where they came from.
  for (const char* f : {"\\junk\\x.tmp", "\\junk\\y.tmp", "\\junk\\keep.dat", "\\src\\one.txt", "\\src\\deep\\two.txt"})
    ASSERT_TRUE(WriteFileBytes(app + f, f));

  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "S"), "text value");
  // -5 written as a DWORD wraps to 2^32 - 5 = 4294967291.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "I"), "dword:4294967291");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "Bad"), "<no value>") << "not a number: error 1700, ignored";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "E"), "%TEMP%\\x");
  // APPEND adds last first and PREPEND then puts first ahead of it.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "M"), "7:first|last||");
  // The three bytes written from "0a ff 10", with 0a showing as a newline.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "B"), std::string("3:\n\xff\x10"));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_FRONT"), "BA") << "no separator";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_NEW"), "fresh");
  // Mode 1 left Exists as it was, mode 3 put front at the head of List, and mode 4 took two out of
  // Drop.
  EXPECT_EQ(Read(app + "\\a.ini"), "[S]\r\nExists=old\r\nList=front, a, b\r\nDrop=one, three\r\n");
  DWORD attributes = GetFileAttributesA((app + "\\ro.txt").c_str());
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  // Only the *.tmp files under junk are deleted. keep.dat does not match the pattern.
  EXPECT_FALSE(Exists(app + "\\junk\\x.tmp"));
  EXPECT_TRUE(Exists(app + "\\junk\\keep.dat"));
  // The copy reaches into the deep subfolder and keeps its structure.
  EXPECT_EQ(Read(app + "\\copied\\one.txt"), "\\src\\one.txt");
  EXPECT_EQ(Read(app + "\\copied\\deep\\two.txt"), "\\src\\deep\\two.txt");
  EXPECT_TRUE(Exists(app + "\\src\\one.txt")) << "copied, not moved";

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // Kept is the one value written with 10 as its first argument, and the uninstall leaves it.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "Kept"), "stays");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "S"), "<no value>");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, key, "M"), "<no value>");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_FRONT"), "A") << "exactly the added text goes";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_NEW"), "<no value>");
  // The uninstall takes front out of List, but two does not come back into Drop, and Exists keeps
  // its old value.
  EXPECT_EQ(Read(app + "\\a.ini"), "[S]\r\nExists=old\r\nList=a, b\r\nDrop=one, three\r\n");
  EXPECT_FALSE(Exists(app + "\\ro.txt"));
  // The copies are undone, while the sources under src, never logged, are not touched.
  EXPECT_FALSE(Exists(app + "\\copied"));
  test::DeleteKeyTree(HKEY_CURRENT_USER, key);
  HKEY env;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &env) == ERROR_SUCCESS) {
    RegDeleteValueA(env, "VORNIK_FRONT");
    RegCloseKey(env);
  }
}

// ---- Self-registration, and an undo log damaged by hand ----

TEST(NativeInstall, SelfRegisteringFilesAreRegisteredAndUnregistered) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Install Files: selfreg.dll to $APP$ self-register\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  std::string dll;
  // The DLL built for these tests. Installing it must set Software\VornikSelfReg State to
  // "registered", as checked below.
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/selfreg.dll"), dll));
  auto setup = NativeSetup("native-selfreg", script, {{"selfreg.dll", dll}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  test::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\VornikSelfReg");
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikSelfReg", "State"), "registered");
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  // Self-registration adds an Unregister File record after the file's own Delete File.
  EXPECT_EQ(test::UndoLogTexts(base)[0], Lines({"Delete Folder", "Delete File", "Unregister File"}));
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // Unregistering removes the whole key, not just the value.
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikSelfReg", "State"), "<no key>");
  EXPECT_FALSE(Exists(app));
}

TEST(NativeInstall, ADamagedUndoLogIsSkippedWhereItCannotBeRead) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Install Files: a.txt to $APP$\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-damaged", script, {{"a.txt", "a"}});
  // A file outside the install whose path is written into the damaged data log below.
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache", decoy = setup->Temp() + "decoy.txt";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  ASSERT_TRUE(WriteFileBytes(decoy, "not the setup's"));
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  // entries with unknown operations, missing items, bad roots and weights, and one file a
  // line longer than the others
  const char* suffixes[] = {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"};
  const char* added[] = {
      "Launch Missiles\r\nDelete Registry\r\nDelete Environment\r\nDelete File\r\nRemove INI Entry\r\n", "",
      "1024\r\nlots\r\n-5\r\n99999999999\r\n1\r\n", "Win32\r\nia64\r\nnonsense\r\n\r\nx64\r\nextra\r\n"};
  std::string decoyLine = decoy + "\r\n12345,Software\\x,y\r\n\"\"\r\n\r\n\",,,\r\n";
  // Built at run time, so it is set here. decoyLine lives to the end of the test, which keeps the
  // pointer valid for the loop.
  added[1] = decoyLine.c_str();
  for (int k = 0; k < 4; ++k) {
    std::string text;
    ASSERT_TRUE(ReadFileBytes(base + suffixes[k], text));
    ASSERT_TRUE(WriteFileBytes(base + suffixes[k], text + added[k]));
  }
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_EQ(Read(decoy), "not the setup's") << "an operation the engine does not know touches nothing";
  // The original entries ahead of the damage still undo the install.
  EXPECT_FALSE(Exists(app + "\\a.txt"));
}

// ---- 64-bit mode: the record keeps the view it was made in, and so does its undo ----

std::string Reg64(const std::string& key, const std::string& name, REGSAM view) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[256] = {};
  // One byte short of the zeroed buffer, so a string that fills it still ends in a NUL.
  DWORD size = sizeof buf - 1;
  LONG e = RegQueryValueExA(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  return e == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

TEST(NativeInstall, SixtyFourBitRecordsUseTheSixtyFourBitView) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app64\n"
      "Set Variable: DELAYUNTIL_APPLYCHANGES TRUE\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "Else\n"
      "  Set 64 Bit Mode: FALSE FALSE TRUE\n"
      "  Write Registry: \"\" 2 SOFTWARE\\VornikView\\Inner Which sixty-four TRUE FALSE\n"
      "  Install Files: s.dll to $APP$ shared\n"
      "  Set 64 Bit Mode: TRUE FALSE FALSE\n"
      "  Write Registry: \"\" 2 SOFTWARE\\VornikView\\Inner Which thirty-two TRUE FALSE\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-view", script, {{"s.dll", "shared"}});
  const std::string cache = setup->Temp() + "cache", file = setup->Temp() + "app64\\s.dll";
  const std::string key = "SOFTWARE\\VornikView\\Inner";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Reg64(key, "Which", KEY_WOW64_64KEY), "sixty-four");
  EXPECT_EQ(Reg64(key, "Which", KEY_WOW64_32KEY), "thirty-two");
  // the shared count of the file in the 64-bit view, after the nested folder record
  HKEY k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDlls", 0,
                          KEY_READ | KEY_WOW64_64KEY, &k),
            ERROR_SUCCESS);
  DWORD count = 0, size = sizeof count;
  // The count of the shared file is in the 64-bit SharedDlls key, under the file's full path.
  EXPECT_EQ(RegQueryValueExA(k, file.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(count, 1u);
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  // The three records made in 64-bit mode come first, then the one made after the switch back.
  EXPECT_EQ(test::UndoLogTexts(base)[3], Lines({"x64", "x64", "x64", "Win32"}));

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  // Each view's record also took out the VornikView parent it created, so neither view keeps the
  // key.
  EXPECT_EQ(Reg64("SOFTWARE\\VornikView", "", KEY_WOW64_64KEY), "<no key>");
  EXPECT_EQ(Reg64("SOFTWARE\\VornikView", "", KEY_WOW64_32KEY), "<no key>");
  EXPECT_FALSE(Exists(file));
}

// ---- A file table that names a missing source ----

TEST(NativeInstall, AMissingSourceIsAnErrorThatCanBeIgnored) {
  const char script[] =
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_ERROR IGNORE\n"
      "Install Files: app\\a.txt app\\gone.txt app\\c.txt to $APP$\n"
      "Terminate with Exit Code: 100\n";
  auto setup =
      NativeSetup("native-missing", script, {{"app\\a.txt", "a"}, {"app\\gone.txt", "x"}, {"app\\c.txt", "c"}});
  // taken out of the data folder after the build: the file table names a missing source
  ASSERT_TRUE(DeleteFileA(setup->DataCopy("app\\gone.txt").c_str()));
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  // With NATIVE_ERROR IGNORE, the missing source does not stop the run, and the file after it is
  // still installed.
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Read(app + "\\a.txt"), "a");
  EXPECT_FALSE(Exists(app + "\\gone.txt"));
  EXPECT_EQ(Read(app + "\\c.txt"), "c");
  // the error names the source's target; the ignored file has no undo entry
  std::string traced;
  // The lines are joined with "|" so that each search below can match anywhere in the trace.
  for (const std::string& line : setup->Trace()) traced += line + "|";
  EXPECT_NE(traced.find("<NATIVE ERROR>"), std::string::npos);
  EXPECT_NE(traced.find(app + "\\gone.txt"), std::string::npos);
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  // Only the folder and the two files actually installed are logged.
  EXPECT_EQ(test::UndoLogTexts(base)[1], Lines({Comma({app}), Comma({app + "\\a.txt"}), Comma({app + "\\c.txt"})}));
}

// ---- Names in the file table: a subfolder named as its group opener, blanks, "$", a
// character of the code page beyond ASCII ----

TEST(NativeInstall, FileAndFolderNamesAreInstalledAsTheyAre) {
  const char script[] =
      "Set Variable: APP $TEMPDIR$app\n"
      "Install Files: app to $APP$ recursive\n"
      "Install Files: late.txt to $APP$\n"
      "Terminate with Exit Code: 100\n";
  // The names are a subfolder named NEWHEADER, blanks in a file and a folder, a literal $TEMPDIR$
  // that must not be expanded, and an accented byte of the code page.
  const std::vector<SourceFile> files = {{"app\\NEWHEADER\\x.txt", "x"},
                                         {"app\\Read Me.txt", "blanks"},
                                         {"app\\a$TEMPDIR$b.txt", "dollars"},
                                         {"app\\sub dir\\caf\xE9.txt", "e acute"},
                                         {"app\\z.txt", "z"},
                                         {"late.txt", "late"}};
  auto setup = NativeSetup("native-names", script, files);
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  for (const auto& [source, content] : files) {
    // The recursive app install puts the folder's contents directly in $APP$, so the leading
    // "app\" is dropped. late.txt, which lies at the root of the data, is kept whole.
    const std::string installed = source.rfind("app\\", 0) == 0 ? source.substr(4) : source;
    EXPECT_EQ(Read(app + "\\" + installed), content) << installed;
  }
}

// ---- A log at a place the script names ----

TEST(NativeInstall, AnExplicitLogIsWrittenThereAndRemovedByTheUninstall) {
  const char script[] =
      "Set Variable: MODE install\n"
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_LOGGING $TEMPDIR$logs\\mylog\n"
      "If: MODE equals uninstall\n"
      "  Apply Changes: \"\" RESULT FALSE TRUE\n"
      "  If: not RESULT equals COMPLETE\n"
      "    Terminate with Exit Code: 1\n"
      "  End\n"
      "Else\n"
      "  Install Files: a.txt to $APP$\n"
      "  Apply Changes: \"\" RESULT TRUE FALSE\n"
      "End\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-explicit", script, {{"a.txt", "a"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  const std::string base = setup->Temp() + "logs\\mylog";
  // The logs folder exists before the install runs.
  ASSERT_TRUE(CreateDirectoryA((setup->Temp() + "logs").c_str(), nullptr));
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(test::UndoLogTexts(base)[0], Lines({"Delete Folder", "Delete File"}));
  // With an explicit log, nothing is written to the cache's usual place.
  EXPECT_FALSE(Exists(cache + "\\" + kRevision + "\\" + kProduct + ".native.elements.log"));
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(Exists(app));
  EXPECT_FALSE(Exists(base + ".native.elements.log"));
  EXPECT_FALSE(Exists(base + ".native.journal.log"));
}

// ---- The trace lines of an install and of its rollback ----

TEST(NativeInstall, TraceLinesOfAnInstallAndItsRollback) {
  const char script[] =
      "Set Variable: APP $TEMPDIR$app\n"
      "Set Variable: NATIVE_ERROR ABORT\n"
      "Install Files: a.txt to $APP$\n"
      "Write Registry: \"\" 1 Software\\VornikTrace V data TRUE FALSE\n"
      "Install Files: b.txt to $APP$\n"
      "Terminate with Exit Code: 100\n";
  auto setup = NativeSetup("native-trace", script, {{"a.txt", "a"}, {"b.txt", "b"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  test::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\VornikTrace");
  ASSERT_TRUE(CreateDirectoryA(app.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((app + "\\b.txt").c_str(), nullptr));  // the second statement fails
  // The exit code is not checked: the trace and the rollback are what matter.
  RunNative(*setup, cache);
  TextList trace = setup->Trace(), native;
  bool inside = false;
  // Keeps the lines from each record's opening line to its closing one, inclusive. A line opens or
  // closes a record only if it starts with exactly six blanks before the tag.
  for (const std::string& line : trace) {
    if (line.rfind("      <NATIVE", 0) == 0) inside = true;
    if (inside) native.push_back(line);
    if (line.rfind("      </NATIVE", 0) == 0) inside = false;
  }
  const std::string hkcu = "-2147483647";
  // The registry line shows the key path followed directly by the value name and data, "V" and
  // "data" running together.
  TextList expected = {
      "      <NATIVE INSTALL>",         "        <Install Files>",
      "        < " + app + "\\a.txt >", "        </Install Files>",
      "      </NATIVE INSTALL>",        "      <NATIVE INSTALL>",
      "        <Write Registry>",       "        < HKEY_CURRENT_USER\\Software\\VornikTrace\\Vdata >",
      "        </Write Registry>",      "      </NATIVE INSTALL>",
      "      <NATIVE INSTALL>",         "        <Install Files>",
      "        <NATIVE ERROR>",
  };
  // At least two lines past the expected head, for the error message and the rest of the record.
  ASSERT_GE(native.size(), expected.size() + 2);
  EXPECT_EQ(TextList(native.begin(), native.begin() + long(expected.size())), expected);
  // the message's lines, then the end of the record (no closing line for the aborted one)
  const std::vector<std::string> tail = {
      "        </NATIVE ERROR>",
      "      </NATIVE INSTALL>",
      "      <NATIVE ROLLBACK>",
      "        <Delete Registry>",
      "        < " + Comma({hkcu, "Software\\VornikTrace", "V", "Software\\VornikTrace"}) + " >",
      "          < HKEY_CURRENT_USER\\Software\\VornikTrace\\V >",
      "          < HKEY_CURRENT_USER\\Software\\VornikTrace >",
      "        </Delete Registry>",
      "        <Delete File>",
      "        < " + Comma({app + "\\a.txt"}) + " >",
      "          < " + app + "\\a.txt >",
      "        </Delete File>",
      "      </NATIVE ROLLBACK>",
  };
  // The tail is found by its first line, because the number of message lines before it is not
  // fixed.
  auto from = std::find(native.begin(), native.end(), tail[0]);
  ASSERT_NE(from, native.end());
  EXPECT_EQ(TextList(from, native.end()), tail);
  EXPECT_FALSE(Exists(app + "\\a.txt"));
}

}  // namespace
}  // namespace vornik
