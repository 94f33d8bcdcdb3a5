// The snapshot helper against the real file system and registry under Wine.
#include "tests/support/system_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik::test {
namespace {

// Sorted so that the comparison does not depend on line order; the expected list is sorted the
// same way before it is compared.
TextList Lines(const std::string& text) {
  TextList l = SplitLines(text);
  std::sort(l.begin(), l.end());
  return l;
}

// Creates the key (and any missing parents) in the given registry view and sets one value; view 0
// leaves the choice of view to the process's default. A failed ASSERT returns from this helper
// only, not from the calling test.
void SetValue(HKEY root, REGSAM view, const std::string& key, const std::string& name, DWORD type,
              const std::string& data) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()), DWORD(data.size())),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

// The four bytes of the DWORD in machine order, used as REG_DWORD data; on x86, Dword(5) is 05 00
// 00 00.
std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test programs that run at the same time off each other's key.
    // TearDown relies on key_ starting with "Software\\", which is 9 characters.
    key_ = "Software\\VornikSnapshotTest-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(WriteFileBytes(dir_ / "a.txt", "alpha"));
    CreateDirectoryA((dir_ / "sub").c_str(), nullptr);
    CreateDirectoryA((dir_ / "sub\\deep").c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(dir_ / "sub\\b.bin", "bbbb"));
    ASSERT_TRUE(WriteFileBytes(dir_ / "sub\\deep\\c", "c"));
    ASSERT_TRUE(WriteFileBytes(dir_ / "trace.log", "ignored"));
    // The data includes the closing NUL, so REG_SZ "one" is 4 bytes; the snapshot describes it as
    // REG_SZ "one".
    SetValue(HKEY_CURRENT_USER, 0, key_, "S", REG_SZ, std::string("one\0", 4));
    SetValue(HKEY_CURRENT_USER, 0, key_, "D", REG_DWORD, Dword(5));
    // Two NUL-ended strings and a final empty one, 7 bytes in all, which the snapshot shows as
    // ["a", "b c"].
    SetValue(HKEY_CURRENT_USER, 0, key_, "M", REG_MULTI_SZ, std::string("a\0b c\0\0", 7));
    // The empty name is the key's default value, named "(default)" in the snapshot. The literal
    // converts to a string only up to its NUL, so 2 bytes are stored.
    SetValue(HKEY_CURRENT_USER, 0, key_ + "\\K", "", REG_BINARY, "\x01\x02");
    // The same key holds different data in the two HKLM views, so the snapshot must keep [32] and
    // [64] apart.
    SetValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, key_, "V", REG_DWORD, Dword(1));
    SetValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, key_, "V", REG_DWORD, Dword(2));
    // "absent\\" does not exist, so it is recorded as "folder ...absent" with "missing"; its
    // trailing backslash is not part of the name.
    scope_.folders = {dir_.path(), dir_ / "absent\\"};
    scope_.keys = {{HKEY_CURRENT_USER, key_}, {HKEY_LOCAL_MACHINE, key_}};
    scope_.ignore = {dir_ / "trace.log"};
  }
  // The HKCU key is deleted once. For HKLM, each view's copy is reached through a "Software"
  // handle opened in that view, and key_ without its "Software\\" prefix is deleted below it.
  void TearDown() override {
    RegDeleteTreeA(HKEY_CURRENT_USER, key_.c_str());
    for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
      HKEY k = nullptr;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_ALL_ACCESS | view, &k) == ERROR_SUCCESS) {
        RegDeleteTreeA(k, key_.substr(9).c_str());
        RegCloseKey(k);
      }
    }
  }

  // Built before SetUp runs and removed with the fixture, which takes every file the tests wrote
  // with it.
  ScratchFolder dir_{"snapshot"};
  std::string key_;
  SnapshotScope scope_;
};

// trace.log is rewritten between the two snapshots, but it is on the ignore list, so the
// difference stays empty.
TEST_F(Snapshot, TheSameStateHasNoDifference) {
  SystemSnapshot before = SystemSnapshot::Take(scope_);
  ASSERT_TRUE(WriteFileBytes(dir_ / "trace.log", "ignored, and changed"));
  EXPECT_EQ(Difference(before, SystemSnapshot::Take(scope_)), "");
  const auto& e = before.Entries();
  EXPECT_EQ(e.at("value HKCU[64]\\" + key_ + "\\M"), "REG_MULTI_SZ [\"a\", \"b c\"]");
  EXPECT_EQ(e.at("value HKCU[64]\\" + key_ + "\\K\\(default)"), "type 3, 2 bytes: 01 02");
  EXPECT_EQ(e.at("value HKLM[32]\\" + key_ + "\\V"), "REG_DWORD 1 (0x00000001)");
  EXPECT_EQ(e.at("value HKLM[64]\\" + key_ + "\\V"), "REG_DWORD 2 (0x00000002)");
  EXPECT_EQ(e.at("folder " + dir_ / "absent"), "missing");
  EXPECT_EQ(e.count("file " + dir_ / "trace.log"), 0u);
}

TEST_F(Snapshot, EveryKindOfChangeIsOneLine) {
  SystemSnapshot before = SystemSnapshot::Take(scope_);
  const auto& e = before.Entries();
  // The file keeps its size of 5 bytes, so only its hash can show the change.
  ASSERT_TRUE(WriteFileBytes(dir_ / "a.txt", "alphA"));  // same size, other contents
  SetFileAttributesA((dir_ / "sub\\b.bin").c_str(), FILE_ATTRIBUTE_HIDDEN);
  DeleteFileA((dir_ / "sub\\deep\\c").c_str());
  ASSERT_TRUE(WriteFileBytes(dir_ / "new.txt", "new"));
  // The folder goes from "missing" to "attributes 0x10", which is the directory attribute.
  CreateDirectoryA((dir_ / "absent").c_str(), nullptr);
  SetValue(HKEY_CURRENT_USER, 0, key_, "S", REG_SZ, std::string("two\0", 4));
  // The type changes from DWORD to string while the shown value stays 5; both type and data appear
  // on the change line.
  SetValue(HKEY_CURRENT_USER, 0, key_, "D", REG_SZ, std::string("5\0", 2));
  SetValue(HKEY_CURRENT_USER, 0, key_ + "\\N", "x", REG_EXPAND_SZ, std::string("%TEMP%\0", 7));
  // Only the 32-bit copy changes; the 64-bit V stays 2, so it gives no line.
  SetValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, key_, "V", REG_DWORD, Dword(3));
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key_.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegDeleteValueA(k, "M");
  RegCloseKey(k);
  SystemSnapshot after = SystemSnapshot::Take(scope_);
  std::string diff = Difference(before, after);
  char hidden[8];  // Wine keeps the archive attribute beside the hidden one
  // The attributes are read back rather than assumed, since Wine keeps more than the hidden bit.
  // "%02lx" turns, for example, 0x22 into "0x22".
  std::snprintf(hidden, sizeof hidden, "0x%02lx", GetFileAttributesA((dir_ / "sub\\b.bin").c_str()));

  const std::string a = "file " + dir_ / "a.txt", b = "file " + dir_ / "sub\\b.bin",
                    c = "file " + dir_ / "sub\\deep\\c";
  // The hash parts come from the first snapshot; b.bin's hash is the same on both sides of its
  // change line, because only its attributes changed.
  const std::string hashA = e.at(a).substr(e.at(a).find("hash")), hashB = e.at(b).substr(e.at(b).find("hash"));
  TextList expected = {
      "~ " + a + ": size 5, attributes 0x20, " + hashA + " -> " + after.Entries().at(a),
      "~ " + b + ": size 4, attributes 0x20, " + hashB + " -> size 4, attributes " + hidden + ", " + hashB,
      "- " + c + ": " + e.at(c),
      "+ file " + dir_ / "new.txt" + ": " + after.Entries().at("file " + dir_ / "new.txt"),
      "~ folder " + dir_ / "absent" + ": missing -> attributes 0x10",
      "~ value HKLM[32]\\" + key_ + "\\V: REG_DWORD 1 (0x00000001) -> REG_DWORD 3 (0x00000003)",
  };
  for (const char* view : {"[64]", "[32]"}) {  // the user's software key is one key in both views
    const std::string k = "HKCU" + std::string(view) + "\\" + key_;
    expected.push_back("~ value " + k + "\\S: REG_SZ \"one\" -> REG_SZ \"two\"");
    expected.push_back("~ value " + k + "\\D: REG_DWORD 5 (0x00000005) -> REG_SZ \"5\"");
    expected.push_back("- value " + k + "\\M: REG_MULTI_SZ [\"a\", \"b c\"]");
    expected.push_back("+ key " + k + "\\N: present");
    expected.push_back("+ value " + k + "\\N\\x: REG_EXPAND_SZ \"%TEMP%\"");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Lines(diff), expected);
  // Checks that a.txt's description really differs, not only that the lines match.
  EXPECT_NE(e.at(a), after.Entries().at(a));
}

}  // namespace
}  // namespace vornik::test
