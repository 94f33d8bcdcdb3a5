// The checks an author relies on: required parameters, the branches of "If" blocks, every
// load-time error at once, and the warnings that do not stop the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builder/compiler.h"
#include "builder/statement_catalog.h"
#include "engine/script/compiled_script.h"

namespace vornik {
namespace {

SourceReader OneFile(const std::string& text) {
  return [text](const std::string& path, std::string& bytes) {
    if (path != "main.zel") return false;
    bytes = text;
    return true;
  };
}

// Every error of a build as "file:line:column: error: message"; empty when it succeeds.
std::vector<std::string> Errors(const std::string& text) {
  std::vector<std::string> out;
  try {
    CompileScriptFile("main.zel", OneFile(text));
  } catch (const BuildErrors& e) {
    for (const auto& err : e.errors()) out.push_back(err.Text());
  }
  return out;
}

std::vector<std::string> Warnings(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& w : CompileScriptFile("main.zel", OneFile(text)).warnings) out.push_back(w.Text());
  return out;
}

const char kCodes[] =
    "@product-code {0C0FFEE0-0000-4000-8000-000000000001}\n@revision-code {0C0FFEE0-0000-4000-8000-000000000002}\n";

TEST(CompilerChecks, MissingRequiredParametersAreErrorsAtTheirPlace) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"Set Variable: X 1\nIf: X\nEnd\n",
       "main.zel:2:6: error: \"If\" needs parameter 2 (comparison: how the variable is compared with the value)"},
      {"Set Variable: X 1\nWhile: X\nWend\n",
       "main.zel:2:9: error: \"While\" needs parameter 2 (comparison: how the variable is compared with the value)"},
      {"Set Variable: X 1\nIf: X equals 1\nElse If\nEnd\n",
       "main.zel:3:8: error: \"Else If\" needs parameter 1 (variable: the variable tested (NAME or $NAME$))"},
      {"Terminate with Exit Code:\n",
       "main.zel:1:26: error: \"Terminate with Exit Code\" needs parameter 1 (exit code: the process exit code "
       "(expanded; a decimal integer))"},
      {"Extract 7Zip Archive:\n",
       "main.zel:1:22: error: \"Extract 7Zip Archive\" needs parameter 1 (archive: the archive (expanded))"},
      {"Extract 7Zip Archive: a.7z\n",
       "main.zel:1:27: error: \"Extract 7Zip Archive\" needs parameter 2 (folder: the target folder (expanded))"},
      {"Mathematics: 1 2\n", "main.zel:1:17: error: \"Mathematics\" needs parameter 3 (operation: the operation)"},
      {"Set Variable: X 1\nExtract Path: X\n",
       "main.zel:2:16: error: \"Extract Path\" needs parameter 2 (part: the part kept)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors = Errors(c.source);
    ASSERT_FALSE(errors.empty()) << c.source;
    EXPECT_EQ(errors.front(), c.error) << c.source;
  }
  // a disabled statement never runs and is not checked; a parameter written empty on purpose
  // is left to the engine
  EXPECT_TRUE(Errors("~Terminate with Exit Code:\n").empty());
  EXPECT_TRUE(Errors("Terminate with Exit Code: \"\"\n").empty());
}

TEST(CompilerChecks, ElseAndElseIfOnlyBeforeTheElseOfAnIfBlock) {
  struct Case {
    const char* source;
    std::vector<std::string> errors;
  } cases[] = {
      {"Set Variable: X 1\nIf: X equals 1\nElse\nElse\nEnd\n",
       {"main.zel:4:1: error: \"Else\" after the \"Else\" of line 3: the \"Else\" branch is the last of its \"If\" "
        "block"}},
      {"Set Variable: X 1\nIf: X equals 1\nElse\nElse If: X equals 2\nEnd\n",
       {"main.zel:4:1: error: \"Else If\" after the \"Else\" of line 3: the \"Else\" branch is the last of its \"If\" "
        "block"}},
      {"Else\n", {"main.zel:1:1: error: \"Else\" outside an \"If\" block"}},
      {"Set Variable: X 1\nWhile: X equals 1\n  Else\nWend\n",
       {"main.zel:3:3: error: \"Else\" outside an \"If\" block (inside the \"While\" of line 2)"}},
      // nested blocks have branches of their own
      {"Set Variable: X 1\nIf: X equals 1\nElse\n  If: X equals 2\n  Else If: X equals 3\n  Else\n  End\nEnd\n", {}},
      {"Set Variable: X 1\nIf: X equals 1\nElse If: X equals 2\nElse If: X equals 3\nElse\nEnd\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Errors(c.source), c.errors) << c.source;
}

TEST(CompilerChecks, EveryLoadTimeErrorIsReportedInOneRun) {
  EXPECT_EQ(
      Errors("GoTo Label: nowhere\n"
             "Convert Case: UNSET upper\n"
             "If: MISSING equals 1\n"
             "End\n"
             "Label: twice\n"
             "Label: twice\n"
             "Terminate with Exit Code:\n"
             "Break\n"),
      (std::vector<std::string>{
          "main.zel:1:13: error: LABEL undefined: nowhere",
          "main.zel:2:15: error: Variable not defined: UNSET",
          "main.zel:3:5: error: Variable not defined: MISSING",
          "main.zel:6:8: error: LABEL re-defined: twice",
          "main.zel:7:26: error: \"Terminate with Exit Code\" needs parameter 1 (exit code: the process exit code "
          "(expanded; a decimal integer))",
          "main.zel:8:1: error: Break not allowed outside of LOOP scope",
      }));
}

// The catalog's required marks cover what the engine requires when it loads a script: a
// statement with its required parameters given (and the others empty) passes every check.
TEST(CompilerChecks, RequiredParametersOfTheCatalogSatisfyTheEngine) {
  for (const StatementInfo* s : AllStatements()) {
    if (std::string(s->family) == "control flow" && std::string(s->name) != "Terminate with Exit Code" &&
        std::string(s->name) != "Evaluate Expression")
      continue;                                             // blocks need partners; their conditions are tested above
    if (std::string(s->name) == "Delete Files") continue;   // needs one of two modes, tested by the engine's tests
    if (std::string(s->name) == "Install Files") continue;  // names files of the build machine: tested on its own
    std::string line = s->name;
    line += ":";
    for (const auto& p : s->Parameters()) {
      if (!p.required) continue;
      std::string value = p.kind == ParameterKind::kCode      ? std::string(p.words.empty() ? "0" : p.words[0].code)
                          : p.kind == ParameterKind::kNumber  ? "1"
                          : p.kind == ParameterKind::kBoolean ? "TRUE"
                                                              : "X";
      if (std::string(s->name) == "Evaluate Expression" && p.number == 1) value = "\"\"\"a\"\" = \"\"a\"\"\"";
      line += " " + std::to_string(p.number) + "=" + value;
    }
    // where one of two parameters is needed, the catalog marks neither
    if (std::string(s->name) == "Parse String") line += " 3=X";
    if (std::string(s->name) == "Mathematics") line += " 4=X";
    EXPECT_EQ(Errors(std::string(kCodes) + "Set Variable: X 1\nLabel: X\n" + line + "\n"), std::vector<std::string>{})
        << line;
  }
}

// The readable words of Boolean choices: unquoted words become TRUE and FALSE, any other text
// stays as it is (the engine reads it as a Boolean).
TEST(CompilerChecks, WordsOfBooleanChoices) {
  CompileResult r = CompileScriptFile("main.zel", OneFile("Does File/Folder Exist: E C:\\x folder\n"
                                                          "Check Disk Space: S C:\\ free\n"
                                                          "Get OS or SP Level: OS release\n"
                                                          "Does File/Folder Exist: E C:\\x maybe\n"
                                                          "Does File/Folder Exist: E C:\\x \"file\"\n"));
  CompiledScript s(r.payload);
  EXPECT_EQ(s.GetParameter(0, 3), "FALSE");
  EXPECT_EQ(s.GetParameter(1, 3), "TRUE");
  EXPECT_EQ(s.GetParameter(2, 2), "TRUE");
  EXPECT_EQ(s.GetParameter(3, 3), "maybe");
  EXPECT_EQ(s.GetParameter(4, 3), "file");  // quoted: as it stands
}

TEST(CompilerChecks, WarningsDoNotStopTheBuild) {
  EXPECT_EQ(Warnings(std::string(kCodes) + "Set Variable: X 1\nIf: X equals 1\nEnd\n"), std::vector<std::string>{});
  // the accounts statements are not undone at uninstall: once per script, at the first of them
  EXPECT_EQ(Warnings(std::string(kCodes) + "Comment: x\nCreate Group: Staff\nSet Access Control: HKEY_CURRENT_USER\\A "
                                           "TRUE\nDelete Group: Staff\n"),
            std::vector<std::string>{"main.zel:4:1: warning: \"Create Group\" acts at once and is not undone at "
                                     "uninstall: users, groups, shares and access lists that the setup creates or "
                                     "changes stay (warned once per script)"});
  EXPECT_EQ(Warnings("@title T\n"),
            (std::vector<std::string>{
                "main.zel:1:1: warning: no @product-code: the setup cannot tell its own installation from another "
                "setup's",
                "main.zel:1:1: warning: no @revision-code: the setup shares its engine cache folder and its "
                "single-instance marker (#SINGLEINSTANCE#) with every other setup without a revision code, so one "
                "such setup running blocks the others"}));
  EXPECT_EQ(Warnings("Comment: x\n@product-code {6a1f2e3d-4b5c-4d6e-8f70-0123456789ab}\n"
                     "@revision-code {0C0FFEE0-0000-4000-8000-000000000002}\n"),
            std::vector<std::string>{"main.zel:2:1: warning: @product-code is the one of the documentation's example: "
                                     "give the product a code of its own (a new GUID)"});
}

// The engine adds the text to an existing list as written: a PATH entry needs its separator.
TEST(CompilerChecks, APathEntryWithoutItsSeparatorIsWarned) {
  struct Case {
    const char* statement;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"Set Environment: PATH \"%TARGETDIR%\\bin\" 0 1 TRUE TRUE",
       "\"Set Environment\" appends \"%TARGETDIR%\\bin\" into PATH without a separator: the engine adds the text as "
       "written, so it would run into the neighbouring entry; begin the text with \";\" (\";%TARGETDIR%\\bin\")"},
      {"Set Environment: Path \"C:\\Tools\" 0 0 TRUE TRUE",
       "\"Set Environment\" puts \"C:\\Tools\" into PATH without a separator: the engine adds the text as written, so "
       "it would run into the neighbouring entry; end the text with \";\" (\"C:\\Tools;\")"},
      {"Set Environment: PATH \";%TARGETDIR%\\bin\" 0 1 TRUE TRUE", ""},
      {"Set Environment: PATH \"C:\\Tools;\" 0 0 TRUE TRUE", ""},
      {"Set Environment: PATH \"C:\\Tools\" 0 2 TRUE TRUE", ""},    // replaces the whole value
      {"Set Environment: PATH \"C:\\Tools\" 2 1 TRUE TRUE", ""},    // deletes the variable
      {"Set Environment: APP_HOME \"C:\\App\" 0 1 TRUE TRUE", ""},  // not a list
  };
  for (const Case& c : cases) {
    std::vector<std::string> expected;
    if (*c.warning) expected.push_back(std::string("main.zel:3:1: warning: ") + c.warning);
    EXPECT_EQ(Warnings(std::string(kCodes) + c.statement + "\n"), expected) << c.statement;
  }
}

// "Set Environment"'s placement by name or by its code; any other code is kept (it appends).
TEST(CompilerChecks, PlacementNamesOfSetEnvironment) {
  struct Case {
    const char* written;
    const char* code;
  } cases[] = {{"PREPEND", "0"}, {"APPEND", "1"}, {"REPLACE", "2"}, {"0", "0"}, {"2", "2"}, {"7", "7"}, {"\"\"", ""}};
  for (const Case& c : cases) {
    CompileResult r = CompileScriptFile(
        "main.zel", OneFile(std::string("Set Environment: PATH ;C:\\App 0 ") + c.written + " TRUE FALSE\n"));
    CompiledScript s(r.payload);
    EXPECT_EQ(s.GetParameter(0, 4), c.code) << c.written;
  }
  EXPECT_EQ(Errors("Set Environment: PATH ;C:\\App 0 AFTER\n"),
            std::vector<std::string>{"main.zel:1:33: error: unknown placement \"AFTER\" (PREPEND, APPEND, REPLACE, or "
                                     "its code 0 to 2)"});
}

// A native-engine setup that installs registers an uninstall command that runs the script
// with REMOVE=TRUE: without a branch on REMOVE that command would install again.
TEST(CompilerChecks, AnUninstallThatWouldInstallAgainIsWarnedOf) {
  const std::string warning =
      "main.zel:7:1: warning: this setup installs with the engine's own installation engine (NATIVE_ENGINE TRUE) "
      "and so registers an uninstall command, which runs this script again with REMOVE=TRUE; the script never tests "
      "REMOVE, so removing the product would install it again. Handle the removal before the installation: \"If: "
      "REMOVE equals TRUE\", \"Apply Changes: \"\" RESULT FALSE TRUE\", \"Terminate with Exit Code: 0\", \"End\"";
  struct Case {
    const char* script;
    bool warned;
  } cases[] = {
      {"Set Variable: NATIVE_ENGINE TRUE\nSet Variable: X 1\nIf: X equals 1\nEnd\nApply Changes: \"\" R TRUE FALSE\n",
       true},
      // a branch on REMOVE, in any of the condition's forms
      {"Set Variable: NATIVE_ENGINE TRUE\nIf: REMOVE equals TRUE\n  Apply Changes: \"\" R FALSE TRUE\nEnd\n"
       "Apply Changes: \"\" R TRUE FALSE\n",
       false},
      {"Set Variable: NATIVE_ENGINE TRUE\nIf: not $REMOVE$ equals TRUE\nEnd\nSet Variable: X 1\n"
       "Apply Changes: \"\" R TRUE FALSE\n",
       false},
      // Windows Installer mode: the package carries the uninstall
      {"Set Variable: NATIVE_ENGINE FALSE\nSet Variable: X 1\nIf: X equals 1\nEnd\n"
       "Apply Changes: \"\" R TRUE FALSE\n",
       false},
      {"Set Variable: X 1\nSet Variable: Y 1\nIf: X equals 1\nEnd\nApply Changes: \"\" R TRUE FALSE\n", false},
      // nothing installed: nothing registered
      {"Set Variable: NATIVE_ENGINE TRUE\nSet Variable: X 1\nIf: X equals 1\nEnd\n"
       "Apply Changes: \"\" R FALSE TRUE\n",
       false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Warnings(std::string(kCodes) + c.script),
              c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{})
        << c.script;
}

TEST(CompilerChecks, AFileTypeExtensionWithoutItsDotIsWarnedOf) {
  EXPECT_EQ(Warnings(std::string(kCodes) + "Create File Type: App.Doc C:\\app.exe Doc \"\" 0 .doc1,doc2\n"),
            std::vector<std::string>{
                "main.zel:3:47: warning: the extension \"doc2\" is written without its leading dot: it would be "
                "registered as the key HKEY_CLASSES_ROOT\\doc2, which names no extension; write \".doc2\""});
}

}  // namespace
}  // namespace vornik
