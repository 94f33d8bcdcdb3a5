#include "builder/install_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "builder/compiler.h"
#include "builder/fake_engine_test_support.h"
#include "builder/packer.h"
#include "engine/script/compiled_script.h"
#include "formats/file_table.h"
#include "formats/text_lines.h"

namespace vornik {

// Equality and printing let EXPECT_EQ compare vectors of file-table pairs and show both texts of
// each pair when they differ; they stand in namespace vornik so that argument-dependent lookup
// finds them for the vornik type.
bool operator==(const FileTablePair& a, const FileTablePair& b) { return a.source == b.source && a.second == b.second; }
std::ostream& operator<<(std::ostream& os, const FileTablePair& p) { return os << p.source << " | " << p.second; }

namespace {

namespace fs = std::filesystem;

const char kHead[] =
    "@product-code {0C0FFEE0-0000-4000-8000-0000000000F1}\n"
    "@revision-code {0C0FFEE0-0000-4000-8000-0000000000F2}\n"
    "@title Files\n";

// A build machine's source tree beside the script:
//   app/a.txt  app/b.dll  app/Read Me.txt  app/bin/c.dll  app/bin/deep/d.dll  app/empty/
class InstallFiles : public ::testing::Test {
 protected:
  // The scratch root carries the process id, so test processes running at once do not share it,
  // and leftovers of an earlier run are removed first; app/empty holds no file, for the recursive
  // case that matches nothing.
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("install-files-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "bin" / "deep");
    fs::create_directories(root_ / "app" / "empty");
    fs::create_directories(root_ / "lib");
    Write("app/a.txt", "alpha");
    Write("app/b.dll", std::string(1000, 'b'));
    Write("app/Read Me.txt", "read me");
    Write("app/bin/c.dll", "cc");
    Write("app/bin/deep/d.dll", "ddd");
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories((root_ / relative).parent_path());
    ASSERT_TRUE(WriteFileBytes((root_ / relative).string(), bytes));
  }
  // Each script is written as main.zel at the root, so its relative sources resolve against the
  // root, where app/ and lib/ stand.
  CompileResult Compile(const std::string& script) {
    Write("main.zel", kHead + script);
    return CompileScriptFile((root_ / "main.zel").string(), ReadFileBytes);
  }
  // The errors of a build that must fail, one "file:line:column: error: message" per line.
  std::string Errors(const std::string& script) {
    try {
      Compile(script);
    } catch (const BuildErrors& e) {
      std::string all;
      for (const auto& err : e.errors()) all += err.Text() + "\n";
      return all;
    }
    return "(built)";
  }

  fs::path root_;
};

TEST_F(InstallFiles, WritesHeadersFileTableTotalAndParameters) {
  Write("lib/inc.zel", "Install Files: ../app/a.txt to $TARGETDIR$\\inc\n");
  // Statements count from 0: Create Folder is 0, the two Install Files are 1 and 2, the one behind
  // "~" is 3 and the include's is 4. The headers pair each FILESn with n; statement 3 gets none,
  // and its missing folder is no error.
  CompileResult r = Compile(
      "Create Folder: $TARGETDIR$\\logs\n"
      "Install Files: app/*.DLL \"app/Read Me.txt\" to $TARGETDIR$ read-only shared\n"
      "Install Files: app to \"$TARGETDIR$\\all files\" recursive permanent only-if-absent\n"
      "~Install Files: nowhere/*.txt to $TARGETDIR$\n"
      "@include lib/inc.zel\n");
  // The progress total below sums each request's bytes: FILES1 is b.dll 1000 plus Read Me.txt 7,
  // FILES2 adds Read Me.txt 7, a.txt 5, b.dll 1000 and bin's 2 and 3, FILES4 is a.txt 5 again, and
  // Create Folder weighs 1024.
  const Payload& p = r.payload;
  // (the other recording statements' headers follow those of the files)
  EXPECT_EQ(p.commandHeaders.Lines(),
            (TextList{"FILES1", "1", "FILES2", "2", "FILES4", "4", "CREATEFOLDER_TARGETDIR_LOGS", "0"}));
  EXPECT_EQ(FileTableGroup(p.payloadFiles, "FILES1"),
            (std::vector<FileTablePair>{{"FILES1\\b.dll", ""}, {"FILES1\\Read Me.txt", ""}}));
  // The expected order puts "Read Me.txt" before "a.txt", as bytes compare; a file under a
  // subfolder carries that subfolder, with backslashes, as its second text.
  EXPECT_EQ(FileTableGroup(p.payloadFiles, "FILES2"),
            (std::vector<FileTablePair>{{"FILES2\\Read Me.txt", ""},
                                        {"FILES2\\a.txt", ""},
                                        {"FILES2\\b.dll", ""},
                                        {"FILES2\\bin\\c.dll", "bin"},
                                        {"FILES2\\bin\\deep\\d.dll", "bin\\deep"}}));
  // the include's sources are relative to the included file
  EXPECT_EQ(FileTableGroup(p.payloadFiles, "FILES4"), (std::vector<FileTablePair>{{"FILES4\\a.txt", ""}}));
  // the bytes of every file, plus "Create Folder"
  EXPECT_EQ(p.nativeProgressTotal, (1000 + 7) + (7 + 5 + 1000 + 2 + 3) + 5 + 1024);

  CompiledScript s(p);
  // Parameters 1 to 12 of statements 1 and 2: 3 holds the target folder, 4 to 7 and 9 to 12 the
  // flags in the order the syntax lists them, so read-only is 4, shared 10, permanent 11 and
  // only-if-absent 12; recursive leaves no parameter, and 8 stays empty in both.
  const TextList first = {"",      "", "$TARGETDIR$", "TRUE", "FALSE", "FALSE",
                          "FALSE", "", "FALSE",       "TRUE", "FALSE", "FALSE"};
  const TextList second = {
      "", "", "$TARGETDIR$\\all files", "FALSE", "FALSE", "FALSE", "FALSE", "", "FALSE", "FALSE", "TRUE", "TRUE"};
  for (int n = 1; n <= 12; ++n) {
    EXPECT_EQ(s.GetParameter(1, n), first[size_t(n - 1)]) << n;
    EXPECT_EQ(s.GetParameter(2, n), second[size_t(n - 1)]) << n;
  }

  // 2 files of FILES1, 5 of FILES2 and 1 of FILES4 make 8, in request order and within a request
  // in file-table order, which puts d.dll, the last of FILES2, at index 6.
  ASSERT_EQ(r.dataFiles.size(), 8u);
  EXPECT_EQ(r.dataFiles[0].dataPath, "FILES1\\b.dll");
  EXPECT_EQ(fs::path(r.dataFiles[0].source), root_ / "app" / "b.dll");
  EXPECT_EQ(r.dataFiles[6].dataPath, "FILES2\\bin\\deep\\d.dll");
}

TEST_F(InstallFiles, ComponentSizesComeFromTheFilesTheirBlocksInstall) {
  // Docs gets Read Me.txt 7 from its inner block and a.txt 5 from the Else If; Given keeps its
  // stated 4096; Empty, installing nothing, gets 0; Program gets b.dll 1000 and bin's 2 and 3, the
  // inner Else staying Program's; the negated If and the unconditional last statement give the
  // engine's own component 5 + 5.
  CompileResult r = Compile(
      "@component Docs\n"
      "@component Given 4096\n"
      "@component Empty\n"
      "Define Component: Program TRUE \"\"\n"
      "Get Component State: Program PROG\n"
      "Get Component State: Docs $DOCS$\n"
      "Get Component State: Given GIVEN\n"
      "If: PROG equals TRUE\n"
      "  Install Files: app/b.dll to $TARGETDIR$\n"
      "  If: DOCS equals-ignore-case true\n"
      "    Install Files: \"app/Read Me.txt\" to $TARGETDIR$\n"  // the innermost block counts
      "  Else\n"
      "    Install Files: app/bin to $TARGETDIR$ recursive\n"  // still Program's
      "  End\n"
      "Else If: DOCS equals TRUE\n"
      "  Install Files: app/a.txt to $TARGETDIR$\n"
      "End\n"
      "If: GIVEN equals TRUE\n"
      "  Install Files: app/a.txt to $TARGETDIR$\\given\n"
      "End\n"
      "If: not PROG equals TRUE\n"  // negated: no component's files
      "  Install Files: app/a.txt to $TARGETDIR$\\other\n"
      "End\n"
      "Install Files: app/a.txt to $TARGETDIR$\\always\n");
  // the files of no component count for the engine's own component, selected in every run
  EXPECT_EQ(r.payload.components,
            (TextList{"Docs", std::to_string(7 + 5), "Given", "4096", "Empty", "0", "Program",
                      std::to_string(1000 + 2 + 3), "VESK-PREDEF-COMPONENT", std::to_string(5 + 5)}));
  EXPECT_EQ(Errors("@component\n"),
            "main.zel:4:1: error: @component takes a name and, unless it is computed from the "
            "component's files, a size in bytes\n");
}

// "Install Service" carries the program its parameter 1 names, under its own command header;
// a missing program is an error at that parameter.
TEST_F(InstallFiles, InstallServiceCarriesItsProgram) {
  // The first statement gives its parameters in order, the second numbered ones without parameter
  // 1; that second statement still gets its FILES1 header, with an empty group, and only c.dll's 2
  // bytes reach the total.
  CompileResult r = Compile(
      "Install Service: app/bin/c.dll $TARGETDIR$ \"\" Svc \"\" \"\" 0 FALSE \"\" \"\" 1 1 \"\" \"\" \"\"\n"
      "Install Service: 4=Other 2=$TARGETDIR$\n");
  EXPECT_EQ(r.payload.commandHeaders.Lines(), (TextList{"FILES0", "0", "FILES1", "1"}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES0"), (std::vector<FileTablePair>{{"FILES0\\c.dll", ""}}));
  EXPECT_TRUE(FileTableGroup(r.payload.payloadFiles, "FILES1").empty());
  EXPECT_EQ(r.payload.nativeProgressTotal, 2);
  // Column 18 is the first character after "Install Service: ", where parameter 1 begins.
  EXPECT_NE(Errors("Install Service: app/none.exe $TARGETDIR$\n").find("main.zel:4:18: error: no file or folder"),
            std::string::npos);
}

// "Install ODBC Driver" carries its driver and setup library (each pair names the setup
// library), "Install Assembly" its assemblies (each pair names the assembly for removal).
TEST_F(InstallFiles, DriversAndAssembliesCarryTheirFiles) {
  // The first driver pairs both its files with the setup library's name c.dll; the second names
  // b.dll twice and carries it once; an assembly without a name pairs with the stem b, one with a
  // name carries that text; Create ODBC DSN takes header number 4 and no files.
  CompileResult r = Compile(
      "Install ODBC Driver: Drv app/b.dll app/bin/c.dll $TARGETDIR$ 6=A=1\n"
      "Install ODBC Driver: Same app/b.dll app/b.dll $TARGETDIR$\n"  // its own setup library: carried once
      "Install Assembly: app/b.dll TRUE $TARGETDIR$\n"
      "Install Assembly: app/bin/c.dll TRUE $TARGETDIR$ \"C, Version=1.0.0.0\"\n"
      "Create ODBC DSN: Dsn Drv TRUE \"\"\n");
  EXPECT_EQ(r.payload.commandHeaders.Lines(),
            (TextList{"FILES0", "0", "FILES1", "1", "FILES2", "2", "FILES3", "3", "CREATEODBCDSN_DSN_DRV", "4"}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES0"),
            (std::vector<FileTablePair>{{"FILES0\\b.dll", "c.dll"}, {"FILES0\\c.dll", "c.dll"}}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES1"), (std::vector<FileTablePair>{{"FILES1\\b.dll", "b.dll"}}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES2"), (std::vector<FileTablePair>{{"FILES2\\b.dll", "b"}}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES3"),
            (std::vector<FileTablePair>{{"FILES3\\c.dll", "C, Version=1.0.0.0"}}));
  // "Install ODBC Driver: D " takes 23 columns, so the missing file is reported at column 24.
  EXPECT_NE(Errors("Install ODBC Driver: D app/none.dll\n").find("main.zel:4:24: error: no file or folder"),
            std::string::npos);
}

TEST_F(InstallFiles, WildcardsWithoutRecursionStayInTheirFolder) {
  CompileResult r = Compile(
      "Install Files: app/*.dll app/bin/?.dll to $TARGETDIR$\n"
      "Install Files: app/*.* app/a.txt to $TARGETDIR$\n");  // a file named twice is carried once
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES0"),
            (std::vector<FileTablePair>{{"FILES0\\b.dll", ""}, {"FILES0\\c.dll", ""}}));
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES1"),
            (std::vector<FileTablePair>{{"FILES1\\Read Me.txt", ""}, {"FILES1\\a.txt", ""}, {"FILES1\\b.dll", ""}}));
}

// The subfolder "NEWHEADER" would read as the opener of a group and end the statement's
// files there: it is written with its trailing backslash.
TEST_F(InstallFiles, ASubfolderNamedNewheaderDoesNotOpenAGroup) {
  // NEWHEADER holds x.txt directly, so that pair's second text is the bare name and gets the
  // trailing backslash; the deeper path that merely ends in NEWHEADER, and newheader2, are kept as
  // they are.
  Write("tree/NEWHEADER/x.txt", "x");
  Write("tree/NEWHEADER/deeper/NEWHEADER/y.txt", "y");
  Write("tree/newheader2/z.txt", "z");
  CompileResult r = Compile("Install Files: tree to $TARGETDIR$ recursive\nInstall Files: app/a.txt to $TARGETDIR$\n");
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES0"),
            (std::vector<FileTablePair>{{"FILES0\\NEWHEADER\\deeper\\NEWHEADER\\y.txt", "NEWHEADER\\deeper\\NEWHEADER"},
                                        {"FILES0\\NEWHEADER\\x.txt", "NEWHEADER\\"},
                                        {"FILES0\\newheader2\\z.txt", "newheader2"}}));
  // The next statement's group must still hold a.txt, which shows the earlier group ended where it
  // should.
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES1"), (std::vector<FileTablePair>{{"FILES1\\a.txt", ""}}));
}

TEST_F(InstallFiles, BadSourcesAreErrorsAtTheirToken) {
  // A second a.txt in another folder, for the case of two sources landing on the same installed
  // name.
  Write("app/other/a.txt", "another a.txt");
  struct Case {
    std::string script, error;
  } cases[] = {
      {"Install Files: app/a.txt missing.txt to $TARGETDIR$\n",
       "main.zel:4:26: error: no file or folder \"missing.txt\" on the build machine"},
      {"Install Files: app/*.exe to $TARGETDIR$\n", "main.zel:4:16: error: \"app/*.exe\" matches no file"},
      {"Install Files: nowhere/*.exe to $TARGETDIR$\n", "main.zel:4:16: error: no folder \"nowhere/\""},
      {"Install Files: app/*/c.dll to $TARGETDIR$\n",
       "main.zel:4:16: error: \"app/*/c.dll\": wildcards may only stand in the last part"},
      {"Install Files: app/empty to $TARGETDIR$ recursive\n", "main.zel:4:16: error: \"app/empty\" matches no file"},
      {"Install Files: app/a.txt $TARGETDIR$\n", "main.zel:4:1: error: no target folder"},
      {"Install Files: to $TARGETDIR$\n", "main.zel:4:16: error: no files before \"to\""},
      {"Install Files: app/a.txt to\n", "main.zel:4:26: error: no target folder after \"to\""},
      {"Install Files: app/a.txt to $TARGETDIR$ readonly\n", "main.zel:4:41: error: unknown option \"readonly\""},
      {"Install Files: app/a.txt to $TARGETDIR$ \"shared\"\n", "main.zel:4:41: error: unknown option \"shared\""},
      {"Install Files: 3=$TARGETDIR$\n", "main.zel:4:16: error: numbered parameters are not used here"},
      {"Install Files: app/a.txt to \"\"\n", "main.zel:4:29: error: A target folder must be specified"},
      {"Install Files: app/a.txt app/other/a.txt to X\n", "main.zel:4:26: error: \""},
      {"Install Files: app/a.txt app/other/a.txt to X\n", "\" would both be installed as \"a.txt\""},
  };
  // Each check is a substring search, so the last two cases test the two ends of one message
  // around the paths. Columns count from 1: sources begin at 16, after "Install Files: "; a token
  // after "app/a.txt " is at 26; an option after "to $TARGETDIR$ " at 41; an error with no token
  // of its own, such as the missing "to", falls at column 1.
  for (const auto& c : cases) {
    std::string errors = Errors(c.script);
    EXPECT_NE(errors.find(c.error), std::string::npos) << c.script << errors;
  }
  // every bad source of a run is reported, nothing is built
  std::string errors = Errors("Install Files: a1.txt to X\nSet Variable: A b\nInstall Files: a2.txt to Y\n");
  EXPECT_NE(errors.find("main.zel:4:16: error: no file or folder \"a1.txt\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("main.zel:6:16: error: no file or folder \"a2.txt\""), std::string::npos) << errors;
}

#ifndef _WIN32
// Names that only a Linux build machine can hold.
TEST_F(InstallFiles, NamesThatWindowsCannotCarryAreErrors) {
  // x.txt and X.TXT differ on this machine but would clash where case is ignored, so the build
  // fails naming the lower-case form.
  Write("app/clash/x.txt", "1");
  Write("app/clash/X.TXT", "2");
  EXPECT_NE(Errors("Install Files: app/clash/*.txt to X\n").find("would both be installed as \"x.txt\""),
            std::string::npos);
  // Three more names: one outside the setup's code page, one with a colon, which a Windows file
  // name cannot hold, and one the code page can carry, which lands in the table in that code
  // page's bytes.
  Write("app/odd/\xE4\xB8\xAD.txt", "x");  // a character without a Windows-1252 form
  Write("app/odd2/a:b.txt", "x");
  Write("app/ok/caf\xC3\xA9.txt", "x");
  EXPECT_NE(Errors("Install Files: app/odd to X\n").find("outside the setup's code page"), std::string::npos);
  EXPECT_NE(Errors("Install Files: app/odd2/*.txt to X\n").find("cannot be a Windows file name"), std::string::npos);
  CompileResult r = Compile("Install Files: app/ok to X\n");
  EXPECT_EQ(FileTableGroup(r.payload.payloadFiles, "FILES0"),
            (std::vector<FileTablePair>{{"FILES0\\caf\xE9.txt", ""}}));
}
#endif

TEST_F(InstallFiles, ThePackerCopiesTheFilesIntoTheDataFolder) {
  // The packer is given the compile's data files and copies each into out/data under its table
  // path; test::FakeEngineImage supplies the engine executable the pack needs.
  CompileResult r = Compile("Install Files: app to $TARGETDIR$ recursive\n");
  Write("engine.exe", test::FakeEngineImage());
  PackOptions o;
  o.outputFolder = (root_ / "out").string();
  o.enginePath = (root_ / "engine.exe").string();
  o.dataFiles = r.dataFiles;
  PackSetup(r.payload, o);
  std::string bytes;
  for (const auto& pair : FileTableGroup(r.payload.payloadFiles, "FILES0")) {
    std::string relative = pair.source;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // Table paths use backslashes; they become slashes to find the copy on this machine.
    ASSERT_TRUE(ReadFileBytes((root_ / "out" / "data" / relative).string(), bytes)) << relative;
  }
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "data" / "FILES0" / "bin" / "deep" / "d.dll").string(), bytes));
  EXPECT_EQ(bytes, "ddd");

  // a data folder given as it stands may not already hold one of them
  fs::create_directories(root_ / "given" / "FILES0");
  // A given data folder that already holds FILES0/a.txt makes PackSetup throw std::runtime_error.
  Write("given/FILES0/a.txt", "other");
  o.dataFolder = (root_ / "given").string();
  EXPECT_THROW(PackSetup(r.payload, o), std::runtime_error);
}

// Only A to Z fold their case, so the last case's bytes, outside that range, stay different; a
// pattern must match the whole name, so *.dll rejects a.dll.bak and "dll", while "*" matches even
// the empty name.
TEST(Wildcards, MatchAsWindowsMatchesNames) {
  struct Case {
    const char *name, *pattern;
    bool match;
  } cases[] = {
      {"a.dll", "*.dll", true}, {"a.DLL", "*.dll", true}, {"a.dll.bak", "*.dll", false},  {"dll", "*.dll", false},
      {"README", "*.*", true},  {"a.b.c", "*.c", true},   {"abc", "a?c", true},           {"ac", "a?c", false},
      {"abc", "*", true},       {"", "*", true},          {"aXbXc", "a*b*c", true},       {"ab", "a*b*c", false},
      {"x.txt", "x.txt", true}, {"x.txt", "X.TXT", true}, {"mississippi", "*sip*", true}, {"\xE9", "\xC9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesWildcard(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace vornik
