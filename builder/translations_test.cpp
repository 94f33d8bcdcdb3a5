// Translations in zelbuild: the template of a script's and a dialog's texts, and the engine's
// line-parallel files built from PO files, each language in its code page, with warnings and
// errors at the PO file's lines.
#include "builder/translations.h"

#include <gtest/gtest.h>

#include "builder/compiler.h"
#include "formats/message_file.h"
#include "formats/po_file.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

constexpr char kScript[] =
    "@title Lingo\n"
    "@product-code {F10F10F1-0000-4000-8000-0000000000C1}\n"
    "@revision-code {F10F10F1-0000-4000-8000-0000000000C2}\n"
    "Set Variable: GREETING \"Hello\"\n"
    "MessageBox: \"Lingo\" \"Ready to install\" 0 1 ANSWER\n"
    "Localization Variable: $FAREWELL$ \"Goodbye\"\n"
    "Set Variable: OTHER \"Hello\"\n";

constexpr char kDialog[] =
    "object Welcome: TPoolTemplate\n"
    "  Caption = '$TITLE$ Setup'\n"
    "  object Next: TButton\n"
    "    Caption = '&Next >'\n"
    "    Tag = 1\n"
    "  end\n"
    "end\n";

// The reader serves src/setup.zel alone and refuses every other path. Passing source.readFrom lets
// references name the script as it was read. The dialog is shown as support/Welcome.zdf, though
// its archive name is Welcome.dfm.
std::vector<TranslatableText> Texts() {
  SourceScript source = ParseScriptSource("src/setup.zel", [](const std::string& path, std::string& bytes) {
    if (path != "src/setup.zel") return false;
    bytes = kScript;
    return true;
  });
  CompileResult compiled = CompileScript(source);
  return CollectTranslatableTexts(compiled.payload, {{"Welcome.dfm", kDialog, "support/Welcome.zdf"}}, source.readFrom);
}

std::string Po(const std::string& language, const std::string& entries) {
  return "msgid \"\"\nmsgstr \"\"\n\"Language: " + language +
         "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + entries;
}

std::string Entry(const std::string& context, const std::string& id, const std::string& str) {
  return "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
}

// The template is read back with the PO reader. Every entry but the header must be untranslated
// and must list its places as file:line references, in the order the texts were collected.
TEST(Translations, TemplateNamesOwnersNotPositions) {
  PoFile pot = ReadPo(TranslationTemplate(Texts(), "Lingo"));
  std::vector<std::string> seen;
  for (const PoEntry& e : pot.entries) {
    if (e.IsHeader()) continue;
    std::string refs;
    for (const std::string& r : e.references) refs += " " + r;
    seen.push_back(e.context + "|" + e.id + "|" + refs);
    EXPECT_EQ(e.Translation(), "");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Set Variable:2|Hello| src/setup.zel:4 src/setup.zel:7",  // one entry, both places
                      "MessageBox:1|Lingo| src/setup.zel:5",
                      "MessageBox:2|Ready to install| src/setup.zel:5",
                      "Localization Variable:FAREWELL|Goodbye| src/setup.zel:6",
                      "Welcome.Welcome|$TITLE$ Setup| support/Welcome.zdf:2",
                      "Welcome.Next|&Next >| support/Welcome.zdf:4",
                  }));
}

TEST(Translations, BuildsLineParallelFilesInEachCodePage) {
  // The Polish file translates every text, but its fourth entry is marked fuzzy. The Russian file
  // is named x.po and takes its language from its header's "ru_RU"; it translates only two texts.
  const std::string pl = Po("pl", Entry("Set Variable:2", "Hello", "Cześć") + Entry("MessageBox:1", "Lingo", "Lingo") +
                                      Entry("MessageBox:2", "Ready to install", "Gotowe do instalacji") + "#, fuzzy\n" +
                                      Entry("Localization Variable:FAREWELL", "Goodbye", "Żegnaj") +
                                      Entry("Welcome.Next", "&Next >", "&Dalej >") +
                                      Entry("Welcome.Welcome", "$TITLE$ Setup", "Instalator\\n$TITLE$"));
  const std::string ru = Po("ru_RU", Entry("Welcome.Next", "&Next >", "&Далее >") +
                                         Entry("Localization Variable:FAREWELL", "Goodbye", "До свидания"));
  // Languages come out in the order the PO files are given. None of these faults is an error, so
  // every message must be a warning.
  BuiltTranslations built = BuildTranslations(Texts(), "Lingo", {{"t/pl.po", pl}, {"t/x.po", ru}});
  EXPECT_EQ(built.languages, (std::vector<std::string>{"Polish", "Russian"}));
  std::vector<std::string> warnings;
  for (const BuildError& m : built.messages) {
    EXPECT_TRUE(m.warning) << m.Text();
    warnings.push_back(m.Text());
  }
  // the fuzzy entry and the dialog caption nobody translated, and what the Russian file lacks
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "t/pl.po:19:1: warning: a fuzzy translation into Polish is not used: the source text stays"),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "support/Welcome.zdf:2:3: warning: no translation into Russian in t/x.po (\"Welcome.Welcome\")"),
            warnings.end());
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "src/setup.zel:5:1: warning: no translation into Russian in t/x.po (\"MessageBox:2\")"),
            warnings.end());
  // The matrix file is named after the title passed to BuildTranslations, plus ".mtx".
  const TextList keys = SplitLines(built.files.at("Lingo.mtx"));
  const TextList map = SplitLines(built.files.at("translations.Map"));
  const TextList original = SplitLines(built.files.at("translations.Original"));
  const TextList polish = SplitLines(built.files.at("translations.Polish"));
  const TextList russian = SplitLines(built.files.at("translations.Russian"));
  ASSERT_EQ(keys.size(), 7u);
  // Line i of every file is the same text, so each file must have the matrix's seven lines.
  for (const TextList* t : {&map, &original, &polish, &russian}) EXPECT_EQ(t->size(), keys.size());
  // a statement's second text follows its first; the variable's key is its name
  EXPECT_EQ(keys[2], keys[1] + ":2");
  EXPECT_EQ(keys[3], "QUENTRAL$FAREWELL$QUENTRAL");
  EXPECT_EQ(map[5], "Welcome.dfm");
  EXPECT_EQ(keys[6], "Next");
  EXPECT_EQ(original[2], "Ready to install");
  EXPECT_EQ(polish[0], "Cze\x9C\xE6");                 // Windows-1250
  EXPECT_EQ(polish[3], "Goodbye");                     // fuzzy: the source text
  EXPECT_EQ(polish[5], "Instalator$NEWLINE$$TITLE$");  // a line break, as the variable holding one
  EXPECT_EQ(russian[5], "");                           // an untranslated dialog text keeps its own
  EXPECT_EQ(russian[6], "&\xC4\xE0\xEB\xE5\xE5 >");    // Windows-1251
  // A statement text the Russian file lacks keeps its source text, whereas the dialog text above
  // is left empty.
  EXPECT_EQ(russian[2], "Ready to install");
}

// The language question comes before a translation is loaded: zel.lib carries the engine's
// texts in every language the setup has, picked by the user's language at start.
TEST(Translations, TheStartupTextsHoldEachLanguagesEngineTexts) {
  // "Engine:89" names the engine's 89th text, so it lands at index 88 of the German block and
  // index 89 is untouched. The PO text is UTF-8, while the block holds it in the language's code
  // page.
  const std::string de = Po("de", Entry("Engine:89", "Select Setup Language", "Setup-Sprache w\xC3\xA4hlen"));
  BuiltTranslations built = BuildTranslations(Texts(), "Lingo", {{"t/de.po", de}});
  ASSERT_EQ(built.languages, std::vector<std::string>{"German"});
  // StartupEngineTexts takes the German engine texts from the "shared.translations.German" file
  // among the built files.
  const std::string startup = StartupEngineTexts(built.files, built.languages);
  EXPECT_EQ(SelectMessageBlock(startup, "German")[88], "Setup-Sprache w\xE4hlen");  // Windows-1252
  // what the file does not translate stays the engine's own; another user gets English
  EXPECT_EQ(SelectMessageBlock(startup, "German")[89], "Please select the language to use during the installation:");
  EXPECT_EQ(SelectMessageBlock(startup, "French")[88], "Select Setup Language");
  // a setup without engine texts in any language: nothing appended
  EXPECT_EQ(StartupEngineTexts({}, {}), "");
}

// Each case is built alone, and any error must leave files empty. The expected text only has to
// begin one message (rfind at 0 tests for a prefix), so details after it may vary.
TEST(Translations, FaultsAreErrorsAtTheirLineAndNothingIsBuilt) {
  struct Case {
    const char* name;
    std::string po;
    const char* error;
  };
  const Case cases[] = {
      {"t/de.po", Po("de", "msgid \"Hello\"\nmsgstr \"Hallo\n"), "t/de.po:7:14: error: the string does not end"},
      {"t/de.po", Po("de", "msgctxt \"Set Variable:2\"\nmsgid \"Hello\"\n\n"),
       "t/de.po:6:1: error: the entry has no msgstr"},
      {"t/xx.po", Po("", Entry("Set Variable:2", "Hello", "x")), "t/xx.po:2:1: error: unknown language \"xx\""},
      {"t/pl.po", Po("pl", Entry("Set Variable:2", "Hello", "Привет")),
       "t/pl.po:8:1: error: the text has a character that code page 1250 (Polish) cannot hold, at byte 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    BuiltTranslations built = BuildTranslations(Texts(), "Lingo", {{c.name, c.po}});
    EXPECT_TRUE(built.files.empty());
    bool found = false;
    for (const BuildError& m : built.messages) found = found || m.Text().rfind(c.error, 0) == 0;
    EXPECT_TRUE(found) << (built.messages.empty() ? "no message" : built.messages.front().Text());
  }
}

// FindLanguage accepts region and encoding suffixes joined by "_" or "-": "de_AT" gives German,
// while "zh_TW" has an entry of its own.
TEST(Translations, LanguageCodesAndCodePages) {
  EXPECT_EQ(FindLanguage("de_AT")->name, "German");
  EXPECT_EQ(FindLanguage("zh-CN")->codePage, 936);
  EXPECT_EQ(FindLanguage("zh_TW.UTF-8")->name, "Chinese (Taiwan)");
  EXPECT_EQ(FindLanguage("ja")->codePage, 932);
  EXPECT_FALSE(FindLanguage("tlh"));
  size_t bad = 0;
  // A table line holds a code, a code page and a name, and "#" starts a comment. An extra table's
  // entry wins over the built-in one for the same code, as "de" shows. A line without its code
  // page counts as bad.
  auto extra = ReadLanguageTable("# ours\nuk 1251 Ukrainian\nde 1252 Deutsch\n", &bad);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(FindLanguage("uk", extra)->name, "Ukrainian");
  EXPECT_EQ(FindLanguage("de", extra)->name, "Deutsch");
  ReadLanguageTable("uk Ukrainian\n", &bad);
  EXPECT_EQ(bad, 1u);
  std::string out;
  // The expected outputs are bytes in code pages 932 and 936. After a failure, bad holds a
  // position: 2 for "abąc", where ą follows two ASCII letters.
  EXPECT_TRUE(Utf8ToCodePage("日本語", 932, out, &bad));
  EXPECT_EQ(out, "\x93\xFA\x96\x7B\x8C\xEA");
  EXPECT_TRUE(Utf8ToCodePage("中文", 936, out, &bad));
  EXPECT_EQ(out, "\xD6\xD0\xCE\xC4");
  EXPECT_FALSE(Utf8ToCodePage("abąc", 1251, out, &bad));
  EXPECT_EQ(bad, 2u);
}

}  // namespace
}  // namespace vornik
