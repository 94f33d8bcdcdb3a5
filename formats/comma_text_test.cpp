/*
 * Tests the comma-text writer and reader three ways: against fixed expected texts, against each
 * other by round trip, and against arbitrary bytes.
 */
#include "formats/comma_text.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(CommaText, WritesQuotingOnlyWhatNeedsIt) {
  struct Case {
    TextList items;
    std::string variables, records;
  } cases[] = {
      {{}, "", ""},
      {{""}, "", "\"\""},  // the one place the two rule sets differ
      {{"", ""}, ",", ","},
      {{"a", "b c", "d,e", "say \"hi\"", ""}, "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\",",
       "a,\"b c\",\"d,e\",\"say \"\"hi\"\"\","},
      {{"tab\there", "C:\\Program Files\\X"}, "\"tab\there\",\"C:\\Program Files\\X\"",
       "\"tab\there\",\"C:\\Program Files\\X\""},
      {{"\xE9t\xE9"}, "\xE9t\xE9", "\xE9t\xE9"},  // ANSI bytes above 127 are ordinary
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCommaText(c.items, CommaRules::Variables), c.variables);
    EXPECT_EQ(ToCommaText(c.items, CommaRules::Records), c.records);
  }
}

// The case "\"a\"b" shows that a closing quote needs no comma after it: b starts a new item.
TEST(CommaText, ReadsTheFormsOthersWrite) {
  struct Case {
    std::string text;
    TextList items;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"\"\"", {""}},
      {"a,b", {"a", "b"}},
      {"a b", {"a", "b"}},  // an unquoted item also ends at a blank
      {"  a , b ", {"a", "b"}},
      {"a,", {"a", ""}},  // a comma at the very end adds an empty item
      {"a,,b", {"a", "", "b"}},
      {"\"x \"\"y\"\" z\",q", {"x \"y\" z", "q"}},
      {"\"unterminated", {"unterminated"}},
      {"\"a\"b", {"a", "b"}},
      {std::string("a\0b", 3), {"a"}},  // a NUL outside quotes ends the text
  };
  for (const auto& c : cases) EXPECT_EQ(FromCommaText(c.text), c.items) << c.text;
}

TEST(CommaText, EveryListSurvivesTheRoundTrip) {
  // Items with blanks, quotes, commas, CR LF and, in the second list, a NUL all need quoting. No
  // list is a single empty item, which Variables writes as the empty text and reads back as an
  // empty list.
  const TextList lists[] = {
      {"NAME", "", "X", "a,b", "Q", "\"", "S", " lead", "T", "trail ", "U", "\r\n"},
      {std::string("n\0ul", 4), "$", "$$", ",,,", "\"\""},
      {"", "", ""},
  };
  // For example, {"", "", ""} is written ",," under both rules. The reader takes an empty item
  // before each comma and adds a third because the second comma ends the text.
  for (const auto& list : lists) {
    EXPECT_EQ(FromCommaText(ToCommaText(list, CommaRules::Variables)), list);
    EXPECT_EQ(FromCommaText(ToCommaText(list, CommaRules::Records)), list);
  }
}

TEST(CommaText, ArbitraryBytesNeverHang) {
  std::string text;
  for (int i = 0; i < 4096; ++i) text.push_back(static_cast<char>((i * 7919) & 0xFF));
  // Prefixes grow by 97 bytes, so many end partway through an item. The test can fail only by
  // hanging or crashing.
  for (size_t len = 0; len < text.size(); len += 97) FromCommaText(std::string_view(text).substr(0, len));
  SUCCEED();
}

}  // namespace
}  // namespace vornik
