// ODBC drivers, data sources and assemblies in built setups under Wine: a test driver
// installed from its command header (written into the driver list by the engine), a system
// and a user data source made through the driver's ConfigDSN (which records its calls), both
// taken away by the uninstall and by a rollback; assemblies copied into a folder, and the
// global assembly cache's failure path (Wine has no .NET here). The ODBC setups work in
// 64-bit mode, the view that the ODBC installer of this (64-bit) test build reads.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/e2e/native_test_util.h"

namespace vornik {
namespace {

using namespace native_test;

const char kDriver[] = "Vornik Test Driver";
const std::string kDriverKey = std::string("SOFTWARE\\ODBC\\ODBCINST.INI\\") + kDriver;
const char kDriverList[] = "SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers";

const char kOdbcScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP \"$TEMPDIR$odbc driver \xC3\xA9\"\n"
    "Set 64 Bit Mode: FALSE FALSE TRUE\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "  If: not RESULT equals COMPLETE\n"
    "    Terminate with Exit Code: 1\n"
    "  End\n"
    "  Terminate with Exit Code: 100\n"
    "End\n"
    "Set Variable: NATIVE_ERROR ABORT\n"
    "Install ODBC Driver: \"Vornik Test Driver\" odbc_test_driver.dll odbc_test_driver.dll $APP$ "
    "6=\"APILevel=1$NEWLINE$DriverODBCVer=03.50\"\n"
    "Create ODBC DSN: \"Vornik System DSN\" \"Vornik Test Driver\" TRUE \"Description=The system one$NEWLINE$"
    "Server=[MODE]\"\n"
    "Create ODBC DSN: \"Vornik User DSN\" \"Vornik Test Driver\" FALSE \"Description=The user one\"\n"
    "If: MODE equals rollback\n"
    // a value that cannot be written, with NATIVE_ERROR ABORT: the run is rolled back
    "  Write Registry: \"\" 1 Software\\VornikOdbcRollback N notanumber FALSE TRUE\n"
    "End\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n"
    "If: not RESULT equals COMPLETE\n"
    "  Terminate with Exit Code: 1\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

// A value in the 64-bit view, "<no key>" or "<no value>" when missing.
std::string Value64(HKEY root, const std::string& key, const std::string& name) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[1024] = {};
  DWORD size = sizeof buf - 1, type = 0;
  LONG e = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  return buf;
}

std::string UserDsnDriver() {
  const std::string user = Value64(HKEY_CURRENT_USER, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik User DSN", "Driver");
  return user != "<no key>" ? user : Value64(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik User DSN", "Driver");
}

void Forget() {
  test::DeleteKeyTree(HKEY_LOCAL_MACHINE, kDriverKey, KEY_WOW64_64KEY);
  HKEY k;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDriverList, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &k) == ERROR_SUCCESS) {
    RegDeleteValueA(k, kDriver);
    RegCloseKey(k);
  }
  test::DeleteKeyTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik System DSN", KEY_WOW64_64KEY);
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
    test::DeleteKeyTree(root, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik User DSN", KEY_WOW64_64KEY);
}

std::vector<std::string> ConfigCalls(const std::string& app) {
  std::string text;
  std::vector<std::string> calls;
  if (!ReadFileBytes(app + "\\configdsn.log", text)) return calls;
  for (const std::string& line : SplitLines(text))
    if (!line.empty()) calls.push_back(line);
  return calls;
}

// The installer calls ConfigDSN with "add" (1) or "remove" (3), the configuration mode
// telling a system data source (2) from a user one (1).
const std::string kSystemAdd =
    "1|2|Vornik Test Driver|DSN=Vornik System DSN;Description=The system one;Server=install;";
const std::string kUserAdd = "1|1|Vornik Test Driver|DSN=Vornik User DSN;Description=The user one;";
const std::string kUserRemove = "3|1|Vornik Test Driver|DSN=Vornik User DSN;";
const std::string kSystemRemove = "3|2|Vornik Test Driver|DSN=Vornik System DSN;";

TEST(OdbcStatements, DriverAndDataSourcesInstalledAndUninstalled) {
  // applied as each statement records it, and queued until "Apply Changes"
  for (const char* queued : {"", "DELAYUNTIL_APPLYCHANGES=TRUE"}) {
    SCOPED_TRACE(queued);
    Forget();
    std::string driver;
    ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/odbc_test_driver.dll"), driver));
    auto setup = NativeSetup(*queued ? "odbc-queued" : "odbc", kOdbcScript, {{"odbc_test_driver.dll", driver}});
    const std::string app = setup->Temp() + "odbc driver \xE9", cache = setup->Temp() + "cache";
    const std::string file = app + "\\odbc_test_driver.dll";
    ASSERT_EQ(RunNative(*setup, cache, queued).exitCode, 100u);
    std::string trace;
    for (const std::string& line : setup->Trace()) trace += line + "\n";
    EXPECT_EQ(trace.find("<NATIVE DELAYEDINSTALL>") != std::string::npos, *queued != '\0');

    // the driver as the engine writes it
    EXPECT_EQ(Read(file), driver);
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount"), "dword:1");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "Driver"), file);
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "Setup"), file);
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "APILevel"), "1");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "DriverODBCVer"), "03.50");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, ""), "<no value>");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverList, kDriver), "Installed");
    // the data sources through the driver's own configuration function
    EXPECT_EQ(ConfigCalls(app), std::vector<std::string>({kSystemAdd, kUserAdd}));
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik System DSN", "Driver"), file);
    // the driver writes the data sources through the installer: Wine's puts user data sources
    // beside the system ones (Windows: under HKEY_CURRENT_USER)
    EXPECT_EQ(UserDsnDriver(), file);

    const std::vector<std::string> log = test::UndoLogTexts(cache + "\\" + kRevision + "\\" + kProduct);
    EXPECT_NE(log[0].find("Delete ODBC Driver\r\nRemove ODBC DSN\r\nRemove ODBC DSN\r\n"), std::string::npos) << log[0];
    EXPECT_NE(log[1].find(Comma({Comma({"Vornik User DSN", kDriver, "FALSE"})})), std::string::npos) << log[1];

    // the uninstall removes the data sources through the driver (the last first), then the driver
    ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
    EXPECT_EQ(ConfigCalls(app), std::vector<std::string>({kSystemAdd, kUserAdd, kUserRemove, kSystemRemove}));
    EXPECT_FALSE(Exists(file));
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount"), "<no key>");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverList, kDriver), "<no value>");
    EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik System DSN", "Driver"), "<no key>");
    EXPECT_EQ(UserDsnDriver(), "<no key>");
    Forget();
  }
}

// A driver that another installation uses already: its count goes up and back down, and the
// driver stays registered for that other use.
TEST(OdbcStatements, ASharedDriverKeepsItsOtherUse) {
  Forget();
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  const DWORD one = 1;
  RegSetValueExA(k, "UsageCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(k);
  std::string driver;
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/odbc_test_driver.dll"), driver));
  auto setup = NativeSetup("odbc-shared", kOdbcScript, {{"odbc_test_driver.dll", driver}});
  const std::string cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount"), "dword:2");
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount"), "dword:1");
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverList, kDriver), "Installed");
  EXPECT_EQ(UserDsnDriver(), "<no key>");
  Forget();
}

TEST(OdbcStatements, ARollbackTakesDriverAndDataSourcesAway) {
  Forget();
  std::string driver;
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("tests/e2e/odbc_test_driver.dll"), driver));
  auto setup = NativeSetup("odbc-rollback", kOdbcScript, {{"odbc_test_driver.dll", driver}});
  const std::string app = setup->Temp() + "odbc driver \xE9", cache = setup->Temp() + "cache";
  RunNative(*setup, cache, "MODE=rollback");
  const std::string add = "1|2|Vornik Test Driver|DSN=Vornik System DSN;Description=The system one;Server=rollback;";
  EXPECT_EQ(ConfigCalls(app), std::vector<std::string>({add, kUserAdd, kUserRemove, kSystemRemove}));
  EXPECT_FALSE(Exists(app + "\\odbc_test_driver.dll"));
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverKey, "UsageCount"), "<no key>");
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, kDriverList, kDriver), "<no value>");
  EXPECT_EQ(Value64(HKEY_LOCAL_MACHINE, "SOFTWARE\\ODBC\\ODBC.INI\\Vornik System DSN", "Driver"), "<no key>");
  // the value that could not be written leaves no key behind
  EXPECT_EQ(Value64(HKEY_CURRENT_USER, "Software\\VornikOdbcRollback", "N"), "<no key>");
  test::DeleteKeyTree(HKEY_CURRENT_USER, "Software\\VornikOdbcRollback", KEY_WOW64_32KEY);
  Forget();
}

const char kAssemblyScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP \"$TEMPDIR$asm app\"\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "  Terminate with Exit Code: 100\n"
    "End\n"
    "Install Assembly: \"lib/My Lib.dll\" FALSE $APP$\n"
    // no assembly cache here: skipped without a word, nothing to undo
    "Install Assembly: \"lib/My Lib.dll\" TRUE $APP$\\gac \"My Lib, Version=1.0.0.0\"\n"
    "Apply Changes: \"\" RESULT TRUE FALSE\n"
    "If: not RESULT equals COMPLETE\n"
    "  Terminate with Exit Code: 1\n"
    "End\n"
    "Terminate with Exit Code: 100\n";

TEST(AssemblyStatements, CopiedIntoAFolderAndTheCacheSkippedWithoutFramework) {
  auto setup = NativeSetup("assembly", kAssemblyScript, {{"lib\\My Lib.dll", "not really an assembly"}});
  const std::string app = setup->Temp() + "asm app", cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);
  EXPECT_EQ(Read(app + "\\My Lib.dll"), "not really an assembly");
  EXPECT_FALSE(Exists(app + "\\gac"));
  const std::vector<std::string> log = test::UndoLogTexts(cache + "\\" + kRevision + "\\" + kProduct);
  EXPECT_EQ(log[0].find("Remove Assembly"), std::string::npos) << log[0];
  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(Exists(app));
}

// A silent setup registers the COM server it installed, and runs framework tools that do not
// exist (no .NET here): no box of the system waits for an answer, the script goes on.
const char kRegisterScript[] =
    "Set Variable: APP \"$TEMPDIR$com app \xC3\xA9\"\n"
    "Install Files: com to $APP$\n"
    "Register Library: $APP$\\com_server.dll TRUE R1\n"
    "Register Library: $APP$\\com_helper.dll TRUE R2\n"
    "Register Library: $APP$\\none.dll TRUE R3\n"
    "Register Assembly: $APP$\\missing.dll\n"
    "Generate Native Images: $APP$\\missing.dll|FALSE\n"
    "Run .NET Installer Class: $APP$\\missing.dll FALSE\n"
    "Register Library: $APP$\\com_server.dll FALSE R4\n"
    "If: R1 equals TRUE\n"
    "  If: R2 equals FALSE\n"
    "    If: R3 equals FALSE\n"
    "      If: R4 equals TRUE\n"
    "        Terminate with Exit Code: 100\n"
    "      End\n"
    "    End\n"
    "  End\n"
    "End\n"
    "Terminate with Exit Code: 1\n";

TEST(LibraryStatements, ASilentSetupRegistersItsServerAndPassesMissingTools) {
  std::vector<SourceFile> files;
  for (const char* f : {"com_helper.dll", "com_server.dll"}) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(test::BuildFile(std::string("tests/e2e/") + f), bytes));
    files.push_back({std::string("com\\") + f, bytes});
  }
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikComTest");
  auto setup = NativeSetup("register-library", kRegisterScript, files);
  EXPECT_EQ(RunNative(*setup, setup->Temp() + "cache").exitCode, 100u);
  RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VornikComTest");
}

}  // namespace
}  // namespace vornik
