// What a setup author meets: zelbuild.exe builds the documentation's example into a setup
// folder that runs, keeps a folder it did not write, and its catalog's "carried out" marks
// are the handlers the engine registers.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "builder/doc_example_test_support.h"
#include "builder/statement_catalog.h"
#include "engine/script/statements.h"
#include "engine/statements/register.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// The statements the interpreter carries out itself, without a registered handler.
const std::set<std::string> kInterpreterStatements = {
    "If",        "Else If",     "Else",  "End",        "While",   "Wend",   "Repeat",
    "Until",     "Break",       "Continue", "Wizard Loop", "Label", "GoTo Label", "Comment",
    "Ignore",    "Terminate Install", "Terminate with Exit Code"};

// Handlers are registered first so that RegisteredStatementNames has them to report. The check
// then runs both ways: each registered name must be in the catalog, and each catalog entry must be
// marked implemented exactly when it is carried out.
TEST(AuthorSetup, CatalogMarksTheStatementsTheEngineCarriesOut) {
  RegisterEngineStatements();
  std::vector<std::string> registered = RegisteredStatementNames();
  std::set<std::string> handled(registered.begin(), registered.end());
  for (const auto& name : registered) EXPECT_NE(FindStatement(name), nullptr) << name << " is not in the catalog";
  for (const StatementInfo* s : AllStatements()) {
    // A statement counts as carried out when a handler is registered under its name or the
    // interpreter runs it itself. An entry marked implemented without either fails, and so does an
    // unmarked entry that has one.
    bool carriedOut = handled.count(s->name) != 0 || kInterpreterStatements.count(s->name) != 0;
    EXPECT_EQ(s->implemented, carriedOut) << s->name;
  }
}

// The files of the complete example of docs/script-format.md, as a reader copies them.
std::vector<std::pair<std::string, std::string>> ExampleFiles() {
  // EXPECT_TRUE is used because ASSERT_TRUE cannot be used in a function that returns a value. If
  // the read fails, the empty text still goes on to DocumentedExampleFiles, and the caller's size
  // check sees what comes back.
  std::string doc;
  EXPECT_TRUE(ReadFileBytes(test::WinePath(ZEL_SOURCE_DIR "/docs/script-format.md"), doc));
  return test::DocumentedExampleFiles(doc);
}

// The arguments come first, then the engine stub and the archive library from the build tree. Each
// path is quoted so that spaces in it survive.
std::string Zelbuild(const std::string& args) {
  return "\"" + test::BuildFile("builder/zelbuild.exe") + "\" " + args + " --engine \"" +
         test::BuildFile("engine/zelstub.exe") + "\" --archive-library \"" + test::BuildFile("archive/zel.lib") + "\"";
}

TEST(AuthorSetup, TheDocumentedExampleBuildsAndRuns) {
  test::ScratchFolder dir("author-example");
  auto files = ExampleFiles();
  ASSERT_EQ(files.size(), 2u);
  // Example paths use forward slashes, so they are turned into backslashes and the parent folder
  // is made before the file is written. The result of CreateDirectoryA is ignored, so a folder
  // that already exists is no failure.
  for (const auto& [name, text] : files) {
    std::string path = dir / name;
    for (char& c : path)
      if (c == '/') c = '\\';
    CreateDirectoryA(ExtractFileDir(path).c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(path, text));
  }
  test::RunOptions in;
  in.currentFolder = dir.path();
  CreateDirectoryA((dir / "tmp").c_str(), nullptr);
  ASSERT_EQ(test::RunProgram(Zelbuild("setup.zel --setup out\\"), in).exitCode, 0u);
  // built twice: the second build replaces its own output
  ASSERT_EQ(test::RunProgram(Zelbuild("setup.zel --setup out"), in).exitCode, 0u);
  // All four files must be in the output folder after the second build.
  for (const char* f : {"setup.exe", "setup.res", "zel.lib", "zelbuild-manifest.txt"})
    EXPECT_NE(GetFileAttributesA((dir / "out\\" + f).c_str()), INVALID_FILE_ATTRIBUTES) << f;
  test::RunOptions run;
  // TMP and TEMP point into the scratch folder, so the setup's temporary files stay inside it.
  run.env = {{"TMP", dir / "tmp"}, {"TEMP", dir / "tmp"}};
  test::RunResult r = test::RunProgram("\"" + dir / "out\\setup.exe" + "\" /s", run);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0u);
}

TEST(AuthorSetup, ZelbuildKeepsAFolderItDidNotWrite) {
  test::ScratchFolder dir("author-keep");
  ASSERT_TRUE(WriteFileBytes(dir / "setup.zel",
                             "@product-code {0C0FFEE0-0000-4000-8000-0000000000C1}\n"
                             "@revision-code {0C0FFEE0-0000-4000-8000-0000000000C2}\nTerminate with Exit Code: 0\n"));
  CreateDirectoryA((dir / "mine").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(dir / "mine\\notes.txt", "keep me"));
  test::RunOptions in;
  in.currentFolder = dir.path();
  for (const char* target : {"mine", "mine\\", ".", "mine\\.."}) {
    EXPECT_EQ(test::RunProgram(Zelbuild(std::string("setup.zel --setup ") + target), in).exitCode, 1u) << target;
    std::string kept;
    ASSERT_TRUE(ReadFileBytes(dir / "mine\\notes.txt", kept)) << target;
    EXPECT_EQ(kept, "keep me");
    EXPECT_EQ(GetFileAttributesA((dir / "mine\\setup.exe").c_str()), INVALID_FILE_ATTRIBUTES) << target;
    EXPECT_NE(GetFileAttributesA((dir / "setup.zel").c_str()), INVALID_FILE_ATTRIBUTES) << target;
  }
  // nothing but the script, the folder and the runs' own files beside them
  std::set<std::string> names;
  WIN32_FIND_DATAA fd;
  // The scratch folder is listed without . and .., and only mine and setup.zel may be found. This
  // shows that none of the refused runs left any output beside them.
  HANDLE h = FindFirstFileA((dir / "*").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  do {
    if (std::string(fd.cFileName) != "." && std::string(fd.cFileName) != "..") names.insert(fd.cFileName);
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  EXPECT_EQ(names, (std::set<std::string>{"mine", "setup.zel"}));
}

}  // namespace
}  // namespace vornik
