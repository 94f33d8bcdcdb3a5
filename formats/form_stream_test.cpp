/*
 * Checks the binary form stream reader and writer through round trips and byte-exact expectations.
 * One fixture builds an object tree that holds every value type, nested lists and collections, and
 * children with each prefix flag. The tests write that tree, read it back and compare with
 * operator==. They also cut the file at every length to check that truncation is refused. Other
 * tests pin the byte layout of a small form, the ten-byte extended real encoding, the error phrase
 * and offset for malformed input, and what the writer refuses.
 */
#include "formats/form_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vornik {
namespace {

FormProperty Prop(std::string name, FormValue v) { return {std::move(name), std::move(v)}; }

// A value of type t with every data field at its default, for the types that FormValue has no
// maker for (Null, List, Set, Collection, Single, Currency, Date, WString, Nil, Utf8String).
FormValue Typed(FormValueType t) {
  FormValue v;
  v.type = t;
  return v;
}

// One property of every value type, nested lists and collections, children with every prefix.
FormObject EveryValueType() {
  FormObject root;
  root.className = "TPoolTemplate";
  root.name = "Welcome";
  auto& p = root.properties;
  // A Null property value round trips, while a Null inside a list is refused by the writer (see
  // the last test).
  p.push_back(Prop("Null", Typed(FormValueType::Null)));
  FormValue list = Typed(FormValueType::List);
  // The third element is itself a list, filled on the next line, so the fixture has a list inside
  // a list.
  list.list = {FormValue::Str("a"), FormValue::Integer(-3), Typed(FormValueType::List)};
  list.list[2].list = {FormValue::Identifier("inner")};
  p.push_back(Prop("Lines.Strings", list));
  // These are the extremes of Int8, Int16 and Int32, so Integer picks each of those three types in
  // turn.
  p.push_back(Prop("I8", FormValue::Integer(-128)));
  p.push_back(Prop("I16", FormValue::Integer(32767)));
  p.push_back(Prop("I32", FormValue::Integer(-2147483648LL)));
  p.push_back(Prop("Ext", FormValue::Real(-1.25e-3L)));
  // Holds a quote, CR LF and a byte above 127, so text bytes must be kept exactly as stored.
  p.push_back(Prop("S", FormValue::Str("it's $TITLE$\r\n\xE9")));
  p.push_back(Prop("Font.Style", FormValue::Identifier("fsBold")));
  p.push_back(Prop("F", FormValue::Boolean(false)));
  p.push_back(Prop("T", FormValue::Boolean(true)));
  p.push_back(Prop("Picture.Data", FormValue::Bytes(std::string("\x00\x01\xFF zz", 6))));
  FormValue set = Typed(FormValueType::Set);
  set.set = {"akLeft", "akTop"};
  p.push_back(Prop("Anchors", set));
  p.push_back(Prop("Empty", Typed(FormValueType::Set)));
  // 300 characters is more than 255, so Str picks LString.
  p.push_back(Prop("Long", FormValue::Str(std::string(300, 'x'))));
  p.push_back(Prop("Glyph", Typed(FormValueType::Nil)));
  FormValue coll = Typed(FormValueType::Collection);
  // The third item stays empty, with no order and no properties, and must still round trip.
  coll.items.resize(3);
  coll.items[0].properties = {Prop("Caption", FormValue::Str("one")), Prop("Width", FormValue::Integer(90))};
  coll.items[1].hasOrder = true;
  coll.items[1].order = FormValue::Integer(1000);
  coll.items[1].properties = {Prop("Sub", coll.items[0].properties[0].value)};
  p.push_back(Prop("Columns", coll));
  FormValue single = Typed(FormValueType::Single);
  single.real = 1.25;
  p.push_back(Prop("Sgl", single));
  FormValue cur = Typed(FormValueType::Currency);
  cur.integer = -25000;
  p.push_back(Prop("Cur", cur));
  FormValue date = Typed(FormValueType::Date);
  date.real = 45000.5;
  p.push_back(Prop("When", date));
  FormValue wide = Typed(FormValueType::WString);
  wide.wide = u"\u0410\u0431 \u20AC";
  p.push_back(Prop("W", wide));
  // -5000000000 is outside 32 bits, so Integer picks Int64.
  p.push_back(Prop("I64", FormValue::Integer(-5000000000LL)));
  FormValue utf8 = Typed(FormValueType::Utf8String);
  utf8.text = "caf\xC3\xA9";
  p.push_back(Prop("U", utf8));

  FormObject child;
  child.className = "TPanel";
  child.name = "Panel1";
  // Panel1 gets the Inherited and ChildPos prefix flags and Label1 gets Inline. TBevel has no name
  // and flags 0, so it is written with no prefix byte.
  child.flags = kFormInherited | kFormChildPos;
  child.childPos = FormValue::Integer(2);
  FormObject grand;
  grand.className = "TLabel";
  grand.name = "Label1";
  grand.flags = kFormInline;
  grand.properties = {Prop("Caption", FormValue::Str("$TITLE$"))};
  child.children.push_back(grand);
  root.children.push_back(child);
  FormObject unnamed;
  unnamed.className = "TBevel";
  root.children.push_back(unnamed);
  return root;
}

TEST(FormStream, EveryValueTypeRoundTrips) {
  FormObject root = EveryValueType();
  // Marks the type of each root property; the loop below fails for any type below
  // kFormValueTypeCount that the fixture lacks.
  bool seen[kFormValueTypeCount] = {};
  for (const FormProperty& p : root.properties) seen[uint8_t(p.value.type)] = true;
  for (uint8_t t = 0; t < kFormValueTypeCount; ++t) EXPECT_TRUE(seen[t]) << "value type " << int(t);

  std::string file = WriteFormStream(root);
  FormResourceHeader header;
  FormObject back = ReadFormStream(file, &header);
  EXPECT_TRUE(back == root);
  EXPECT_TRUE(header.present);
  EXPECT_EQ(header.typeName, "TPOOLTEMPLATE");
  EXPECT_EQ(header.memoryFlags, 0x1030);
  // Writing the tree that was read back must give the same bytes, so nothing is lost or reordered
  // on the way through.
  EXPECT_EQ(WriteFormStream(back), file);

  // the body alone reads the same, and says it had no header
  FormObject bare = ReadFormStream(WriteFormStreamBody(root), &header);
  // The same header struct is reused, so reading a body without a header must reset present to
  // false.
  EXPECT_TRUE(bare == root);
  EXPECT_FALSE(header.present);

  // the readers' value helpers
  int64_t n = 0;
  // Lower-case "i32" finds "I32" because lookup ignores the case of A to Z.
  EXPECT_TRUE(FormValueToInteger(FindFormProperty(back, "i32")->value, &n));
  EXPECT_EQ(n, -2147483648LL);
  long double r = 0;
  EXPECT_TRUE(FormValueToReal(FindFormProperty(back, "Cur")->value, &r));
  // Currency stores ten-thousandths, so -25000 is -2.5.
  EXPECT_EQ(r, -2.5L);
  std::string text;
  EXPECT_TRUE(FormValueToText(FindFormProperty(back, "U")->value, &text));
  // The two UTF-8 bytes of the last character become the single ANSI byte E9.
  EXPECT_EQ(text, "caf\xE9");
  EXPECT_FALSE(FormValueToText(FindFormProperty(back, "I8")->value, &text));
  bool b = false;
  EXPECT_TRUE(FormValueToBool(FindFormProperty(back, "T")->value, &b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(FormValueToBool(FindFormProperty(back, "S")->value, &b));
  std::vector<std::string> lines;
  // Fails because the list holds an integer and a nested list, not only texts.
  EXPECT_FALSE(FormValueToLines(FindFormProperty(back, "Lines.Strings")->value, &lines));  // holds a number
  FormValue texts = Typed(FormValueType::List);
  texts.list = {FormValue::Str("a"), FormValue::Identifier("b"), Typed(FormValueType::WString)};
  texts.list[2].wide = u"\u00E9";
  // Ident and WString count as texts; the UTF-16 unit 00E9 becomes the byte E9.
  EXPECT_TRUE(FormValueToLines(texts, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "\xE9"}));
  std::vector<const FormObject*> all = FlattenFormObjects(back);
  // The order is depth first: Welcome, Panel1, Label1, TBevel. Label1 is a grandchild, yet it
  // comes before the root's second child.
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2]->name, "Label1");
  EXPECT_EQ(all[3]->className, "TBevel");
}

TEST(FormStream, LayoutOfHeaderObjectAndValues) {
  FormObject root;
  root.className = "TF";
  root.name = "W";
  // 300 does not fit Int8, so Integer picks Int16: type byte 3, then 2C 01 little-endian.
  root.properties = {Prop("A", FormValue::Integer(300)), Prop("B", FormValue::Str("hi"))};
  FormObject child;
  child.className = "TL";
  child.flags = kFormChildPos;
  child.childPos = FormValue::Integer(1);
  root.children.push_back(child);
  // The root has flags 0 and so no prefix byte. The child's prefix F2 is 0xF0 | kFormChildPos,
  // followed by Int8 1. The four trailing zeros are the child's empty name, the end of its
  // properties, the end of its children and the end of the root's children.
  std::string body = std::string("TPF0") + "\x02TF\x01W" +
                     "\x01"
                     "A\x03\x2C\x01" +
                     "\x01"
                     "B\x06\x02hi" +
                     std::string("\x00", 1) + "\xF2\x02\x01" + "\x02TL" + std::string("\x00\x00\x00\x00", 4);
  EXPECT_EQ(WriteFormStreamBody(root), body);
  // The header is FF, type 10, "TF" upper-cased with its NUL, flags 0x1030 as 30 10, then a 32-bit
  // body length. A single char holds that length here because the body is shorter than 256 bytes.
  std::string header = std::string("\xFF\x0A\x00TF\x00\x30\x10", 8) + char(body.size()) + std::string(3, '\0');
  EXPECT_EQ(WriteFormStream(root), header + body);
}

TEST(FormStream, ExtendedRealsAreExact) {
  struct Case {
    long double v;
    const char* bytes;
  } cases[] = {{1.5L, "\x00\x00\x00\x00\x00\x00\x00\xC0\xFF\x3F"},
               {-1.25e-3L, "\x0A\xD7\xA3\x70\x3D\x0A\xD7\xA3\xF5\xBF"},
               {0.0L, "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"},
               {1.0L, "\x00\x00\x00\x00\x00\x00\x00\x80\xFF\x3F"}};
  // Each case must give exactly the listed ten bytes and convert back to the same value.
  for (const Case& c : cases) {
    std::array<uint8_t, 10> b = ExtendedFromReal(c.v);
    EXPECT_EQ(std::memcmp(b.data(), c.bytes, 10), 0) << double(c.v);
    EXPECT_EQ(ExtendedToReal(b), c.v);
  }
  // Includes the smallest subnormal and the smallest normal double, which must survive the trip
  // through ten bytes exactly.
  for (double d : {3.141592653589793, -1e300, 5e-324, 2.2250738585072014e-308, 123456789.0})
    EXPECT_EQ(double(ExtendedToReal(ExtendedFromReal(d))), d) << d;
}

TEST(FormStream, EveryTruncationIsRefused) {
  std::string file = WriteFormStream(EveryValueType());
  // Every proper prefix of a valid file must throw, down to the empty input.
  for (size_t n = 0; n < file.size(); ++n) {
    std::string cut = file.substr(0, n);
    EXPECT_THROW(ReadFormStream(cut), FormStreamError) << n;
    // 0xFF byte, 16-bit type, type name with its NUL (sizeof counts it), 16-bit flags and 32-bit
    // length: 1 + 2 + 14 + 2 + 4 = 23 bytes.
    const size_t headerSize = 1 + 2 + sizeof("TPOOLTEMPLATE") + 2 + 4;
    // A plain cut also leaves the header claiming more bytes than follow. Rewriting the length to
    // match forces the reader to find the truncation inside the body itself.
    if (n > headerSize) {  // a body cut short under a header that was made to match
      std::string body = cut.substr(headerSize);
      std::string h = file.substr(0, headerSize);
      uint32_t len = uint32_t(body.size());
      std::memcpy(&h[headerSize - 4], &len, 4);
      EXPECT_THROW(ReadFormStream(h + body), FormStreamError) << n;
    }
  }
}

// A stream with no resource header and no prefix byte, class TF, name W; the argument follows as
// the root's properties.
std::string Body(const std::string& afterName) { return std::string("TPF0\x02TF\x01W", 9) + afterName; }
// A property whose value nests `levels` lists, or collections (each an item holding a property).
std::string Deep(int levels, char open) {
  std::string s = "\x01P";
  for (int i = 0; i < levels; ++i) s += open == '\x01' ? std::string("\x01") : std::string("\x0E\x01\x01P");
  return s;
}

// Type 21 equals kFormValueTypeCount, the first unknown type byte. The 32-bit lengths and counts
// claim more than the input holds. Prefix F8 carries flag 8, which is not among the defined flags.
TEST(FormStream, HostileInputIsRefusedWithItsOffset) {
  struct Case {
    std::string bytes;
    const char* message;
  } cases[] = {
      {"TPFX", "does not begin with \"TPF0\""},
      {Body(std::string("\x01P\x15", 3)), "unknown value type 21"},
      {Body(std::string("\x01P\xFF", 3)), "unknown value type 255"},
      {Body(std::string("\x01P\x0C\xFF\xFF\xFF\xFF", 7)), "goes past the end"},
      {Body(std::string("\x01P\x0A\x00\x00\x00\x80", 7)), "goes past the end"},
      {Body(std::string("\x01P\x12\xFF\xFF\xFF\x7F", 7)), "goes past the end"},
      {Body(Deep(200, '\x01')), "nested deeper than 64"},
      {Body(Deep(200, '\x0E')), "nested deeper than 64"},
      {Body(std::string("\x01P\x0E\x06\x01x\x00", 7)), "instead of a list"},
      {Body(std::string("\x01P\x0E\x02\x01\x06", 6)), "not followed by its property list"},
      {Body(std::string("\x00\x00\x00", 3)), "bytes follow"},
      {std::string("TPF0\xF8\x02TF\x01W\x00\x00", 12), "unknown object prefix flags"},
      {std::string("TPF0\xF2\x06\x01x\x02TF\x00\x00\x00", 14), "child position is not an integer"},
      {std::string("TPF0\x00\x01W\x00\x00", 9), "empty class name"},
      {std::string("\xFF\x0B\x00X\x00\x30\x10\x00\x00\x00\x00", 11), "type is 11"},
      {std::string("\xFF\x0A\x00X\x00\x30\x10\xFF\xFF\xFF\x0F"
                   "TPF0",
                   15),
       "header's length"},
      {std::string("\xFF\x0A\x00XYZ", 6), "ends inside the resource header's type name"},
  };
  // Each case must throw a FormStreamError whose text holds the expected phrase and whose offset
  // is not past the end of the input.
  for (const Case& c : cases) {
    try {
      ReadFormStream(c.bytes);
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const FormStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_LE(e.Offset(), c.bytes.size()) << e.what();
    }
  }
  // objects nested deeper than the limit
  std::string deep = "TPF0";
  // Each piece is class TF, an empty name and an end of properties, so the next piece opens a
  // child. The 100 zeros then close the children lists; 100 levels exceed the limit of 64.
  for (int i = 0; i < 100; ++i) deep += std::string("\x02TF\x00\x00", 5);
  EXPECT_THROW(ReadFormStream(deep + std::string(100, '\0')), FormStreamError);
}

TEST(FormStream, WriterRefusesWhatTheFormatCannotCarry) {
  auto refuses = [](FormObject o, const char* message) {
    try {
      WriteFormStream(o);
      ADD_FAILURE() << "written: " << message;
    } catch (const FormStreamError& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  };
  FormObject o;
  o.className = "TF";
  FormObject bad = o;
  bad.name = std::string(256, 'n');
  refuses(bad, "longer than 255");
  // A default FormObject has an empty class name.
  refuses(FormObject{}, "empty class name");
  bad = o;
  FormValue list = Typed(FormValueType::List);
  // A Null inside a list cannot be carried, because its type byte would end the list when read.
  list.list = {Typed(FormValueType::Null)};
  bad.properties = {Prop("L", list)};
  refuses(bad, "null value");
  bad = o;
  FormValue set = Typed(FormValueType::Set);
  // An empty identifier cannot be carried, because it would end the set when read.
  set.set = {""};
  bad.properties = {Prop("S", set)};
  refuses(bad, "empty identifier");
  bad = o;
  bad.flags = kFormChildPos;
  bad.childPos = FormValue::Str("x");
  refuses(bad, "child position is not an integer");
  bad = o;
  FormValue nested = Typed(FormValueType::List);
  // 80 nested lists exceed kFormMaxDepth.
  for (int i = 0; i < 80; ++i) {
    FormValue outer = Typed(FormValueType::List);
    outer.list.push_back(nested);
    nested = outer;
  }
  bad.properties = {Prop("Deep", nested)};
  refuses(bad, "nested deeper");
}

}  // namespace
}  // namespace vornik
