// The statement catalog and what is printed from it agree: docs/statements.md, the complete
// example of docs/script-format.md, the demo, docs/variables.md and --list-statements.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "builder/compiler.h"
#include "builder/doc_example_test_support.h"
#include "builder/statement_catalog.h"
#include "engine/script/compiled_script.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// A missing file adds a failure and yields empty bytes, so comparisons against it fail too.
std::string SourceFile(const std::string& relative) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(std::string(ZEL_SOURCE_DIR) + "/" + relative, bytes)) << relative;
  return bytes;
}

std::vector<std::string> Texts(const std::vector<BuildError>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.Text());
  return out;
}

// The files of the complete example.
std::vector<std::pair<std::string, std::string>> ExampleFiles() {
  // An empty list would make every later check vacuous, so it is flagged here.
  auto files = test::DocumentedExampleFiles(SourceFile("docs/script-format.md"));
  EXPECT_FALSE(files.empty());
  return files;
}

TEST(Catalog, CheckedInReferenceIsTheGeneratedOne) {
  // after a change of the catalog: cmake --build --preset native --target update_statement_reference
  EXPECT_EQ(SourceFile("docs/statements.md"), StatementReferenceMarkdown());
}

TEST(Catalog, EntriesAreWellFormed) {
  std::set<std::string> names;
  for (const StatementInfo* s : AllStatements()) {
    // insert's second is false for a repeated name.
    EXPECT_TRUE(names.insert(s->name).second) << s->name;
    int last = 0;
    // A negative count means the statement reads kPaddedParameters parameters.
    int reads = s->parameters >= 0 ? s->parameters : kPaddedParameters;
    for (const auto& p : s->Parameters()) {
      EXPECT_GT(p.number, last) << s->name << " " << p.number;  // in order, each once
      EXPECT_LE(p.number, reads) << s->name << " reads fewer parameters than it describes";
      EXPECT_FALSE(p.meaning.empty()) << s->name << " " << p.number;
      // Named words are allowed only on code and boolean parameters.
      if (!p.words.empty()) {
        EXPECT_TRUE(p.kind == ParameterKind::kCode || p.kind == ParameterKind::kBoolean) << s->name;
      }
      last = p.number;
    }
  }
}

TEST(Catalog, TheDocumentedExampleCompilesAsCopied) {
  auto files = ExampleFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].first, "setup.zel");
  // A temporary folder of this process's own; remove_all clears anything a failed earlier run
  // left.
  fs::path dir = fs::path(::testing::TempDir()) / ("example-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  for (const auto& [name, text] : files) {
    // Example files may sit in subfolders, so their parents are created first.
    fs::create_directories((dir / name).parent_path());
    ASSERT_TRUE(WriteFileBytes((dir / name).string(), text));
  }
  CompileResult r;
  try {
    r = CompileScriptFile((dir / "setup.zel").string(), ReadFileBytes);
  } catch (const BuildErrors& e) {
    FAIL() << e.what();
  }
  // the only warnings: the codes, which a copy must change
  EXPECT_EQ(Texts(r.warnings),
            (std::vector<std::string>{
                "setup.zel:2:1: warning: @product-code is the one of the documentation's example: give the product a "
                "code of its own (a new GUID)",
                "setup.zel:3:1: warning: @revision-code is the one of the documentation's example: give this build a "
                "code of its own (a new GUID)"}));
  fs::remove_all(dir);
}

TEST(Catalog, TheDemoCompilesWithoutWarnings) {
  CompileResult r = CompileScriptFile(std::string(ZEL_SOURCE_DIR) + "/examples/demo/setup.zel", ReadFileBytes);
  EXPECT_EQ(Texts(r.warnings), std::vector<std::string>{});
}

TEST(Catalog, ReferenceAndListNameEveryStatement) {
  // Appended to the list line of each statement the engine does not carry out.
  const std::string marker = "    (not carried out by the engine yet)";
  std::string reference = StatementReferenceMarkdown();
  std::set<std::string> headings, listLines;
  std::istringstream docLines(SourceFile("docs/statements.md")), list(StatementListText());
  for (std::string line; std::getline(docLines, line);)
    if (line.rfind("### ", 0) == 0) headings.insert(line.substr(4));
  for (std::string line; std::getline(list, line);) listLines.insert(line);
  std::set<std::string> names;
  for (const StatementInfo* s : AllStatements()) {
    names.insert(s->name);
    const std::string name = s->name;
    int usages = 0;
    for (const auto& line : listLines) {
      // Each statement must match exactly one list line, in one of three forms: its bare name, its
      // name followed by the marker, or a line starting with its name and a colon.
      if (line != name && line != name + marker && line.rfind(name + ":", 0) != 0) continue;
      ++usages;
      bool marked =
          line.size() >= marker.size() && line.compare(line.size() - marker.size(), marker.size(), marker) == 0;
      // The marker must appear exactly when the statement is not implemented.
      EXPECT_EQ(marked, !s->implemented) << line;
    }
    EXPECT_EQ(usages, 1) << name;
    EXPECT_NE(reference.find("\n`" + name), std::string::npos) << name;
  }
  // No heading lacks a statement, and no statement lacks a heading.
  EXPECT_EQ(headings, names);
}

// The reference's examples compile without a warning, and what their nested lists hold reads
// back as the comments say.
TEST(Catalog, ExamplesCompileAndTheirNestedListsReadBack) {
  std::map<std::string, std::vector<TextList>> uses;  // statement -> the parameters of each use
  for (const StatementInfo* info : AllStatements()) {
    if (!info->example) continue;
    // Each example compiles as a script of its own, preceded by the two code lines.
    const std::string text =
        "@product-code {0C0FFEE0-0000-4000-8000-000000000001}\n"
        "@revision-code {0C0FFEE0-0000-4000-8000-000000000002}\n" +
        std::string(info->example) + "\n";
    CompileResult r;
    try {
      r = CompileScriptFile(
          "example.zel",
          [&](const std::string& path, std::string& bytes) {
            bytes = text;
            return path == "example.zel";
          },
          false);
    } catch (const BuildErrors& e) {
      ADD_FAILURE() << info->name << ": " << e.what();
      continue;
    }
    // the accounts statements' note that no uninstall undoes them is the one warning expected
    std::vector<std::string> warnings;
    // Warnings containing "is not undone at uninstall" are dropped; any other warning fails that
    // statement.
    for (const std::string& w : Texts(r.warnings))
      if (w.find("is not undone at uninstall") == std::string::npos) warnings.push_back(w);
    EXPECT_EQ(warnings, std::vector<std::string>{}) << info->name;
    CompiledScript s(r.payload);
    for (int32_t i = 0; i < s.Count(); ++i) {
      if (s.Name(i) != info->name) continue;
      TextList params;
      // Parameters 1 to 10 are stored at indexes 0 to 9, so [6] below is parameter 7.
      for (int n = 1; n <= 10; ++n) params.push_back(s.GetParameter(i, n));
      uses[info->name].push_back(params);
    }
  }
  // Splits comma text whose items are comma texts themselves, giving for example the pair {"open",
  // "%1"}.
  auto nested = [](const std::string& text) {
    std::vector<TextList> items;
    for (const std::string& item : FromCommaText(text)) items.push_back(FromCommaText(item));
    return items;
  };
  // Create File Type is used twice: the first use gives one verb; the second gives extensions in
  // parameter 6 and two verbs in parameter 7.
  ASSERT_EQ(uses["Create File Type"].size(), 2u);
  EXPECT_EQ(nested(uses["Create File Type"][0][6]), (std::vector<TextList>{{"open", "%1"}}));
  EXPECT_EQ(FromCommaText(uses["Create File Type"][1][5]), (TextList{".mdoc", ".mdocx"}));
  EXPECT_EQ(nested(uses["Create File Type"][1][6]),
            (std::vector<TextList>{{"open", "\"%1\""}, {"print", "/p \"%1\""}}));
  ASSERT_EQ(uses["Edit XML File"].size(), 1u);
  EXPECT_EQ(nested(uses["Edit XML File"][0][5]), (std::vector<TextList>{{"id", "main"}, {"title", "Notes, drafts"}}));
  ASSERT_EQ(uses["Create Shortcut"].size(), 1u);
  EXPECT_EQ(uses["Create Shortcut"][0][4], "--open \"$TARGETDIR$\\first note.mnote\"");
  EXPECT_EQ(uses["Create Shortcut"][0][6], "$TARGETDIR$\\mirrowen.ico|TRUE");
  ASSERT_EQ(uses["Create User"].size(), 1u);
  EXPECT_EQ(nested(uses["Create User"][0][8]), (std::vector<TextList>{{"Users"}, {"Power Users"}}));
  ASSERT_EQ(uses["Set Environment"].size(), 2u);
  EXPECT_EQ(uses["Set Environment"][0][3], "1");  // APPEND
  EXPECT_EQ(uses["Set Environment"][1][3], "2");  // REPLACE
}

// Every variable the engine predefines is documented.
TEST(Catalog, VariablesDocumentNamesEveryPredefinedVariable) {
  std::string init = SourceFile("engine/bootstrap/initialise.cpp");
  std::string doc = SourceFile("docs/variables.md");
  // Matches Define("NAME" and DefineVariable("NAME" where NAME is capitals and underscores; group
  // 1 is the name.
  static const std::regex kDefine("Define(?:Variable)?\\(\"([A-Z_]+)\"");
  int found = 0;
  for (std::sregex_iterator it(init.begin(), init.end(), kDefine), end; it != end; ++it) {
    std::string name = (*it)[1];
    if (name.rfind("VESK_th", 0) == 0 || name.rfind("VESK_Last", 0) == 0 || name == "VESK_IsCancelled") continue;
    ++found;
    EXPECT_NE(doc.find(name), std::string::npos) << name;
  }
  // More than 50 names shows the pattern still finds the definitions; a changed call form would
  // otherwise pass the test on nothing.
  EXPECT_GT(found, 50);
}

}  // namespace
}  // namespace vornik
