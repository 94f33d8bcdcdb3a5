/*
 * Tests the text notation of dialog forms. kWelcome is read once, and the test checks the value
 * type chosen for each notation, the recorded positions, and that the form reads back equal after
 * a trip through WriteFormText and through the binary form stream. The error cases check the line,
 * the column, the message and the "line:column: " prefix of what(). The hostile inputs must throw
 * a FormTextError instead of exhausting the stack or memory, while the nesting depth the binary
 * stream allows must still be accepted.
 */
#include "formats/form_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vornik {
namespace {

const char* kWelcome = R"(object Welcome: TPoolTemplate
  Left = 192
  Top = -3
  Caption = 'Welcome to '#13#10'it''s $TITLE$' +
    ' Setup'
  Font.Name = 'Tahoma'
  Font.Style = [fsBold, fsItalic]
  Anchors = []
  Color = $00FFFFFF
  Scale = 1.5
  Ratio = 0.25s
  Price = -12.5c
  When = 45000.75d
  Glyph = nil
  Visible = True
  Enabled = false
  PopupMenu = Form1.Popup
  Wide = 'Ab'#1046#8364
  Lines.Strings = (
    'one'
    2
    ( 'nested' ))
  Columns = <
    item
      Caption = 'Name'
    end
    item [3]
      Width = 100
    end>
  Picture.Data = {
    0A0b FF
    00}
  OnShow = FormShow
  object Label1: TLabel
    Caption = 'Installing $TITLE$'
  end
  inherited Panel1: TPanel [2]
    inline TBevel
    end
  end
end
)";

TEST(FormText, ReadsEveryNotation) {
  FormTextPositions at;
  FormObject o = ReadFormText(kWelcome, &at);
  EXPECT_EQ(o.name, "Welcome");
  EXPECT_EQ(o.className, "TPoolTemplate");
  auto value = [&](const char* name) -> const FormValue& {
    const FormProperty* p = FindFormProperty(o, name);
    EXPECT_TRUE(p) << name;
    // When a property is missing, the lambda returns this empty value, so the reference stays
    // valid after the failed EXPECT_TRUE and the remaining checks still run.
    static FormValue none;
    return p ? p->value : none;
  };
  // The expectations show that integers get the narrowest type that fits. 192 is outside Int8's
  // -128..127, so it becomes Int16. -3 fits Int8. 0xFFFFFF needs Int32.
  EXPECT_EQ(value("Left").type, FormValueType::Int16);
  EXPECT_EQ(value("Top").integer, -3);
  EXPECT_EQ(value("Top").type, FormValueType::Int8);
  EXPECT_EQ(value("Caption").text, "Welcome to \r\nit's $TITLE$ Setup");
  EXPECT_EQ(value("Caption").type, FormValueType::String);
  EXPECT_EQ(value("Font.Style").set, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(value("Anchors").type, FormValueType::Set);
  EXPECT_TRUE(value("Anchors").set.empty());
  EXPECT_EQ(value("Color").integer, 0xFFFFFF);
  EXPECT_EQ(value("Color").type, FormValueType::Int32);
  long double r = 0;
  EXPECT_TRUE(FormValueToReal(value("Scale"), &r));
  EXPECT_EQ(r, 1.5L);
  EXPECT_EQ(value("Scale").type, FormValueType::Extended);
  EXPECT_EQ(value("Ratio").type, FormValueType::Single);
  EXPECT_EQ(value("Ratio").real, 0.25);
  // Currency is held as the value times 10000, so -12.5c is stored as -125000.
  EXPECT_EQ(value("Price").type, FormValueType::Currency);
  EXPECT_EQ(value("Price").integer, -125000);
  EXPECT_EQ(value("When").type, FormValueType::Date);
  EXPECT_EQ(value("When").real, 45000.75);
  EXPECT_EQ(value("Glyph").type, FormValueType::Nil);
  EXPECT_EQ(value("Visible").type, FormValueType::True);
  EXPECT_EQ(value("Enabled").type, FormValueType::False);
  EXPECT_EQ(value("PopupMenu").text, "Form1.Popup");
  EXPECT_EQ(value("Wide").type, FormValueType::WString);
  EXPECT_EQ(value("Wide").wide, u"Ab\u0416\u20AC");
  const FormValue& lines = value("Lines.Strings");
  ASSERT_EQ(lines.list.size(), 3u);
  EXPECT_EQ(lines.list[1].integer, 2);
  EXPECT_EQ(lines.list[2].list.at(0).text, "nested");
  const FormValue& cols = value("Columns");
  ASSERT_EQ(cols.items.size(), 2u);
  EXPECT_FALSE(cols.items[0].hasOrder);
  EXPECT_TRUE(cols.items[1].hasOrder);
  EXPECT_EQ(cols.items[1].order.integer, 3);
  EXPECT_EQ(cols.items[1].properties.at(0).name, "Width");
  // Hex digits may be in either case, and blanks and line breaks may sit between byte pairs. The
  // explicit length keeps the trailing 0x00 byte in the expected string.
  EXPECT_EQ(value("Picture.Data").text, std::string("\x0A\x0B\xFF\x00", 4));
  EXPECT_EQ(value("OnShow").text, "FormShow");
  ASSERT_EQ(o.children.size(), 2u);
  // "inherited" together with "[2]" sets both flags and stores the position 2.
  EXPECT_EQ(o.children[1].flags, kFormInherited | kFormChildPos);
  EXPECT_EQ(o.children[1].childPos.integer, 2);
  EXPECT_EQ(o.children[1].children.at(0).flags, kFormInline);
  // "inline TBevel" has no "Name:" part, so the name is empty.
  EXPECT_EQ(o.children[1].children.at(0).name, "");
  EXPECT_EQ(o.children[1].children.at(0).className, "TBevel");

  // positions of objects and properties, in flattened order
  ASSERT_EQ(at.objects.size(), 4u);
  // Objects are counted in flattened order: root 0, Label1 1, Panel1 2, TBevel 3. Lines and
  // columns are 1-based.
  EXPECT_EQ(at.objects[1].line, 34u);
  EXPECT_EQ(at.objects[1].column, 3u);
  EXPECT_EQ(at.properties[0].at(2).line, 4u);
  EXPECT_EQ(at.properties[1].at(0).line, 35u);
  EXPECT_EQ(at.properties[1].at(0).column, 5u);

  // text written back reads the same, and the binary stream carries it all
  FormObject again = ReadFormText(WriteFormText(o));
  // If the check fails, the written text is printed to show where the round trip differs.
  EXPECT_TRUE(again == o) << WriteFormText(o);
  EXPECT_TRUE(ReadFormStream(WriteFormStream(o)) == o);
}

// Values that are hard to write and read back exactly must still do so. 5e-4000 and the 36-digit
// pi check that a real is written with enough digits. The currency extremes must parse back
// without overflow. -1 and 5 mean -0.0001 and 0.0005, which check the sign and the leading zeros.
TEST(FormText, LongStringsAndUnusualValuesSurviveWritingAsText) {
  FormObject o;
  o.className = "TF";
  std::string all;
  // "All" holds the 255 non-NUL bytes twice, 510 characters in all. That is over 255, so it must
  // be written and read back as a long string (LString).
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  o.properties = {{"All", FormValue::Str(all + all)},
                  {"Empty", FormValue::Str("")},
                  {"Tiny", FormValue::Real(5e-4000L)},
                  {"Pi", FormValue::Real(3.14159265358979323846264338327950288L)},
                  {"Min", FormValue::Integer(INT64_MIN)}};
  FormValue cur;
  cur.type = FormValueType::Currency;
  for (int64_t c : {INT64_MIN, INT64_MAX, int64_t(-1), int64_t(5)}) {
    cur.integer = c;
    o.properties.push_back({"Cur", cur});
  }
  FormObject back = ReadFormText(WriteFormText(o));
  EXPECT_TRUE(back == o) << WriteFormText(o);
  EXPECT_EQ(back.properties[0].value.type, FormValueType::LString);
}

TEST(FormText, ErrorsNameLineAndColumn) {
  struct Case {
    const char* text;
    size_t line, column;
    const char* message;
  } cases[] = {
      {"", 1, 1, "expected \"object\""},
      {"thing X: TF\nend", 1, 1, "expected \"object\""},
      {"object X: TF\n  Caption = 'abc\nend", 2, 17, "not closed"},
      {"object X: TF\n  Left 5\nend", 2, 8, "expected \"=\""},
      {"object X: TF\n  Left = 5", 2, 11, "has no \"end\""},
      {"object X: TF\n  Left = ?\nend", 2, 10, "expected a value"},
      {"object X: TF\n  A = 'x' + 5\nend", 2, 13, "expected a string after \"+\""},
      {"object X: TF\n  A = [a b]\nend", 2, 10, "expected \",\""},
      {"object X: TF\n  A = [a, 5]\nend", 2, 11, "expected an identifier"},
      {"object X: TF\n  A = <\n    thing\n  >\nend", 3, 5, "expected \"item\""},
      {"object X: TF\n  A = {0A 0}\nend", 2, 12, "odd number"},
      {"object X: TF\n  A = {0G}\nend", 2, 9, "not a hexadecimal digit"},
      {"object X: TF\n  A = 99999999999999999999\nend", 2, 7, "does not fit in 64 bits"},
      {"object X: TF\n  A = 12abc\nend", 2, 9, "runs into a letter"},
      {"object X: TF\n  A = 1e99999\nend", 2, 7, "too large"},
      {"object X: TF\n  A = 5.12345c\nend", 2, 7, "not a currency value"},
      {"object X: TF\n  A = #70000\nend", 2, 7, "above 65535"},
      {"object X: TF\nend\nend", 3, 1, "after the object's \"end\""},
      {"object X: TF [x]\nend", 1, 15, "expected the child position"},
      {"object X: 5\nend", 1, 11, "expected a class name"},
      {"object X: TF\n  A = (1 2\nend", 2, 7, "the list has no \")\""},
  };
  for (const Case& c : cases) {
    try {
      ReadFormText(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const FormTextError& e) {
      EXPECT_EQ(e.Line(), c.line) << c.text << " -> " << e.what();
      EXPECT_EQ(e.Column(), c.column) << c.text << " -> " << e.what();
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << c.text << " -> " << e.what();
      // what() must start with the position, for example "2:17: ".
      EXPECT_EQ(std::string(e.what()).rfind(std::to_string(c.line) + ":" + std::to_string(c.column) + ": ", 0), 0u);
    }
  }
}

// Each input would recurse or allocate without bound if no limit applied: 100000 open parentheses,
// 100 nested collections, 100000 objects that are never closed, and names and identifier values of
// 300 characters. Each must be refused with a FormTextError.
TEST(FormText, HostileNestingAndSizesAreRefused) {
  std::string deep = "object X: TF\n  A = ";
  deep += std::string(100000, '(');
  EXPECT_THROW(ReadFormText(deep), FormTextError);
  std::string coll = "object X: TF\n  A = ";
  for (int i = 0; i < 100; ++i) coll += "< item B = ";
  EXPECT_THROW(ReadFormText(coll), FormTextError);
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "object X: TF\n";
  EXPECT_THROW(ReadFormText(objects), FormTextError);
  EXPECT_THROW(ReadFormText("object " + std::string(300, 'n') + ": TF\nend"), FormTextError);
  EXPECT_THROW(ReadFormText("object X: TF\n  A = " + std::string(300, 'i') + "\nend"), FormTextError);
  // the deepest nesting the binary stream takes is accepted as text and written back
  std::string ok =
      "object X: TF\n  A = " + std::string(kFormMaxDepth - 2, '(') + std::string(kFormMaxDepth - 2, ')') + "\nend";
  FormObject o = ReadFormText(ok);
  // Writing this form as a stream and reading it back must give it unchanged, so at this depth the
  // text reader is no stricter than the binary stream.
  EXPECT_TRUE(ReadFormStream(WriteFormStream(o)) == o);
}

}  // namespace
}  // namespace vornik
