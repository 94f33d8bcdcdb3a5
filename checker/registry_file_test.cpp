/*
 * Checks ParseRegistryText and DescribeValueData against hand-written Wine registry text. A table
 * runs single value lines, each placed in a minimal file with one key. Further tests cover a file
 * with continued lines and the server's own lines, and text that is not a Wine registry at all.
 */
#include "checker/registry_file.h"

#include <gtest/gtest.h>

namespace vornik::check {
namespace {

// One row: the value line as the server writes it, with the name, type, stored data and readable
// text expected from it.
struct ValueCase {
  const char* line;
  const char* name;
  uint32_t type;
  std::string data;
  const char* described;
};

TEST(RegistryFile, ReadsEveryValueForm) {
  // `data` is built with explicit lengths where it holds NULs, since a plain C string would end at
  // the first one.
  const ValueCase cases[] = {
      {"@=\"default\"", "", kRegSz, "default", "\"default\""},
      {"\"Greeting\"=\"Welcome\"", "Greeting", kRegSz, "Welcome", "\"Welcome\""},
      {"\"Path\"=\"C:\\\\Program Files\\\\\\\"x\\\"\"", "Path", kRegSz, "C:\\Program Files\\\"x\"",
       "\"C:\\Program Files\\\"x\"\""},
      {"\"Count\"=dword:0000000a", "Count", kRegDword, std::string("\x0a\0\0\0", 4), "10 (0xa)"},
      {"\"Expand\"=str(2):\"%ProgramFiles%\\\\M\"", "Expand", kRegExpandSz, "%ProgramFiles%\\M",
       "\"%ProgramFiles%\\M\""},
      {"\"Multi\"=str(7):\"a\\0b\\0\"", "Multi", kRegMultiSz, std::string("a\0b\0", 4), "\"a\" \"b\""},
      {"\"Blob\"=hex:01,02,ff", "Blob", kRegBinary, "\x01\x02\xff", "01 02 ff"},
      {"\"Wide\"=hex(2):41,00,42,00,00,00", "Wide", kRegExpandSz, "AB", "\"AB\""},
      {"\"Big\"=hex(b):01,00,00,00,00,00,00,00", "Big", kRegQword, std::string("\x01\0\0\0\0\0\0\0", 8), "1 (0x1)"},
      // a character past ASCII, as the server escapes it: UTF-8 in the snapshot
      {"\"Name\\xe9\"=\"caf\\xe9\"", "Name\xc3\xa9", kRegSz, "caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\"Tab\"=\"a\\tb\"", "Tab", kRegSz, "a\tb", "\"a\tb\""},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.line);
    std::vector<RegistryKey> keys;
    // Each case gets a file of its own, holding the header, a blank line and the key Software\\K,
    // so the value has a key to belong to.
    ASSERT_TRUE(
        ParseRegistryText(std::string("WINE REGISTRY Version 2\n\n[Software\\\\K] 1\n") + c.line + "\n", "HKLM", keys));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].path, "HKLM\\Software\\K");
    ASSERT_EQ(keys[0].values.size(), 1u);
    EXPECT_EQ(keys[0].values[0].name, c.name);
    EXPECT_EQ(keys[0].values[0].type, c.type);
    EXPECT_EQ(keys[0].values[0].data, c.data);
    EXPECT_EQ(DescribeValueData(keys[0].values[0]), c.described);
  }
}

// The backslash-continued hex line and its indented rest become one value. The ";;", "#arch",
// "#time" and "#link" lines yield nothing, and the last key, which has no values, still appears.
TEST(RegistryFile, JoinsContinuedLinesAndSkipsTheServersOwnLines) {
  const char text[] =
      "WINE REGISTRY Version 2\n"
      ";; All keys relative to REGISTRY\\\\Machine\n"
      "\n#arch=win64\n\n"
      "[Software\\\\Wow6432Node\\\\Pellory\\\\Mirrowen] 1797209485\n"
      "#time=1dd8b653f18b712\n"
      "\"Long\"=hex:01,02,\\\n"
      "  03,04\n"
      "\"After\"=dword:00000001\n"
      "\n"
      "[System\\\\CurrentControlSet] 1797209459\n"
      "#link\n"
      "\"SymbolicLinkValue\"=hex(6):5c,00\n"
      "[Empty] 1\n";
  std::vector<RegistryKey> keys;
  ASSERT_TRUE(ParseRegistryText(text, "HKLM", keys));
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys[0].path, "HKLM\\Software\\Wow6432Node\\Pellory\\Mirrowen");
  ASSERT_EQ(keys[0].values.size(), 2u);
  EXPECT_EQ(keys[0].values[0].data, "\x01\x02\x03\x04");
  EXPECT_EQ(keys[0].values[1].name, "After");
  EXPECT_EQ(keys[1].values[0].type, kRegLink);
  EXPECT_EQ(keys[2].path, "HKLM\\Empty");
  EXPECT_TRUE(keys[2].values.empty());
}

// A REGEDIT4 export fails on its first line, before any key is read, so `keys` stays empty.
TEST(RegistryFile, RefusesOtherText) {
  std::vector<RegistryKey> keys;
  EXPECT_FALSE(ParseRegistryText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\x]\n", "HKLM", keys));
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace vornik::check
