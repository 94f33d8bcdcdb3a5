#include "formats/dialog_rules.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

TEST(DialogRules, TakesTheDocumentedLineApart) {
  DialogRule r;
  EXPECT_TRUE(ParseDialogRule("IF (RadioButton2.Checked = True)  THEN  Button1.Enabled := True;", r));
  EXPECT_EQ(r.component, "RadioButton2");
  EXPECT_EQ(r.property, "Checked");
  EXPECT_FALSE(r.notEqual);
  EXPECT_EQ(r.value, "True");
  EXPECT_EQ(r.targetComponent, "Button1");
  EXPECT_EQ(r.targetProperty, "Enabled");
  EXPECT_EQ(r.targetValue, "True");
}

TEST(DialogRules, EdgesOfTheLineForm) {
  struct Case {
    const char* line;
    bool whole, notEqual;
    const char *c1, *p1, *v1, *c2, *p2, *v2;
  };
  const Case cases[] = {
      // any four leading characters; a value may hold dots (it names a property then)
      {"xxxxEdit1.Text <> Memo1.Text)  THEN  Button1.Caption := Edit1.Text;", true, true, "Edit1",
       "Text", "Memo1.Text", "Button1", "Caption", "Edit1.Text"},
      // " <> " anywhere in the rest makes it the operator, even inside the target value
      {"IF (A.Caption = x)  THEN  B.Caption := a <> b;", false, true, "A", "Caption = x)  THEN  B.Caption := a", "b;", "",
       "", ""},
      // an empty value; the blank of the separators belongs to them
      {"IF (Edit1.Text = )  THEN  Label1.Visible := False;", true, false, "Edit1", "Text", "", "Label1",
       "Visible", "False"},
      // a line without ")  THEN  ": what is left runs into V1
      {"IF (A.B = C) THEN D.E := F;", false, false, "A", "B", "C) THEN D.E := F;", "", "", ""},
      // too short to hold anything
      {"IF ", false, false, "", "", "", "", "", ""},
      {"", false, false, "", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    DialogRule r;
    EXPECT_EQ(ParseDialogRule(c.line, r), c.whole) << c.line;
    EXPECT_EQ(r.notEqual, c.notEqual) << c.line;
    EXPECT_EQ(r.component, c.c1) << c.line;
    EXPECT_EQ(r.property, c.p1) << c.line;
    EXPECT_EQ(r.value, c.v1) << c.line;
    EXPECT_EQ(r.targetComponent, c.c2) << c.line;
    EXPECT_EQ(r.targetProperty, c.p2) << c.line;
    EXPECT_EQ(r.targetValue, c.v2) << c.line;
  }
}

}  // namespace
}  // namespace vornik
