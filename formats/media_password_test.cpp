#include "formats/media_password.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(MediaPassword, DescramblesTheTableForm) {
  // "Ab": 'A' = 0x41 written "14", 'b' = 0x62 written "26", each character XORed with its position
  std::string scrambled = {char('1' ^ 0), char('4' ^ 1), char('2' ^ 2), char('6' ^ 3)};
  EXPECT_EQ(DescrambleMediaPassword(scrambled), "Ab");
  // lower-case digits read the same; an odd tail and a pair that is no number are passed over
  std::string lower = {char('e' ^ 0), char('4' ^ 1), char('x' ^ 2), char('1' ^ 3), char('7' ^ 4)};
  EXPECT_EQ(DescrambleMediaPassword(lower), "N");
  EXPECT_EQ(DescrambleMediaPassword(""), "");
}

TEST(MediaPassword, ScrambledPasswordsReadBackAndStayOnOneLine) {
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  for (const std::string& password : {std::string("Secret123"), std::string("p\xE4ss w\xF6rd$"), all.substr(0, 23),
                                      std::string(""), std::string("$")}) {
    auto scrambled = ScrambleMediaPassword(password);
    ASSERT_TRUE(scrambled) << password;
    EXPECT_EQ(scrambled->find_first_of(std::string("\r\n\0", 3)), std::string::npos) << password;
    EXPECT_NE(*scrambled, "$");
    EXPECT_EQ(DescrambleMediaPassword(*scrambled), password);
  }
  // positions 48 on XOR digits to NUL, CR or LF in both letter cases for some characters
  std::string refused;
  for (int n = 0; n < 200 && ScrambleMediaPassword(refused); ++n) refused.push_back('0');
  EXPECT_FALSE(ScrambleMediaPassword(refused));
}

}  // namespace
}  // namespace vornik
