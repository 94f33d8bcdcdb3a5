/*
 * Tests choosing a language block, including a case-insensitive name match, the fallback to the
 * first block, and blocks cut short.
 */
#include "formats/message_file.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

// Texts are numbered from 1, so index i holds tag + (i + 1). For example, index 125 of Block("fr")
// is "fr126".
TextList Block(const std::string& tag) {
  TextList t;
  for (size_t i = 1; i <= kEngineTextCount; ++i) t.push_back(tag + std::to_string(i));
  return t;
}

TEST(MessageFile, PicksTheEntryOfTheUsersLanguage) {
  MessageFile f{Block("en"), {{"French", Block("fr")}, {"German", Block("de")}}};
  std::string text = SerializeMessageFile(f);
  EXPECT_EQ(SelectMessageBlock(text, "German")[0], "de1");
  EXPECT_EQ(SelectMessageBlock(text, "FRENCH")[125], "fr126");
  // no entry for the language: the file's first block
  EXPECT_EQ(SelectMessageBlock(text, "Japanese")[1], "en2");
}

TEST(MessageFile, ABlockThatEndsEarlyLeavesEmptyTexts) {
  EXPECT_EQ(SelectMessageBlock("one\r\ntwo\r\n", "English"),
            [] {
              TextList t(kEngineTextCount);
              t[0] = "one";
              t[1] = "two";
              return t;
            }());
  MessageFile f{Block("en"), {{"German", {"nur eins"}}}};
  // The German block is "nur eins" followed by 125 empty lines of 2 bytes each, 250 bytes. Cutting
  // 200 bytes removes 100 of those lines, so the block ends early.
  TextList de = SelectMessageBlock(SerializeMessageFile(f).substr(0, SerializeMessageFile(f).size() - 200), "German");
  EXPECT_EQ(de[0], "nur eins");
}

}  // namespace
}  // namespace vornik
