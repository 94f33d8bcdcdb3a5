/*
 * Tests the codec in both directions: round trips that must never produce a zero byte, the exact
 * zero and supplementary forms the JNI expects, and byte strings the decoder has to refuse.
 */
#include "jni/modified_utf8.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(ModifiedUtf8, RoundTripsEveryKindOfCharacter) {
  const std::u16string texts[] = {
      u"", u"plain", u"Gr\u00fc\u00dfe", u"\u6771\u4eac \u2603", u"\U0001F600 beyond the basic plane",
      std::u16string(u"zero\0inside", 11), std::u16string(1, char16_t(0xD800)) /* lone surrogate */};
  for (const auto& text : texts) {
    std::string bytes = ToModifiedUtf8(text);
    // No zero byte may appear, because NewStringUTF takes a C string and would stop at the first
    // one.
    EXPECT_EQ(bytes.find('\0'), std::string::npos);
    EXPECT_EQ(FromModifiedUtf8(bytes), text);
  }
}

TEST(ModifiedUtf8, EncodesZeroAndSupplementaryCharactersTheJavaWay) {
  EXPECT_EQ(ToModifiedUtf8(std::u16string(1, u'\0')), "\xC0\x80");
  EXPECT_EQ(ToModifiedUtf8(u"\U0001F600"), "\xED\xA0\xBD\xED\xB8\x80");  // two surrogates, three bytes each
}

TEST(ModifiedUtf8, RejectsWhatTheMachineWouldMisread) {
  const std::string malformed[] = {
      std::string("a\0b", 3),  // raw zero
      "\xF0\x9F\x98\x80",      // standard four-byte form
      "M\xFCller",             // Windows-1252 text
      "\xC3",                  // cut short
      "\x80",                  // stray continuation
      "\xC1\x81",              // over-long
      "\xE0\x81\x81",          // over-long
  };
  // Streaming the bytes into the message names the case that failed.
  for (const auto& bytes : malformed) EXPECT_FALSE(IsModifiedUtf8(bytes)) << bytes;
  // The two-byte zero is the one over-long form the decoder allows.
  EXPECT_TRUE(IsModifiedUtf8("\xC0\x80"));
}

}  // namespace
}  // namespace vornik
