/*
 * Tests the script compiler on sources held in memory. Files maps paths to text, and Compile
 * passes src/main.zel to CompileScriptFile with a reader lambda that answers from that map.
 * FirstError turns a thrown BuildErrors into the text of its first error. The tests cover header
 * directives landing in the Payload, parameters read back through CompiledScript, and source
 * locations. They also cover exact error texts with file, line and column, words accepted for
 * coded parameters, collection of every error, and errors that point into included files.
 */
#include "builder/compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/script/compiled_script.h"

namespace vornik {
namespace {

// Compiles files held in memory; "main.zel" is the script.
struct Files {
  // Keys are paths as the compiler asks for them, the main script's folder "src/" plus the
  // relative path, so an @include of lib/inc.zel must be stored as "src/lib/inc.zel".
  std::map<std::string, std::string> files;
  CompileResult Compile() const {
    // A path missing from the map makes the reader return false, which the compiler reports as
    // "cannot read" (see the missing.zel case).
    return CompileScriptFile("src/main.zel", [this](const std::string& path, std::string& bytes) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      bytes = it->second;
      return true;
    });
  }
  // The first error as "file:line:column: error: message"; empty when the build succeeds.
  std::string FirstError() const {
    try {
      // The result is thrown away; only whether Compile throws matters here.
      Compile();
    } catch (const BuildErrors& e) {
      // front() relies on a thrown BuildErrors holding at least one error.
      return e.errors().front().Text();
    }
    return std::string();
  }
};

// A project of one file, the main script.
Files Main(const std::string& text) { return Files{{{"src/main.zel", text}}}; }

TEST(Compiler, CompilesHeaderAndStatements) {
  // One source covers many forms: a leading byte-order mark, a CRLF line ending, a # comment line,
  // a statement disabled with ~, a nested If block, numbered parameters (2=, 1=), the persistent
  // keyword and an @include.
  Files f = Main(
      "\xEF\xBB\xBF# the demo\n"
      "@product-code {11111111-2222-3333-4444-555555555555}\r\n"
      "@revision-code {AAAAAAAA-2222-3333-4444-555555555555}\n"
      "@title Acme Tool\n"
      "@company Acme Ltd.\n"
      "@version 1.2.3\n"
      "@setting SINGLEINSTANCE TRUE\n"
      "@setting #LOCMODE# VARSONLY\n"
      "@component Core 1048576\n"
      "@plugin Frobnicate Things\n"
      "@language-choice TRUE\n"
      "@default-language English\n"
      "\n"
      "Set Variable: PATH1 \"C:\\Program Files\\A, B | 100% $TARGETDIR$\"\n"
      "Set Variable: LONE $\n"
      "  ~Set Variable: OFF x\n"
      "If: not PATH1 equals-ignore-case \"c:\\x\"\n"
      "  Frobnicate Things: a b\n"
      "End\n"
      "Set Variable: 2=second 1=FIRST\n"
      "Set Variable: persistent KEEP yes\n"
      "@include lib/inc.zel\n");
  f.files["src/lib/inc.zel"] = "Comment: \"from the included file\"\n\nTerminate with Exit Code: 3010\n";
  CompileResult r = f.Compile();
  const Payload& p = r.payload;
  EXPECT_EQ(p.productCode, "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(p.revisionCode, "{AAAAAAAA-2222-3333-4444-555555555555}");
  EXPECT_EQ(p.productTitle, "Acme Tool");
  EXPECT_EQ(p.company, "Acme Ltd.");
  EXPECT_EQ(p.version, "1.2.3");
  // Each @setting adds its name and then its value; the # signs around LOCMODE are not kept.
  EXPECT_EQ(p.buildSettings.Lines(), (TextList{"SINGLEINSTANCE", "TRUE", "LOCMODE", "VARSONLY"}));
  EXPECT_EQ(p.components, (TextList{"Core", "1048576"}));
  EXPECT_EQ(p.pluginStatements, TextList{"Frobnicate Things"});
  EXPECT_TRUE(p.languageChoice);
  // No directive in the source names a code page, yet 1252 is expected.
  EXPECT_EQ(p.archiveCodePage, 1252);
  // Ten statements, indexed 0 to 9: eight from main.zel, counting the ~ line, the If, its body and
  // the End, then Comment and Terminate from the include. Directives, blank lines and # lines are
  // not statements.
  ASSERT_EQ(r.statements, 10u);

  CompiledScript s(p);
  EXPECT_EQ(s.Name(0), "Set Variable");
  // Parameter 2 of Set Variable is the value; the quoted text keeps its backslashes, comma, bar,
  // percent sign and $TARGETDIR$ as written.
  EXPECT_EQ(s.GetParameter(0, 2), "C:\\Program Files\\A, B | 100% $TARGETDIR$");
  // A lone $ is accepted as a value, unlike $dollar$, which the error test rejects.
  EXPECT_EQ(s.GetParameter(1, 2), "$");
  // Statement 2 is the ~ line: it is stored but marked commented.
  EXPECT_TRUE(s.Commented(2));
  EXPECT_FALSE(s.Commented(3));
  // For the If, parameter 1 is the variable, 2 the comparison code (4 for equals-ignore-case), 3
  // the value, and 4 is TRUE where the source says "not".
  EXPECT_EQ((TextList{s.GetParameter(3, 1), s.GetParameter(3, 2), s.GetParameter(3, 3), s.GetParameter(3, 4)}),
            (TextList{"PATH1", "4", "c:\\x", "TRUE"}));
  // The @plugin-declared statement takes its blank-separated words as parameters, so "b" is
  // parameter 2.
  EXPECT_EQ(s.GetParameter(4, 2), "b");
  // Numbered parameters go by number, not by position: "2=second 1=FIRST" puts FIRST in slot 1.
  EXPECT_EQ(s.GetParameter(6, 1), "FIRST");
  EXPECT_EQ(s.GetParameter(6, 2), "second");
  // With persistent, parameter 1 holds KEEP$VESK$VESK$TRUE rather than the bare name.
  EXPECT_EQ(s.GetParameter(7, 1), "KEEP$VESK$VESK$TRUE");
  // source locations: file relative to the main script, 0-based line
  EXPECT_EQ(p.sourceLocations[0], "main.zel*13");
  // Included files are named with backslashes, relative to the main script's folder.
  EXPECT_EQ(p.sourceLocations[8], "lib\\inc.zel*0");
  EXPECT_EQ(p.sourceLocations[9], "lib\\inc.zel*2");
  // SourceFile gives the bare name, without folder or extension.
  EXPECT_EQ(s.SourceFile(9), "inc");
  // every block holds all the parameters its statement reads; keys are unique in the pool
  EXPECT_EQ(s.GetParameter(8, 0), p.keys[8]);
  // The last statement's key is the next-to-last line of the pool.
  EXPECT_EQ(p.pool.IndexOf(s.Key(9)) + 2, long(p.pool.size()));
  // Keys are compared without regard to letter case, so keys differing only in case would count
  // twice.
  for (const auto& key : p.keys.Lines())
    EXPECT_EQ(std::count_if(p.pool.Lines().begin(), p.pool.Lines().end(),
                            [&](const std::string& line) { return EqualsNoCase(line, key); }),
              1);
  // the lone "$" survives the payload
  Payload back = ParsePayload(SerializePayload(p));
  EXPECT_EQ(CompiledScript(back).GetParameter(1, 2), "$");
}

// Each case pairs a source with the exact first error it must give. Columns are 1-based: in the
// unclosed-quote case, the quote is character 17 of "Set Variable: X \"open".
TEST(Compiler, ErrorsNameFileLineAndColumn) {
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"Set variable: X 1\n",
       "main.zel:1:1: error: unknown statement \"Set variable\" (statement names are case-sensitive: \"Set "
       "Variable\")"},
      {"\nFrob: x\n", "main.zel:2:1: error: unknown statement \"Frob\" (declare plug-in statements with @plugin)"},
      {"Set Variable: X \"open\n", "main.zel:1:17: error: the quoted parameter has no closing double quote"},
      {"Set Variable: X \"a\"b\n", "main.zel:1:20: error: a blank must follow the closing double quote"},
      {"Set Variable: X 1 2\n", "main.zel:1:19: error: \"Set Variable\" takes 2 parameters"},
      {"Set Variable: X 1 1=Y\n", "main.zel:1:19: error: parameter 1 is given twice"},
      {"Set Variable: X 1\nIf: X equals 1\n", "main.zel:2:1: error: Insufficient END statements"},
      {"Set Variable: X 1\nEnd\n", "main.zel:2:1: error: Too many END statements"},
      {"GoTo Label: nowhere\n", "main.zel:1:13: error: LABEL undefined: nowhere"},
      {"If: NOPE equals 1\nEnd\n", "main.zel:1:5: error: Variable not defined: NOPE"},
      {"Set Variable: X 1\nIf: X between 1\nEnd\n",
       "main.zel:2:7: error: unknown comparison \"between\" (equals, contains, greater-than, contains-ignore-case, "
       "equals-ignore-case, defined, newer-than, or a code 0 to 6)"},
      {"Get Folder Location: \"\" 5 FALSE\n", "main.zel:1:22: error: Variable required"},
      {"Set Variable: X $dollar$\n",
       "main.zel:1:17: error: the parameter \"$dollar$\" cannot be stored (the engine reads it as \"$\")"},
      {"@titel Oops\n", "main.zel:1:1: error: unknown directive @titel"},
      {"@include missing.zel\n", "main.zel:1:10: error: cannot read \"missing.zel\""},
      {"@include main.zel\n", "main.zel:1:10: error: \"main.zel\" includes itself"},
      {"Set Variable: X \xE4\xB8\xAD\n",
       "main.zel:1:17: error: a character that Windows-1252 cannot represent (setups are written in it)"},
      {"Set Variable: X \xFF\n", "main.zel:1:17: error: the line is not valid UTF-8"},
      {"Wizard Loop\nSet Variable: X 1\nEnd\n",
       "main.zel:2:1: error: Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP"},
      {"  : x\n", "main.zel:1:3: error: a statement name is missing"},
  };
  // Streaming c.source names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(Main(c.source).FirstError(), c.error) << c.source;
}

// Coded parameters take words or symbols, which become their numbers: add gives 0 and >> gives 9.
// Plain numbers pass through, and a quoted word is kept as written.
TEST(Compiler, ReadableWordsForCodedParameters) {
  Files f = Main(
      "Set Variable: P C:\\x.txt\n"
      "Mathematics: 1 2 add R\n"
      "Mathematics: 1 2 >> R\n"
      "Mathematics: 1 2 14 R\n"
      "Mathematics: 1 2 \"add\" R\n"
      "Mathematics: 3=random-seed 1=5 6\n"
      "Extract Path: P parent-folder\n"
      "Parse String: a=b = L R last FALSE FALSE\n"
      "Convert Case: P upper\n"
      "Convert Path: P long\n"
      "Convert Path: P -1\n");
  CompileResult r = f.Compile();
  CompiledScript s(r.payload);
  // Statement 0 sets P, and statements 1 to 5 are the Mathematics lines, with the operation in
  // parameter 3.
  EXPECT_EQ(s.GetParameter(1, 3), "0");
  EXPECT_EQ(s.GetParameter(2, 3), "9");
  EXPECT_EQ(s.GetParameter(3, 3), "14");
  EXPECT_EQ(s.GetParameter(4, 3), "add");  // quoted: as it stands
  // Numbered and positional parameters mix: 3=random-seed and 1=5 fill slots 3 and 1, and the
  // unnumbered 6 lands in the free slot 2.
  EXPECT_EQ(s.GetParameter(5, 3), "13");
  EXPECT_EQ(s.GetParameter(5, 2), "6");
  EXPECT_EQ(s.GetParameter(6, 2), "4");
  // "a=b" and the lone "=" stay plain values, so "last" is parameter 5 and becomes 1.
  EXPECT_EQ(s.GetParameter(7, 5), "1");
  // Convert Case reads upper as TRUE and Convert Path reads long as FALSE; a plain -1 passes
  // through unchanged.
  EXPECT_EQ(s.GetParameter(8, 2), "TRUE");
  EXPECT_EQ(s.GetParameter(9, 2), "FALSE");
  EXPECT_EQ(s.GetParameter(10, 2), "-1");
  // The column points at the rejected word: in "Mathematics: 1 2 plus" the p of plus is character
  // 18.
  EXPECT_EQ(Main("Mathematics: 1 2 plus R\n").FirstError(),
            "main.zel:1:18: error: unknown operation \"plus\" (add, +, subtract, -, multiply, *, divide, /, "
            "remainder, %, and, or, xor, shift-left, <<, shift-right, >>, not, char-code, char, random-seed, "
            "random-state, random, or its code 0 to 15)");
  EXPECT_EQ(Main("Set Variable: P x\nExtract Path: P $PART$\n").FirstError(),
            "main.zel:2:17: error: unknown part \"$PART$\" (file-name, base-name, extension, folder, parent-folder, "
            "drive, single-backslashes, or its code 0 to 6)");
}

// Three broken lines give three errors in a single BuildErrors, so compiling goes on past the
// first error.
TEST(Compiler, AllErrorsOfTheSourceAreReported) {
  try {
    Main("Frob\nBar\nSet Variable: \"x\n").Compile();
    // Reached only if Compile did not throw.
    FAIL();
  } catch (const BuildErrors& e) {
    EXPECT_EQ(e.errors().size(), 3u);
  }
}

// The quoted include path contains a blank. The error names the included file with a backslash and
// uses that file's own line, 2 for the Break.
TEST(Compiler, ErrorsInIncludedFilesPointIntoThem) {
  Files f = Main("Comment: a\n@include \"sub dir/x.zel\"\n");
  f.files["src/sub dir/x.zel"] = "Comment: b\nBreak\n";
  EXPECT_EQ(f.FirstError(), "sub dir\\x.zel:2:1: error: Break not allowed outside of LOOP scope");
}

}  // namespace
}  // namespace vornik
