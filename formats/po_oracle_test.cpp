// The PO reader against GNU gettext's own tools: for every file of the table, the reader
// accepts it exactly when "msgfmt --check" does, and what it read, written back out, is what
// msgcat makes of the original (both normalised by msgcat --no-wrap). Two differences are
// deliberate and checked as such: a byte-order mark (editors on Windows write one; gettext
// 0.21 calls it a syntax error) and a file without a header (a setup names the language by the
// file's name; "msgfmt --check" insists on a header). Skipped where gettext is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/po_file.h"

namespace vornik {
namespace {

const std::string kHeader =
    "# The project's translation.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: Lingo 1.0\\n\"\n"
    "\"PO-Revision-Date: 2026-12-14 03:00+0000\\n\"\n"
    "\"Last-Translator: Nobody <nobody@example.invalid>\\n\"\n"
    "\"Language-Team: German\\n\"\n"
    "\"Language: de\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=(n != 1);\\n\"\n\n";

enum Kind { kSame, kHeaderless, kBom };

struct Case {
  const char* name;
  std::string body;
  Kind kind = kSame;
};

const Case kCases[] = {
    {"plain", "msgid \"Next >\"\nmsgstr \"Weiter >\"\n"},
    {"escapes", "msgid \"a\\tb \\\"c\\\" \\\\ \\a\\b\\f\\v\\r\"\nmsgstr \"x\\ty \\\"z\\\" \\\\ \\a\\b\\f\\v\\r\"\n"},
    {"question-mark escape", "msgid \"a\\?\"\nmsgstr \"b\"\n"},
    {"apostrophe escape", "msgid \"a\\'\"\nmsgstr \"b\"\n"},
    {"octal and hex", "msgid \"\\101\\x42\\7\"\nmsgstr \"\\x41\\102\\007\"\n"},
    {"unknown escape", "msgid \"a\\q\"\nmsgstr \"b\"\n"},
    {"empty hex escape", "msgid \"a\\xg\"\nmsgstr \"b\"\n"},
    {"multi-line", "msgid \"\"\n\"Welcome to the\\n\"\n\"Setup\"\nmsgstr \"\"\n\"Willkommen beim\\n\"\n  \"Setup\"\n"},
    {"two strings on a line", "msgid \"a\" \"b\"\nmsgstr \"c\"   \"d\"\n"},
    {"unterminated string", "msgid \"a\nmsgstr \"b\"\n"},
    {"contexts",
     "msgctxt \"Welcome.Label1\"\nmsgid \"Next\"\nmsgstr \"Weiter\"\n\n"
     "msgctxt \"Finish.Label1\"\nmsgid \"Next\"\nmsgstr \"Nächste\"\n\n"
     "msgid \"Next\"\nmsgstr \"Weiter\"\n\nmsgctxt \"\"\nmsgid \"Next\"\nmsgstr \"Weiter\"\n"},
    {"duplicate in a context",
     "msgctxt \"a\"\nmsgid \"x\"\nmsgstr \"1\"\n\nmsgctxt \"a\"\nmsgid \"x\"\nmsgstr \"2\"\n"},
    {"duplicate", "msgid \"x\"\nmsgstr \"1\"\n\nmsgid \"x\"\nmsgstr \"2\"\n"},
    {"context twice", "msgctxt \"a\"\nmsgctxt \"b\"\nmsgid \"x\"\nmsgstr \"\"\n"},
    {"plural forms", "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\nmsgstr[1] \"Dateien\"\n"},
    {"plural form missing", "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\n"},
    {"plural index skipped", "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"a\"\nmsgstr[2] \"b\"\n"},
    {"plural with msgstr", "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr \"Datei\"\n"},
    {"index without plural", "msgid \"file\"\nmsgstr[0] \"Datei\"\n"},
    {"comments and references",
     "# translator\n#. extracted from the dialog\n#: setup.zel:4 dialogs/Welcome.zdf:12\n"
     "#, c-format\nmsgid \"%d files\"\nmsgstr \"%d Dateien\"\n"},
    {"previous text", "#| msgid \"Old text\"\nmsgid \"New text\"\nmsgstr \"Neuer Text\"\n"},
    {"fuzzy", "#, fuzzy\nmsgid \"Back\"\nmsgstr \"Zurück\"\n\n#, fuzzy\nmsgid \"x\\n\"\nmsgstr \"y\"\n"},
    {"untranslated", "msgid \"Cancel\"\nmsgstr \"\"\n"},
    {"obsolete", "msgid \"a\"\nmsgstr \"b\"\n\n#~ msgid \"gone\"\n#~ msgstr \"weg\"\n"},
    {"comment inside an entry", "msgid \"a\"\n# note\nmsgstr \"b\"\n"},
    {"missing msgstr", "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n"},
    {"missing msgstr at the end", "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"c\"\n"},
    {"msgstr alone", "msgstr \"b\"\n"},
    {"unknown keyword", "msgid \"a\"\nmsgstring \"b\"\n"},
    {"newline at the end differs", "msgid \"a\\n\"\nmsgstr \"b\"\n"},
    {"newline at the start differs", "msgid \"a\"\nmsgstr \"\\nb\"\n"},
    {"CR LF lines", "msgid \"a\"\r\nmsgstr \"b\"\r\n"},
    {"UTF-8 texts", "msgid \"Finish\"\nmsgstr \"Завершить 完成 Zakończ\"\n"},
    {"byte-order mark", "msgid \"a\"\nmsgstr \"b\"\n", kBom},
    {"no header", "msgid \"a\"\nmsgstr \"b\"\n", kHeaderless},
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

int Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()); }

TEST(PoOracle, ReaderAgreesWithGettext) {
  if (Shell("msgfmt --version >/dev/null") != 0) GTEST_SKIP() << "GNU gettext is not installed";
  const std::string dir = ::testing::TempDir();
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string text = (c.kind == kHeaderless ? "" : kHeader) + c.body;
    if (c.kind == kBom) text = "\xEF\xBB\xBF" + text;
    const std::string po = dir + "po-oracle-" + std::to_string(++n) + ".po";
    WriteAll(po, text);
    const bool gettextAccepts = Shell("msgfmt --check -o /dev/null " + po) == 0;
    bool readerAccepts = true;
    PoFile read;
    try {
      read = ReadPo(text);
    } catch (const PoError& e) {
      readerAccepts = false;
      EXPECT_GT(e.Line(), 0u);
    }
    if (c.kind == kSame) {
      EXPECT_EQ(readerAccepts, gettextAccepts);
    } else {
      // the deliberate differences: gettext refuses, the reader takes the file
      EXPECT_FALSE(gettextAccepts);
      EXPECT_TRUE(readerAccepts);
    }
    if (!readerAccepts) continue;
    // what was read, written again, against gettext's reading of the original
    const std::string original = dir + "po-oracle-" + std::to_string(n) + "-original.po";
    WriteAll(original, c.kind == kBom ? text.substr(3) : text);
    const std::string ours = dir + "po-oracle-" + std::to_string(n) + "-ours.po";
    WriteAll(ours, WritePo(read));
    ASSERT_EQ(Shell("msgcat --no-wrap -o " + original + ".cat " + original), 0);
    ASSERT_EQ(Shell("msgcat --no-wrap -o " + ours + ".cat " + ours), 0);
    EXPECT_EQ(ReadAll(ours + ".cat"), ReadAll(original + ".cat"));
  }
}

}  // namespace
}  // namespace vornik
