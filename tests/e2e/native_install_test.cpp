// The native installation engine in built setups under Wine: files, registry values,
// folders, environment variables and INI entries installed, the undo log they leave, the
// uninstall that removes them, and the results of "Apply Changes".
#include <gtest/gtest.h>

#include "formats/comma_text.h"
#include "formats/text_lines.h"
#include "tests/support/native_setup.h"

namespace vornik {
namespace {

using test::DataFile;
using test::NativeSetup;
using test::RunNative;

const char kTestKey[] = "Software\\VornikTest";
const char kRevision[] = "{5A5A5A5A-1111-4000-8000-000000000002}";
const char kProduct[] = "{5A5A5A5A-1111-4000-8000-000000000001}";

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Read(const std::string& path) {
  std::string s;
  return ReadFileBytes(path, s) ? s : "<missing>";
}

std::string RegString(HKEY root, const std::string& key, const std::string& name) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &k) != ERROR_SUCCESS) return "<no key>";
  char buf[4096] = {};
  DWORD size = sizeof buf - 1, type = 0;
  LONG e = RegQueryValueExA(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (e != ERROR_SUCCESS) return "<no value>";
  if (type == REG_DWORD) return "dword:" + std::to_string(*reinterpret_cast<DWORD*>(buf));
  if (type == REG_MULTI_SZ || type == REG_BINARY) {
    std::string out;
    for (DWORD i = 0; i < size; ++i) out += buf[i] ? buf[i] : '|';
    return std::to_string(type) + ":" + out;
  }
  return std::string(buf);
}

void SetRegString(HKEY root, const std::string& key, const std::string& name, const std::string& value) {
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  RegCloseKey(k);
}

std::string Lines(const TextList& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::string Comma(const TextList& items) { return ToCommaText(items, CommaRules::Records); }

const char kInstallScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: APP $TEMPDIR$app\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  Install Files: \"\" \"\" $APP$ FALSE FALSE FALSE FALSE \"\" FALSE FALSE FALSE FALSE\n"
    "  Write Registry: \"\" 1 Software\\VornikTest\\Basic Name \"hello world\" TRUE FALSE\n"
    "  Write Registry: \"\" 1 Software\\VornikTest\\Basic\\Deeper Count 42 FALSE TRUE\n"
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
  test::DeleteKeyTree(HKEY_CURRENT_USER, kTestKey, KEY_WOW64_32KEY);
  SetRegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH", "base");
  auto setup = NativeSetup("native-basic", kInstallScript,
                           {{0, "a.txt", "", "first file"}, {0, "b.txt", "sub", "second file"}});
  const std::string app = setup->Temp() + "app", cache = setup->Temp() + "cache";
  ASSERT_EQ(RunNative(*setup, cache).exitCode, 100u);

  EXPECT_EQ(Read(app + "\\a.txt"), "first file");
  EXPECT_EQ(Read(app + "\\sub\\b.txt"), "second file");
  EXPECT_TRUE(Exists(app + "\\logs"));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikTest\\Basic", "Name"), "hello world");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Software\\VornikTest\\Basic\\Deeper", "Count"), "dword:42");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH"), "base;added");
  char ini[256] = {};
  GetPrivateProfileStringA("Main", "Key", "", ini, sizeof ini, (app + "\\settings.ini").c_str());
  EXPECT_STREQ(ini, "Value");

  // the four files, line for line
  const std::string base = cache + "\\" + kRevision + "\\" + kProduct;
  const std::string hkcu = "-2147483647";
  std::vector<std::string> log = test::UndoLogTexts(base);
  EXPECT_EQ(log[0], Lines({"Delete Folder", "Delete File", "Delete Folder", "Delete File", "Delete Registry",
                           "Delete Registry", "Delete Folder", "Delete Environment", "Remove INI Entry"}));
  EXPECT_EQ(log[1], Lines({Comma({app}), Comma({app + "\\a.txt"}), Comma({app + "\\sub"}),
                           Comma({app + "\\sub\\b.txt"}),
                           Comma({hkcu, "Software\\VornikTest\\Basic", "Name", "Software\\VornikTest\\Basic",
                                  "Software\\VornikTest"}),
                           Comma({hkcu, "Software\\VornikTest\\Basic\\Deeper", "Count",
                                  "Software\\VornikTest\\Basic\\Deeper"}),
                           Comma({app + "\\logs"}),
                           Comma({Comma({hkcu, "Environment", "VORNIK_TEST_PATH", ";added", "1", "FALSE"})}),
                           Comma({Comma({app + "\\settings.ini", "Main", "Key", ""})})}));
  EXPECT_EQ(log[2], Lines({"1024", "1024", "1024", "1024", "1536", "1024", "1024", "1024", "10240"}));
  EXPECT_EQ(log[3], Lines(TextList(9, "Win32")));
  EXPECT_FALSE(Exists(base + ".native.journal.log"));

  ASSERT_EQ(RunNative(*setup, cache, "MODE=uninstall").exitCode, 100u);
  EXPECT_FALSE(Exists(app)) << "every file and folder of the install is gone";
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kTestKey, ""), "<no key>");
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, "Environment", "VORNIK_TEST_PATH"), "base");
  EXPECT_FALSE(Exists(base + ".native.elements.log"));
  HKEY env;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Environment", 0, KEY_SET_VALUE, &env) == ERROR_SUCCESS) {
    RegDeleteValueA(env, "VORNIK_TEST_PATH");
    RegCloseKey(env);
  }
}

}  // namespace
}  // namespace vornik
