// Built setups read and edit XML files under Wine through the system's XML DOM: element
// paths, attributes and texts, the five edit operations, the output formats, backups, and
// files that do not parse (read as nothing, never written over).
#include <gtest/gtest.h>

#include "formats/text_lines.h"
#include "tests/support/script_checks.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::Checks;
using test::TestSetup;

const char kItems[] = "<root><item id=\"1\">one</item><item id=\"2\">two</item></root>";

std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
  return bytes;
}

// The document without the declaration and its line break, without the trailing break, and
// with line breaks as LF (the DOM writes its own).
std::string Body(const std::string& bytes) {
  std::string b;
  for (char c : bytes)
    if (c != '\r') b += c;
  if (b.rfind("<?xml", 0) == 0) b.erase(0, b.find("?>") + 2);
  while (!b.empty() && (b.front() == '\r' || b.front() == '\n')) b.erase(0, 1);
  while (!b.empty() && (b.back() == '\r' || b.back() == '\n')) b.pop_back();
  return b;
}

TEST(XmlStatements, GetXmlFileSettings) {
  Checks c;
  struct Case {
    std::string file, path, attribute, expected;
  } cases[] = {
      {"items.xml", "root\\item", "id", "2/1"},  // every match, in reverse document order
      {"items.xml", "root\\item", "\"\"", "two/one"},
      {"items.xml", "root", "\"\"", "onetwo"},  // one part: the root alone
      {"items.xml", "Root\\item", "id", ""},    // names compare with letter case
      {"items.xml", "root\\none", "id", ""},
      {"items.xml", "root\\item", "none", ""},
      {"items.xml", "root\\\\item", "id", "2/1"},  // doubled backslashes collapse
      {"nested.xml", "a\\b\\c", "\"\"", "first"},  // the walk takes the first b
      {"nested.xml", "a\\b", "n", "2/1/0"},
      {"lines.xml", "t", "\"\"", "l1/l2"},  // line feeds as markers
      {"missing.xml", "root", "\"\"", ""},
      {std::string(300, 'm') + ".xml", "root", "\"\"", ""},  // beyond the path limit
  };
  for (const Case& k : cases)
    c.Line("Set Variable: R before")
        .Line("Get XML File Settings: R $TEMPDIR$" + k.file + " " + k.path + " " + k.attribute)
        .Line("Replace String: R $NEWLINE$ / FALSE TRUE")
        .Expect("R", k.expected);
  // a file that does not parse leaves the variable as it was
  c.Line("Set Variable: R before")
      .Line("Get XML File Settings: R $TEMPDIR$broken.xml root \"\"")
      .Expect("R", "before")
      .Line("Get XML File Settings: R $TEMPDIR$binary.xml root \"\"")
      .Expect("R", "before")
      .Line("Get XML File Settings: NEW $TEMPDIR$broken.xml root \"\"")  // defined first
      .Refuse("not NEW defined")
      .Expect("NEW", "");
  auto setup = TestSetup::FromScript("xml-read", c.Script());
  const std::string t = setup->Temp();
  ASSERT_TRUE(WriteFileBytes(t + "items.xml", kItems));
  ASSERT_TRUE(
      WriteFileBytes(t + "nested.xml", "<a><b n=\"0\"><c>first</c></b><b n=\"1\"><c>second</c></b><b n=\"2\"/></a>"));
  ASSERT_TRUE(WriteFileBytes(t + "lines.xml", "<t>l1\r\nl2</t>"));
  ASSERT_TRUE(WriteFileBytes(t + "broken.xml", "<root><unclosed></root>"));
  ASSERT_TRUE(WriteFileBytes(t + "binary.xml", std::string("\x00\xff\xfe<\x01", 5)));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(XmlStatements, EditXmlFileOperations) {
  // file, encoding, format, path, text, attributes, operation, all, keep white space, backup
  auto edit = [](const std::string& file, const std::string& rest) {
    return "Edit XML File: $TEMPDIR$" + file + " UTF-8 " + rest;
  };
  Checks c;
  c.Line(edit("new.xml", "0 a\\b \"\" \"\" 0 FALSE FALSE FALSE"))
      .Line(edit("set.xml", "0 root\\new\\deeper text \"\"\"k,v\"\"\" 0 FALSE FALSE FALSE"))
      .Line(edit("set.xml", "0 root\\item \"\" \"\"\"id,7\"\"\" 0 FALSE FALSE FALSE"))  // the last item
      .Line(edit("other-root.xml", "0 fresh\\x \"\" \"\" 0 FALSE FALSE FALSE"))         // a new root
      .Line(edit("change.xml", "0 root\\item changed \"\"\"id,5\"\",\"\"no,x\"\"\" 1 TRUE FALSE FALSE"))
      .Line(edit("change.xml", "0 root\\missing\\deeper x \"\" 1 FALSE FALSE FALSE"))  // nothing made
      .Line(edit("add.xml", "0 root\\item three \"\"\"id,3\"\"\" 2 FALSE FALSE FALSE"))
      .Line(edit("add.xml", "0 root\\item three \"\"\"id,3\"\"\" 2 TRUE FALSE FALSE"))  // there already: no save
      .Line(edit("delete.xml", "0 root\\item one \"\"\"id,1\"\"\" 3 FALSE FALSE FALSE"))
      .Line(edit("delete.xml", "0 root\\item two \"\" 3 FALSE FALSE FALSE"))  // attributes differ
      .Line(edit("remove.xml", "0 root\\item \"\" \"\" 4 TRUE FALSE FALSE"))
      .Line(edit("remove-one.xml", "0 root\\item \"\" \"\"\"id,x\"\"\" 4 FALSE FALSE FALSE"))
      .Line(edit("root.xml", "0 root \"\" \"\" 3 FALSE FALSE FALSE"))       // the root itself goes
      .Line(edit("wrong.xml", "0 other\\item x \"\" 1 FALSE FALSE FALSE"))  // another root: untouched
      .Line(edit("broken.xml", "0 root\\item x \"\" 0 FALSE FALSE TRUE"))   // does not parse: untouched
      .Line(edit("backup.xml", "0 root\\item x \"\" 1 FALSE FALSE TRUE"))
      .Line(edit("indent.xml", "2 a\\d \"\" \"\" 1 FALSE FALSE FALSE"))
      .Line(edit("flat.xml", "1 a\\d \"\" \"\" 1 FALSE TRUE FALSE"))
      .Line(edit("bad-op.xml", "0 root\\item x \"\" 9 FALSE FALSE FALSE"))
      .Line(edit("keep.xml", "0 a\\b \"\" \"\"\"k,v\"\"\" 0 FALSE TRUE FALSE"))  // white space kept
      .Line(edit("drop.xml", "0 a\\b \"\" \"\"\"k,v\"\"\" 0 FALSE FALSE FALSE"));
  auto setup = TestSetup::FromScript("xml-edit", c.Script());
  const std::string t = setup->Temp();
  for (const char* f : {"set.xml", "change.xml", "add.xml", "delete.xml", "remove.xml", "remove-one.xml", "root.xml",
                        "wrong.xml", "backup.xml", "other-root.xml", "bad-op.xml"})
    ASSERT_TRUE(WriteFileBytes(t + f, kItems));
  ASSERT_TRUE(WriteFileBytes(t + "broken.xml", "<root><item></root>"));
  for (const char* f : {"keep.xml", "drop.xml"}) ASSERT_TRUE(WriteFileBytes(t + f, "<a>\r\n  <b> x </b>\r\n</a>"));
  ASSERT_TRUE(WriteFileBytes(t + "backup.xml.backup. 0", "older"));
  ASSERT_TRUE(WriteFileBytes(t + "indent.xml", "<a><b><c>t</c></b>  <d/></a>"));
  ASSERT_TRUE(WriteFileBytes(t + "flat.xml", "<a>\r\n  <b>\r\n    <c> t </c>\r\n  </b>\r\n  <d/>\r\n</a>"));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);

  const std::string created = Read(t + "new.xml");
  EXPECT_EQ(created.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << created;
  EXPECT_EQ(Body(created), "<a><b/></a>");
  EXPECT_EQ(Body(Read(t + "set.xml")),
            "<root><item id=\"1\">one</item><item id=\"7\">two</item><new><deeper k=\"v\">text</deeper></new></root>");
  EXPECT_EQ(Body(Read(t + "other-root.xml")), "<fresh><x/></fresh>");
  EXPECT_EQ(Body(Read(t + "change.xml")), "<root><item id=\"5\">changed</item><item id=\"5\">changed</item></root>");
  EXPECT_EQ(Body(Read(t + "add.xml")),
            "<root><item id=\"1\">one</item><item id=\"2\">two</item><item id=\"3\">three</item></root>");
  EXPECT_EQ(Body(Read(t + "delete.xml")), "<root><item id=\"2\">two</item></root>");
  EXPECT_EQ(Body(Read(t + "remove.xml")), "<root><item>one</item><item>two</item></root>");
  EXPECT_EQ(Body(Read(t + "remove-one.xml")), "<root><item id=\"1\">one</item><item>two</item></root>");
  EXPECT_EQ(Body(Read(t + "root.xml")), "");
  EXPECT_EQ(Read(t + "wrong.xml"), kItems);
  EXPECT_EQ(Read(t + "bad-op.xml"), kItems);
  EXPECT_EQ(Read(t + "broken.xml"), "<root><item></root>");
  EXPECT_EQ(Read(t + "broken.xml.backup. 0"), "<root><item></root>");  // the copy comes first
  EXPECT_EQ(Read(t + "backup.xml.backup. 0"), "older");
  EXPECT_EQ(Read(t + "backup.xml.backup. 1"), kItems);
  EXPECT_EQ(Body(Read(t + "indent.xml")), "<a>\n  <b>\n    <c>t</c>\n  </b>\n  <d/>\n</a>");
  EXPECT_EQ(Body(Read(t + "flat.xml")), "<a><b><c> t </c></b><d/></a>");
  EXPECT_EQ(Body(Read(t + "keep.xml")), "<a>\n  <b k=\"v\"> x </b>\n</a>");
  EXPECT_EQ(Body(Read(t + "drop.xml")), "<a><b k=\"v\"> x </b></a>");
}

}  // namespace
}  // namespace vornik
