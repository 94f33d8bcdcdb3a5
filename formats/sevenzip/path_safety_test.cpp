/*
 * Checks SplitEntryPath against names it must split and names it must refuse, the refused names
 * covering each refusal reason.
 */
#include "formats/sevenzip/path_safety.h"

#include <gtest/gtest.h>

namespace vornik::sevenzip {
namespace {

// The last three cases sit close to the refusal rules without breaking them: dots inside a name, a
// device name with more letters, and COM with two digits.
TEST(SplitEntryPath, SplitsAtBothSeparatorsAndDropsEmptyParts) {
  struct Case {
    std::u16string name;
    std::vector<std::u16string> parts;
  } cases[] = {
      {u"a.txt", {u"a.txt"}},
      {u"dir/sub\\file", {u"dir", u"sub", u"file"}},
      {u"dir//./file", {u"dir", u"file"}},
      {u"dir/", {u"dir"}},
      {u"..a/b..", {u"..a", u"b.."}},
      {u"CONSOLE.txt", {u"CONSOLE.txt"}},
      {u"COM10", {u"COM10"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> parts;
    std::string reason;
    EXPECT_TRUE(SplitEntryPath(c.name, &parts, &reason)) << reason;
    EXPECT_EQ(parts, c.parts);
  }
}

TEST(SplitEntryPath, RefusesPathsThatLeaveTheFolder) {
  const std::u16string refused[] = {
      u"/etc/passwd", u"\\windows\\x", u"\\\\server\\share\\x", u"\\\\?\\C:\\x", u"C:\\x", u"c:x",
      u"..", u"../x", u"a/../../x", u"a\\..\\x", u".. /x", u"a/.../x", u"x.txt:ads", u"x.txt::$DATA",
      u"", u"./", u"CON", u"nul.txt", u"dir/Aux", u"LPT1.log", u"com9 .txt",
  };
  for (const auto& name : refused) {
    std::vector<std::u16string> parts;
    std::string reason;
    // A refusal must also give a reason and leave the output empty.
    EXPECT_FALSE(SplitEntryPath(name, &parts, &reason)) << std::string(name.begin(), name.end());
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(parts.empty());
  }
}

}  // namespace
}  // namespace vornik::sevenzip
