/*
 * Tests the shared text helpers: case folding limited to A to Z, integer parsing, Windows path
 * pieces, line splitting, and conversions among code page 1252, UTF-16 and UTF-8.
 */
#include "formats/text.h"

#include <gtest/gtest.h>

#include "formats/ansi.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

TEST(Text, CaseFoldingIsAToZOnly) {
  EXPECT_TRUE(EqualsNoCase("TargetDir", "TARGETDIR"));
  EXPECT_FALSE(EqualsNoCase("\xC9T\xC9", "\xE9t\xE9"));  // É and é are different names
  // Bytes above 127 pass through unchanged; only a and z are raised.
  EXPECT_EQ(ToUpperAZ("a\xE9z"), "A\xE9Z");
  // "Program " has 8 characters, so the match starts at index 8.
  EXPECT_EQ(FindNoCase("Program Files", "FILES"), 8u);
  EXPECT_EQ(ReplaceAll("aXbxc", "x", "-", true), "a-b-c");
  EXPECT_EQ(ReplaceAll("aXbxc", "x", "-", false), "aXb-c");
}

TEST(Text, IntegersAsThePlatformConvertsThem) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"010", 10}, {"-5", -5}, {"+7", 7}, {" 42", 42}, {"$FF", 255}, {"0x10", 16}, {"$FFFFFFFF", -1},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt},
      {"", std::nullopt}, {"12a", std::nullopt}, {"1 ", std::nullopt}, {"-", std::nullopt}, {"$", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  // "$FFFFFFFF" reads as a 32-bit pattern and gives -1, while decimal "2147483648" is out of
  // range; a leading blank is accepted but a trailing one is not.
  for (const auto& c : cases) EXPECT_EQ(ParseInt32(c.text), c.value) << c.text;
  EXPECT_EQ(ParseInt64("-9000000000"), -9000000000LL);
}

TEST(Text, PathPieces) {
  EXPECT_EQ(ExtractFilePath("C:\\a\\b.exe"), "C:\\a\\");
  EXPECT_EQ(ExtractFileDir("C:\\a\\b.exe"), "C:\\a");
  // At a drive root the directory keeps its backslash.
  EXPECT_EQ(ExtractFileDir("C:\\b.exe"), "C:\\");
  EXPECT_EQ(ExtractFileName("C:\\a\\b.exe"), "b.exe");
  // The dot is in the folder name, so the file has no extension.
  EXPECT_EQ(ExtractFileExt("C:\\a.d\\b"), "");
  EXPECT_EQ(ExtractFileExt("setup.exe.exe"), ".exe");
}

TEST(Text, LinesEndInCrLfLfOrCr) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (TextList{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (TextList{"a", ""}));
  EXPECT_EQ(SplitLines(""), TextList{});
}

TEST(Text, Conversions) {
  EXPECT_EQ(Cp1252ToUtf16("\x80\xE9"), std::u16string(u"\u20AC\u00E9"));
  EXPECT_EQ(Utf16ToCp1252(u"\u20AC\u00E9"), "\x80\xE9");
  bool lossless = true;
  // A character outside code page 1252 becomes "?" and clears the flag.
  EXPECT_EQ(Utf16ToCp1252(u"\u4E2D", &lossless), "?");
  EXPECT_FALSE(lossless);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("h\xC3\xA9 \xF0\x9F\x98\x80")), "h\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("\xFF"), std::u16string(u"\uFFFD"));
  EXPECT_EQ(Utf16LeBytes(u"A\u00E9"), std::string("A\0\xE9\0", 4));
}

}  // namespace
}  // namespace vornik
