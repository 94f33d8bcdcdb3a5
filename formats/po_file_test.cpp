// The PO reader and writer: what a translator's file holds, read back whole, and the faults
// refused with the line and column they are at.
#include "formats/po_file.h"

#include <gtest/gtest.h>

namespace vornik {
namespace {

// The header's Plural-Forms line allows three forms, so the three-form entry below is accepted;
// without a header such an entry is refused (the "Plural-Forms" case).
constexpr char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: pl\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);\\n\"\n";

TEST(PoFile, ReadsEveryPartOfAnEntry) {
  const std::string text = std::string("\xEF\xBB\xBF") + kHeader +
                           "\n"
                           "# a translator's note\n"
                           "#. Welcome: Label1\n"
                           "#: setup.zel:12 dialogs/Welcome.zdf:40\n"
                           "#, fuzzy, c-format\n"
                           "#| msgid \"Old\"\n"
                           "msgctxt \"Welcome.Label1\"\n"
                           "msgid \"\"\n"
                           "\"Two\\n\"\n"
                           "\"lines \\\"quoted\\\"\\t\\\\ \\x41\\102\"\n"
                           "msgstr \"Dwie\\nlinie \\\"zażółć\\\"\"\n"
                           "\n"
                           "msgid \"file\"\n"
                           "msgid_plural \"files\"\n"
                           "msgstr[0] \"plik\"\n"
                           "msgstr[1] \"pliki\"\n"
                           "msgstr[2] \"plików\"\n"
                           "\n"
                           "#~ msgid \"gone\"\n"
                           "#~ msgstr \"było\"\n";
  PoFile f = ReadPo(text);
  ASSERT_EQ(f.entries.size(), 4u);
  EXPECT_TRUE(f.entries[0].IsHeader());
  // The field is found although it is asked for in lower case.
  EXPECT_EQ(f.HeaderField("language"), "pl");
  const PoEntry& e = f.entries[1];
  EXPECT_TRUE(e.hasContext);
  EXPECT_EQ(e.context, "Welcome.Label1");
  // The escapes \x41 (hex) and \102 (octal) become "A" and "B", and the three strings of the msgid
  // are joined into one text.
  EXPECT_EQ(e.id, "Two\nlines \"quoted\"\t\\ AB");
  EXPECT_EQ(e.Translation(), "Dwie\nlinie \"zażółć\"");
  // Only the "#" is removed, so the leading space stays.
  EXPECT_EQ(e.comments, std::vector<std::string>{" a translator's note"});
  EXPECT_EQ(e.extracted, std::vector<std::string>{"Welcome: Label1"});
  EXPECT_EQ(e.references, (std::vector<std::string>{"setup.zel:12", "dialogs/Welcome.zdf:40"}));
  EXPECT_TRUE(e.Fuzzy());
  EXPECT_EQ(e.line, 12u);
  EXPECT_EQ(e.translationLine, 16u);
  const PoEntry& p = f.entries[2];
  EXPECT_TRUE(p.plural);
  EXPECT_EQ(p.idPlural, "files");
  EXPECT_EQ(p.translations.size(), 3u);
  EXPECT_EQ(p.Translation(), "plik");  // a setup text takes the first form
  EXPECT_TRUE(f.entries[3].obsolete);
  EXPECT_EQ(f.entries[3].id, "gone");
  // written and read again, nothing changes
  PoFile again = ReadPo(WritePo(f));
  // Only context, id, translations, flags, references and obsolete are compared for each entry.
  ASSERT_EQ(again.entries.size(), f.entries.size());
  for (size_t i = 0; i < f.entries.size(); ++i) {
    EXPECT_EQ(again.entries[i].context, f.entries[i].context);
    EXPECT_EQ(again.entries[i].id, f.entries[i].id);
    EXPECT_EQ(again.entries[i].translations, f.entries[i].translations);
    EXPECT_EQ(again.entries[i].flags, f.entries[i].flags);
    EXPECT_EQ(again.entries[i].references, f.entries[i].references);
    EXPECT_EQ(again.entries[i].obsolete, f.entries[i].obsolete);
  }
}

TEST(PoFile, RefusesFaultsAtTheirPlace) {
  struct Case {
    const char* text;
    size_t line, column;
    const char* says;
  };
  // Columns count from 1. "msgid \"a" has its quote at column 7 and its "a" at column 8, so the
  // unclosed string is reported at column 9, the line's end. Faults about a whole entry point at
  // column 1 of the line of msgid or msgstr.
  const Case cases[] = {
      {"msgid \"a\"\n", 1, 1, "no msgstr"},
      {"msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", 2, 1, "before the msgstr"},
      {"msgid \"a\"\n# note\nmsgstr \"b\"\n", 2, 1, "comment inside"},
      {"msgstr \"b\"\n", 1, 1, "without a msgid"},
      {"msgid \"a\nmsgstr \"b\"\n", 1, 9, "does not end"},
      {"msgid \"a\\q\"\nmsgstr \"\"\n", 1, 9, "unknown escape \\q"},
      {"msgid \"a\" x\nmsgstr \"\"\n", 1, 11, "text after"},
      {"msgidx \"a\"\nmsgstr \"\"\n", 1, 1, "unknown keyword"},
      {"\"a\"\n", 1, 1, "outside an entry"},
      {"msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n", 4, 1, "defined twice"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"b\"\n", 3, 1, "msgstr[0]"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"b\"\n", 3, 1, "out of order"},
      {"msgid \"a\"\nmsgstr[0] \"b\"\n", 2, 1, "outside a plural"},
      {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n", 1, 1, "Plural-Forms"},
      {"msgid \"a\\n\"\nmsgstr \"b\"\n", 2, 1, "end with a line break"},
      {"msgid \"caf\xE9\"\nmsgstr \"\"\n", 1, 11, "not UTF-8"},
      {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-2\\n\"\n", 2, 1, "UTF-8 only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ReadPo(c.text);
      // Reaching this line means ReadPo returned without throwing, and every case here must throw.
      ADD_FAILURE() << "accepted";
    } catch (const PoError& e) {
      EXPECT_EQ(e.Line(), c.line);
      EXPECT_EQ(e.Column(), c.column);
      // The message only has to contain the phrase, so its wording can change around it.
      EXPECT_NE(e.Message().find(c.says), std::string::npos) << e.Message();
    }
  }
}

TEST(PoFile, TemplatesAndFuzzyEntriesNeedNoTranslation) {
  // The first entry's msgid ends in "\n" and its msgstr does not, which the "end with a line
  // break" case refuses; here it is accepted because the entry is fuzzy.
  PoFile f = ReadPo(
      "#, fuzzy\nmsgid \"a\\n\"\nmsgstr \"b\"\n\n"  // fuzzy: not checked as a translation
      "msgctxt \"\"\nmsgid \"\"\nmsgstr \"\"\n\n"   // an empty context is a context, not the header
      "msgid \"c\"\r\nmsgstr \"\"\r\n");            // CR LF lines
  ASSERT_EQ(f.entries.size(), 3u);
  EXPECT_FALSE(f.entries[1].IsHeader());
  EXPECT_EQ(f.entries[2].Translation(), "");
  // The entry with an empty msgid also has a context, so it is not the header, and the lookup
  // gives an empty string.
  EXPECT_EQ(f.HeaderField("Language"), "");
}

TEST(PoFile, QuotesWhatItWrites) {
  // The control byte 0x01 is written as the three-digit octal escape \001.
  EXPECT_EQ(PoQuoted("a\"b\\c\n\t\x01"), "\"a\\\"b\\\\c\\n\\t\\001\"");
  // a byte that an escape made and that is no UTF-8 character is written as an escape again
  EXPECT_EQ(PoQuoted("\x82\xC3\xA9"), "\"\\202\xC3\xA9\"");
  // The hex escape gives the same byte that the writer turns into \202, so an escaped byte
  // survives writing and reading again.
  EXPECT_EQ(ReadPo("msgid \"\\x82\xC3\xA9\"\nmsgstr \"\"\n").entries[0].id, "\x82\xC3\xA9");
  PoFile f;
  f.entries.emplace_back();
  f.entries.back().id = "one\ntwo";
  f.entries.back().references = {"setup.zel:3"};
  f.entries.back().hasContext = true;
  f.entries.back().context = "Set Variable:2";
  // The reference comes before msgctxt. A text with a line break starts with an empty string and
  // then gets one string per line, split after each "\n".
  EXPECT_EQ(WritePo(f), "#: setup.zel:3\nmsgctxt \"Set Variable:2\"\nmsgid \"\"\n\"one\\n\"\n\"two\"\nmsgstr \"\"\n");
}

}  // namespace
}  // namespace vornik
