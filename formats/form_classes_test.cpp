#include "formats/form_classes.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/form_stream.h"
#include "formats/form_text.h"

namespace vornik {
namespace {

// The size a form asks for, as the builder writes it and the engine reads it back: the text
// form compiled into the binary stream must give the same answer.
TEST(DialogFormSize, EachDirectionTakesTheLaterOfTheOuterAndTheClientSize) {
  struct Case {
    const char* properties;
    DialogFormSize expected;
  };
  const Case cases[] = {
      {"  Width = 513\n  Height = 398\n", {513, 398, true, true}},
      {"  ClientWidth = 497\n  ClientHeight = 360\n", {497, 360, false, false}},
      // the later one wins, each direction on its own
      {"  Width = 513\n  ClientWidth = 497\n  ClientHeight = 360\n  Height = 398\n", {497, 398, false, true}},
      {"  ClientHeight = 360\n  Height = 400\n  ClientHeight = 350\n", {0, 350, false, false}},
      // letter case does not matter; a value that is not an integer is passed over
      {"  width = 600\n  HEIGHT = 450\n  ClientWidth = 'wide'\n", {600, 450, true, true}},
      {"  Caption = 'No size'\n", {0, 0, false, false}},
  };
  for (const Case& c : cases) {
    FormObject form = ReadFormText(std::string("object Page: TPoolTemplate\n") + c.properties +
                                   "  object Inner: TPanel\n    Width = 10\n    Height = 20\n  end\nend\n");
    for (const FormObject& read : {form, ReadFormStream(WriteFormStream(form))}) {
      DialogFormSize size = ReadDialogFormSize(read);
      EXPECT_EQ(size.width, c.expected.width) << c.properties;
      EXPECT_EQ(size.height, c.expected.height) << c.properties;
      EXPECT_EQ(size.outerWidth, c.expected.outerWidth) << c.properties;
      EXPECT_EQ(size.outerHeight, c.expected.outerHeight) << c.properties;
    }
  }
}

TEST(DialogFormClasses, TheLaunchBoxIsACheckBoxWithTag1) {
  EXPECT_TRUE(IsKnownControlTag("TRzCheckBox", 1));
  EXPECT_FALSE(IsKnownControlTag("TRzCheckBox", 2));
  EXPECT_FALSE(IsKnownControlTag("TRzRadioButton", 1));
  EXPECT_EQ(KnownControlTagsText("trzcheckbox"), "0, 1");
}

}  // namespace
}  // namespace vornik
