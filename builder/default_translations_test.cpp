// The default wizard's translations as zelbuild carries them: each file reads, names a known
// language, translates every text of every default page and the engine texts it lists, fits
// its language's code page, and names the platform's terms exactly as its glossary says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "builder/default_dialogs.h"
#include "builder/translations.h"
#include "formats/po_file.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

// Wraps each default page as a DialogSource: the archive name NAME.dfm, its text, and a source
// path under dialogs/.
std::vector<DialogSource> AllDefaultPages() {
  std::vector<DialogSource> pages;
  for (const DefaultDialog& d : DefaultDialogs())
    pages.push_back({std::string(d.name) + ".dfm", std::string(d.text), "dialogs/" + std::string(d.name) + ".zdf"});
  return pages;
}

// The text as a person reads it: without the access key's "&" (and the "(&X)" of East Asian
// captions).
std::string Plain(std::string text) {
  // Removes each four-character "(&X)" group, so "Open (&O)" becomes "Open ". It stops at the
  // first "(&" that is not closed right after one character.
  for (size_t at = text.find("(&"); at != std::string::npos; at = text.find("(&"))
    if (at + 3 < text.size() && text[at + 3] == ')')
      text.erase(at, 4);
    else
      break;
  std::string out;
  // Then drops every remaining &, so "&Next" reads "Next".
  for (char c : text)
    if (c != '&') out += c;
  return out;
}

// Finds whole words only: a match counts when neither neighbour is a letter. "folder" is found in
// "a folder." but not in "folders", and matching is case-sensitive.
bool HasWord(const std::string& text, const std::string& word) {
  // Searching again from at + 1 tries every later occurrence after one that fails the word test.
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
    const size_t end = at + word.size();
    const bool after = end >= text.size() || !std::isalpha(static_cast<unsigned char>(text[end]));
    if (before && after) return true;
  }
  return false;
}

// Filled by ReadGlossary from a tab-separated file.
struct Glossary {
  std::vector<std::string> codes;                       // the columns' languages
  std::vector<std::pair<std::string, TextList>> terms;  // term, translation per column
  std::vector<std::string> exceptions;                  // source texts that only use the word
};

Glossary ReadGlossary() {
  // An unreadable file yields no lines, and the test's size assertions then fail.
  std::ifstream in(std::string(ZEL_SOURCE_DIR) + "/dialogs/translations/glossary.txt", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  Glossary g;
  for (const std::string& line : SplitLines(s.str())) {
    TextList cells;
    size_t from = 0;
    // Splits on every tab and keeps empty cells; the last cell runs to the end of the line, so
    // "a\t\tb" gives a, an empty cell, and b.
    for (size_t tab = line.find('\t');; tab = line.find('\t', from)) {
      cells.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    // "# term\t" starts the header row, whose cells after the first are language codes. "!\t" rows
    // give an exception in their second cell, other # lines are skipped, and every other non-empty
    // line is a term with one translation per column.
    if (line.rfind("# term\t", 0) == 0)
      g.codes.assign(cells.begin() + 1, cells.end());
    else if (line.rfind("!\t", 0) == 0)
      g.exceptions.push_back(cells[1]);
    else if (!line.empty() && line[0] != '#')
      g.terms.push_back({cells[0], TextList(cells.begin() + 1, cells.end())});
  }
  return g;
}

TEST(DefaultTranslations, EveryLanguageIsCompleteAndFitsItsCodePage) {
  // Collects the texts of the default pages alone, with an empty payload.
  const std::vector<TranslatableText> texts = CollectTranslatableTexts(Payload(), AllDefaultPages());
  ASSERT_GT(texts.size(), 40u);
  std::vector<std::string> languages;
  for (const DefaultTranslation& d : DefaultTranslations()) {
    SCOPED_TRACE(std::string(d.name));
    const std::string path = "dialogs/translations/" + std::string(d.name) + ".po";
    // Each .po file is built on its own, so exactly one language must come out.
    BuiltTranslations built = BuildTranslations(texts, "Lingo", {{path, std::string(d.text)}});
    // Every message fails the test, warnings included.
    for (const BuildError& m : built.messages) ADD_FAILURE() << m.Text();
    ASSERT_EQ(built.languages.size(), 1u);
    languages.push_back(built.languages[0]);
    // Line i of the built file is checked against texts[i], so an empty line names the
    // untranslated text by its context.
    const TextList lines = SplitLines(built.files.at("translations." + built.languages[0]));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_FALSE(lines[i].empty()) << texts[i].context;
    // the engine texts: a message file of one block
    EXPECT_EQ(SplitLines(built.files.at("shared.translations." + built.languages[0])).size(), 126u);
  }
  // The languages follow the order of DefaultTranslations().
  EXPECT_EQ(languages, (std::vector<std::string>{"German", "Spanish", "French", "Italian", "Japanese", "Polish",
                                                 "Russian", "Chinese (PRC)"}));
}

TEST(DefaultTranslations, GlossaryTermsAreTranslatedTheSameWayEverywhere) {
  const Glossary g = ReadGlossary();
  ASSERT_EQ(g.codes.size(), 8u);
  ASSERT_EQ(g.terms.size(), 6u);
  size_t checked = 0;
  for (const DefaultTranslation& d : DefaultTranslations()) {
    // The PO header's Language field picks the glossary column.
    const PoFile po = ReadPo(d.text);
    const std::string code = po.HeaderField("Language");
    const auto column = std::find(g.codes.begin(), g.codes.end(), code);
    ASSERT_NE(column, g.codes.end()) << code << " has no glossary column";
    for (const PoEntry& e : po.entries) {
      // The header entry and the listed exceptions are not held to the glossary.
      if (e.IsHeader() || std::find(g.exceptions.begin(), g.exceptions.end(), e.id) != g.exceptions.end()) continue;
      for (const auto& [term, translations] : g.terms) {
        // Access-key marks are removed before matching, so an & inside a word does not hide the
        // term.
        if (!HasWord(Plain(e.id), term)) continue;
        const std::string& expected = translations[size_t(column - g.codes.begin())];
        // The expected translation only has to appear as a substring; whole-word matching applies
        // to the English side alone.
        EXPECT_NE(Plain(e.Translation()).find(expected), std::string::npos)
            << code << ": \"" << e.id << "\" is \"" << e.Translation() << "\", without \"" << expected << "\"";
        ++checked;
      }
    }
  }
  // More than 100 checks must run, so a glossary or parser that matches nothing does not pass.
  EXPECT_GT(checked, 100u);
}

}  // namespace
}  // namespace vornik
