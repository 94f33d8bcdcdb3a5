// zelbuild as an author runs it: its command line, its messages and what it refuses to write.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "builder/dialogs.h"
#include "builder/fake_engine_test_support.h"
#include "builder/program_image.h"
#include "builder/progress.h"
#include "builder/statement_catalog.h"
#include "formats/ansi.h"
#include "formats/form_classes.h"
#include "formats/form_stream.h"
#include "formats/payload.h"
#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// exitCode stays -1 when the process did not exit normally.
struct Outcome {
  int exitCode = -1;
  std::string output;  // stdout and stderr
};

// Each test runs the built zelbuild as a separate process inside a per-process temporary tree. The
// tree holds a two-file script, src/setup.zel including inc/end.zel, and a fake engine image as
// tools/zelstub.exe.
class Zelbuild : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("ZEL_BUILD_DIR");
    // ZEL_BUILD_DIR names the build tree, with ".." used otherwise. The path is made absolute
    // because Run changes folder before starting the program.
    program_ = fs::absolute(fs::path(build ? build : "..") / "builder" / "zelbuild").string();
    root_ = fs::path(::testing::TempDir()) / ("zelbuild-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "src" / "inc");
    fs::create_directories(root_ / "tools");
    // The include is resolved from the script's own folder, src.
    Write("src/setup.zel",
          "@product-code {0C0FFEE0-0000-4000-8000-00000000000A}\n"
          "@revision-code {0C0FFEE0-0000-4000-8000-00000000000B}\n"
          "Set Variable: X 1\n@include inc/end.zel\n");
    Write("src/inc/end.zel", "Terminate with Exit Code: 0\n");
    Write("tools/zelstub.exe", test::FakeEngineImage());
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const std::string& relative, const std::string& text) {
    ASSERT_TRUE(WriteFileBytes((root_ / relative).string(), text));
  }
  // Runs zelbuild in a folder of the test (relative paths as an author types them).
  Outcome Run(const std::string& args, const std::string& cwd = "") const {
    // 2>&1 sends stderr into the same pipe as stdout, and the paths are single-quoted for the
    // shell.
    std::string command = "cd '" + (root_ / cwd).string() + "' && '" + program_ + "' " + args + " 2>&1";
    Outcome o;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buf[4096];
    // The pipe is read until fread returns 0, and pclose then waits for the exit status.
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) o.output.append(buf, n);
    int status = ::pclose(pipe);
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
  }

  std::string program_;
  fs::path root_;
};

TEST_F(Zelbuild, VersionAndStatementList) {
  // --version must start with "zelbuild ", and the statement list must equal StatementListText
  // byte for byte.
  Outcome v = Run("--version");
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_EQ(v.output.rfind("zelbuild ", 0), 0u) << v.output;
  Outcome list = Run("--list-statements");
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_EQ(list.output, StatementListText());
}

TEST_F(Zelbuild, MessagesNameFilesAsTyped) {
  // With its parameter missing, the error points at column 26, just past the 25 characters of
  // "Terminate with Exit Code:". Any error brings exit code 1 and "nothing written", and the file
  // is named as reached from the typed script path.
  Write("src/inc/end.zel", "Terminate with Exit Code:\n");
  Outcome o = Run("src/setup.zel --check");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.output,
            "src/inc/end.zel:1:26: error: \"Terminate with Exit Code\" needs parameter 1 (exit code: the process exit "
            "code (expanded; a decimal integer))\nzelbuild: 1 error, nothing written\n");
  // A warning alone still exits 0. Run from src with "./setup.zel", the included file is named
  // relative to that folder.
  Write("src/inc/end.zel", "Delete Group: Staff\n");
  o = Run("./setup.zel --check", "src");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_NE(o.output.find("inc/end.zel:1:1: warning: \"Delete Group\" acts at once and is not undone at uninstall"),
            std::string::npos)
      << o.output;
}

TEST_F(Zelbuild, WriteErrorsGiveTheReasonAndNoTemporaryName) {
  // The reason comes from the system's error text. The "zelbuild-" check also catches any absolute
  // path, because the test's own folder is named zelbuild-<pid>.
  Outcome o = Run("src/setup.zel --payload missing/dir/setup.payload");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("zelbuild: cannot write \"missing/dir/setup.payload\": No such file or directory"),
            std::string::npos)
      << o.output;
  EXPECT_EQ(o.output.find("zelbuild-"), std::string::npos) << o.output;
  // a file that is an input is never written over
  o = Run("src/setup.zel --payload src/setup.zel");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("\"src/setup.zel\" is also an input"), std::string::npos) << o.output;
  std::string script;
  ASSERT_TRUE(ReadFileBytes((root_ / "src/setup.zel").string(), script));
  EXPECT_EQ(script.rfind("@product-code", 0), 0u);
}

// No setup that cannot start: without the archive library, or an engine written alone
// where its support archive and archive library are missing.
TEST_F(Zelbuild, RefusesSetupsThatCouldNotStart) {
  // Without --archive-library, a --setup build exits 1 before creating anything, so out does not
  // exist.
  Outcome o = Run("src/setup.zel --setup out --engine tools/zelstub.exe");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("--setup needs --archive-library FILE"), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(root_ / "out"));

  // --output writes only the engine and its payload. With neither support file beside it, the
  // build is refused and out is never created.
  o = Run("src/setup.zel --engine tools/zelstub.exe --output out/setup.exe");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("--output writes only the engine with its payload, and the setup could not start: "
                          "\"setup.res\" and \"zel.lib\" must stand beside \"out/setup.exe\""),
            std::string::npos)
      << o.output;
  EXPECT_FALSE(fs::exists(root_ / "out"));

  // in a setup folder that has them, the engine alone may be replaced
  fs::create_directories(root_ / "out");
  Write("out/setup.res", "");
  Write("out/zel.lib", "");
  o = Run("src/setup.zel --engine tools/zelstub.exe --output out/setup.exe");
  EXPECT_EQ(o.exitCode, 0) << o.output;
  EXPECT_TRUE(fs::exists(root_ / "out" / "setup.exe"));
  // its payload records the files as they stand beside it, and is sealed
  std::string exe;
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "setup.exe").string(), exe));
  // The payload is read from offset 0x600 of the written program. Its checksums list the files
  // beside it, and empty files give a CRC-32 of 00000000.
  EXPECT_EQ(CheckPayloadSeal(exe.substr(0x600)), PayloadSeal::kSound);
  EXPECT_EQ(ParsePayload(exe.substr(0x600)).checksums.Lines(),
            (TextList{".res", "crc32:00000000", "zel.lib", "crc32:00000000"}));

  // a package needs a setup folder to go into
  Write("product.msi", "package");
  // A command-line fault like this one exits 2, whereas build faults exit 1.
  o = Run("src/setup.zel --engine tools/zelstub.exe --output out/setup.exe --package product.msi");
  EXPECT_EQ(o.exitCode, 2);
  EXPECT_NE(o.output.find("zelbuild: --package needs --setup FOLDER"), std::string::npos) << o.output;
}

// Text dialogs of the support folder become the form files the engine loads; a dialog error
// stops the build with the dialog's file, line and column.
TEST_F(Zelbuild, DialogsAreCompiledIntoTheSupportArchive) {
  fs::create_directories(root_ / "support");
  Write("support/Welcome.zdf", "object Welcome: TPoolTemplate\n  object Next: TButton\n    Tag = 9\n  end\nend\n");
  Write("support/Welcome.zelf", "IF (Next.Tag = 1)  THEN  Next.Caption := Go;\n");
  Write("zel.lib", test::FakeEngineImage());
  Outcome o = Run("src/setup.zel --check --support support");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("support/Welcome.zdf:3:5: error: Tag 9 has no meaning for TButton \"Next\""),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("1 error in the dialogs, nothing written"), std::string::npos) << o.output;

  // With Tag 1 the build succeeds. The text dialog is stored as the form file Welcome.dfm, and its
  // rules as Welcome.dfm.zelf, in setup.res, which is read back as a 7z archive.
  Write("support/Welcome.zdf", "object Welcome: TPoolTemplate\n  object Next: TButton\n    Tag = 1\n  end\nend\n");
  o = Run("src/setup.zel --setup out --engine tools/zelstub.exe --archive-library zel.lib --support support");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  EXPECT_NE(o.output.find("checked 1 dialog"), std::string::npos) << o.output;
  sevenzip::FileInStream in((root_ / "out" / "setup.res").string());
  sevenzip::Reader reader(in);
  std::set<std::string> names;
  for (const auto& e : reader.Entries()) names.insert(Utf16ToUtf8(e.name));
  EXPECT_EQ(names, (std::set<std::string>{"Welcome.dfm", "Welcome.dfm.zelf"}));
}

TEST_F(Zelbuild, TranslatesFromThePoFilesBesideTheScript) {
  Write("src/setup.zel",
        "@title Lingo\n@product-code {0C0FFEE0-0000-4000-8000-00000000000A}\n"
        "@revision-code {0C0FFEE0-0000-4000-8000-00000000000B}\nSet Variable: GREETING \"Hello\"\n");
  Write("zel.lib", test::FakeEngineImage());
  Outcome o = Run("src/setup.zel --extract-pot setup.pot");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  std::string pot;
  ASSERT_TRUE(ReadFileBytes((root_ / "setup.pot").string(), pot));
  EXPECT_NE(pot.find("#: src/setup.zel:4\nmsgctxt \"Set Variable:2\"\nmsgid \"Hello\"\nmsgstr \"\"\n"),
            std::string::npos)
      << pot;
  // a text outside the language's code page: an error at its line, and nothing written
  const std::string header = "msgid \"\"\nmsgstr \"Language: pl\\n\"\n\n";
  // The PO file lies beside the script and is found without any option naming it.
  Write("src/pl.po", header + "msgctxt \"Set Variable:2\"\nmsgid \"Hello\"\nmsgstr \"Привет\"\n");
  const std::string build = "src/setup.zel --setup out --engine tools/zelstub.exe --archive-library zel.lib";
  o = Run(build);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("src/pl.po:6:1: error: the text has a character that code page 1250 (Polish) cannot hold"),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("1 error in the translations, nothing written"), std::string::npos) << o.output;
  EXPECT_FALSE(fs::exists(root_ / "out"));
  // translated: the engine's files in the support archive, a fuzzy entry a warning
  Write("src/pl.po", header + "#, fuzzy\nmsgctxt \"Set Variable:2\"\nmsgid \"Hello\"\nmsgstr \"Cześć\"\n");
  o = Run(build);
  ASSERT_EQ(o.exitCode, 0) << o.output;
  EXPECT_NE(o.output.find("src/pl.po:5:1: warning: a fuzzy translation into Polish is not used"), std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find("translated into 1 language"), std::string::npos) << o.output;
  sevenzip::FileInStream in((root_ / "out" / "setup.res").string());
  sevenzip::Reader reader(in);
  std::set<std::string> names;
  for (const auto& e : reader.Entries()) names.insert(Utf16ToUtf8(e.name));
  // the engine's own texts in Polish come from the default wizard's translation
  EXPECT_EQ(names, (std::set<std::string>{"Lingo.mtx", "translations.Map", "translations.Original",
                                          "translations.Polish", "shared.translations.Polish"}));
}

// The dialog and the rules that the script format's page shows pass zelbuild's checks.
TEST(DialogDocumentation, ExamplesPassTheChecks) {
  // The first two plain ``` fences of the section are taken, the dialog first and then its rules.
  // Each block runs from just after its opening fence through the newline before its closing
  // fence.
  std::string doc;
  ASSERT_TRUE(ReadFileBytes(std::string(ZEL_SOURCE_DIR) + "/docs/script-format.md", doc));
  size_t at = doc.find("\n## Dialogs in the support folder");
  ASSERT_NE(at, std::string::npos);
  std::vector<std::string> blocks;
  // open + 5 skips "\n```\n", which is five characters, and the loop stops after two blocks.
  for (size_t open = doc.find("\n```\n", at); open != std::string::npos && blocks.size() < 2;) {
    size_t close = doc.find("\n```\n", open + 5);
    blocks.push_back(doc.substr(open + 5, close + 1 - (open + 5)));
    open = doc.find("\n```\n", close + 5);
  }
  ASSERT_EQ(blocks.size(), 2u);
  std::vector<BuildError> errors;
  FormObject form;
  // A non-empty result means the dialog compiled; any error either step adds fails the test.
  EXPECT_NE(CompileDialogText(blocks[0], "Welcome.zdf", errors, &form), "");
  CompileDialogRules(blocks[1], "Welcome.zelf", nullptr, errors);
  for (const BuildError& e : errors) ADD_FAILURE() << e.Text();
  // the page lists every class and handler that the checks accept
  std::string section = doc.substr(at, doc.find("\n## ", at + 1) - at);
  for (const auto* table : {&DialogControlClasses(), &DialogHandlerNames()})
    for (std::string_view name : *table)
      EXPECT_TRUE(section.find(" " + std::string(name) + ",") != std::string::npos ||
                  section.find(" " + std::string(name) + " (") != std::string::npos ||
                  section.find(" " + std::string(name) + ";") != std::string::npos)
          << name;
}

TEST_F(Zelbuild, SetupIntoTheScriptsFolderIsRefusedAndTouchesNothing) {
  Write("tools/zel.lib", "MZ");
  // The build starts in src with "." as the output folder, which is the folder holding the script.
  Outcome o = Run("setup.zel --setup . --engine ../tools/zelstub.exe", "src");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("zelbuild: the output folder \".\" holds the script \"setup.zel\""), std::string::npos)
      << o.output;
  std::set<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(root_ / "src"))
    left.insert(fs::relative(e.path(), root_ / "src").generic_string());
  // The src tree must be exactly as SetUp left it, and nothing may appear beside src and tools.
  EXPECT_EQ(left, (std::set<std::string>{"inc", "inc/end.zel", "setup.zel"}));
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(root_)) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"src", "tools"}));
}

// The files that "Install Files" names are found beside the script (and beside an included
// file), whichever folder zelbuild runs in.
TEST_F(Zelbuild, InstallFilesSourcesAreFoundBesideTheScript) {
  fs::create_directories(root_ / "src" / "app");
  Write("tools/zel.lib", test::FakeEngineImage());  // an image is all that the packer asks of it
  Write("src/app/a.txt", "alpha");
  Write("src/inc/b.txt", "beta");
  Write("src/setup.zel",
        "@product-code {0C0FFEE0-0000-4000-8000-00000000000A}\n"
        "@revision-code {0C0FFEE0-0000-4000-8000-00000000000B}\n"
        "Install Files: app to $TARGETDIR$\n@include inc/end.zel\n");
  Write("src/inc/end.zel", "Install Files: b.txt to $TARGETDIR$\nTerminate with Exit Code: 0\n");
  struct Case {
    const char* cwd;
    const char* args;
    const char* out;
  };
  // There are three working folders: the root, src and tools. The third case passes no
  // --archive-library and runs in the folder where tools/zel.lib lies.
  for (const Case& c :
       {Case{"", "src/setup.zel --setup out1 --engine tools/zelstub.exe --archive-library tools/zel.lib", "out1"},
        Case{"src",
             "setup.zel --setup ../out2 --engine ../tools/zelstub.exe --archive-library "
             "../tools/zel.lib",
             "out2"},
        Case{"tools", "../src/setup.zel --setup ../out3 --engine zelstub.exe", "out3"}}) {
    SCOPED_TRACE(c.args);
    Outcome o = Run(c.args, c.cwd);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    std::string a, b;
    // Each "Install Files" gets its own data folder in statement order, FILES0 and then FILES1.
    // b.txt is found beside inc/end.zel, the file that names it.
    EXPECT_TRUE(ReadFileBytes((root_ / c.out / "data" / "FILES0" / "a.txt").string(), a));
    EXPECT_TRUE(ReadFileBytes((root_ / c.out / "data" / "FILES1" / "b.txt").string(), b));
    EXPECT_EQ(a + b, "alphabeta");
  }
}

// An installed zelbuild finds the engine and zel.lib of its layout (PREFIX/bin/zelbuild,
// PREFIX/lib/vornik/ARCH), also when started through a link; x86 unless --arch says x64.
TEST_F(Zelbuild, FindsTheEngineOfItsInstalledLayout) {
  // Only an x64 layout is installed, under prefix/lib/vornik/x64, and zelbuild is started through
  // a symlink in another folder.
  const fs::path prefix = root_ / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "vornik" / "x64");
  fs::copy_file(program_, prefix / "bin" / "zelbuild");
  std::string x64 = test::FakeEngineImage();
  x64[0x200] = 'X';  // before the image end: it stays in the setup program
  Write("prefix/lib/vornik/x64/zelstub.exe", x64);
  Write("prefix/lib/vornik/x64/zel.lib", test::FakeEngineImage());
  fs::create_directories(root_ / "elsewhere");
  fs::create_symlink(prefix / "bin" / "zelbuild", root_ / "elsewhere" / "zelbuild");

  program_ = (root_ / "elsewhere" / "zelbuild").string();
  // Without --arch the build is for x86. The message names the x86 path under the prefix, so the
  // layout is found from the link's target, not from the elsewhere folder.
  Outcome o = Run("src/setup.zel --setup out");
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_NE(o.output.find("zelbuild: no engine for x86 next to zelbuild: looked in \"" +
                          (prefix / "lib" / "vornik" / "x86" / "zelstub.exe").string() +
                          "\"; give --engine FILE (and --archive-library FILE), or install the layout"),
            std::string::npos)
      << o.output;
  EXPECT_FALSE(fs::exists(root_ / "out"));

  o = Run("src/setup.zel --setup out --arch x64");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  std::string exe, lib;
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "setup.exe").string(), exe));
  // the engine's image, dated with the build's time
  SetImageTimeStamp(x64, BuildTime(std::getenv("SOURCE_DATE_EPOCH")));
  EXPECT_EQ(exe.substr(0, 0x600), x64);
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "zel.lib").string(), lib));
  // zel.lib must come out byte for byte as the installed one.
  EXPECT_EQ(lib, test::FakeEngineImage());

  // An unknown architecture, and --arch given together with --engine, are both command-line faults
  // that exit 2.
  for (const char* args : {"src/setup.zel --setup out --arch arm", "src/setup.zel --setup out --arch x64 --engine x"}) {
    o = Run(args);
    EXPECT_EQ(o.exitCode, 2) << args << "\n" << o.output;
  }
}

// A setup folder holds only what it needs: web/ only with web media, no empty folder.
TEST_F(Zelbuild, WritesNoFolderThatNothingNeeds) {
  fs::create_directories(root_ / "src" / "app");
  Write("tools/zel.lib", test::FakeEngineImage());
  Write("src/app/a.txt", "alpha");
  // Lists every folder below the output and fails on any folder that is empty.
  auto Folders = [&](const std::string& out) {
    std::set<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(root_ / out))
      if (e.is_directory()) {
        folders.insert(e.path().lexically_relative(root_ / out).generic_string());
        EXPECT_FALSE(fs::is_empty(e.path())) << e.path();
      }
    return folders;
  };
  const std::string head =
      "@product-code {0C0FFEE0-0000-4000-8000-00000000000A}\n"
      "@revision-code {0C0FFEE0-0000-4000-8000-00000000000B}\n";
  Write("src/setup.zel", head + "Terminate with Exit Code: 0\n");
  Outcome o = Run("src/setup.zel --setup plain --engine tools/zelstub.exe");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  // A setup with no files to install writes no folder at all.
  EXPECT_EQ(Folders("plain"), std::set<std::string>{});

  Write("src/setup.zel", head + "Install Files: app to $TARGETDIR$\nTerminate with Exit Code: 0\n");
  o = Run("src/setup.zel --setup files --engine tools/zelstub.exe");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  // A single "Install Files" gives data with its FILES0 folder.
  EXPECT_EQ(Folders("files"), (std::set<std::string>{"data", "data/FILES0"}));

  Write("src/setup.zel", head +
                             "Web Media Block: core http://pellory.example/core.7zip\n"
                             "Install Files: app to $TARGETDIR$\nTerminate with Exit Code: 0\n");
  // With --web-media the files go to web/core.7zip and no data folder is written; the output
  // folder is itself named web.
  o = Run("src/setup.zel --setup web --engine tools/zelstub.exe --web-media");
  ASSERT_EQ(o.exitCode, 0) << o.output;
  EXPECT_EQ(Folders("web"), std::set<std::string>{"web"});
  EXPECT_TRUE(fs::is_regular_file(root_ / "web" / "web" / "core.7zip"));
}

// What a person reads of a large build in a log: a few lines, a summary whose counts are
// right, every distinct dialog counted once; --quiet: the warnings alone; --verbose: every file.
TEST_F(Zelbuild, OutputOfALargeBuildIsShortAndItsSummaryCounts) {
  fs::create_directories(root_ / "src" / "payload" / "sub");
  // Odd-numbered files go into sub, and sizes cycle from 0 to 600 bytes with i % 7, so some files
  // are empty.
  for (int i = 0; i < 2000; ++i)
    Write("src/payload/" + std::string(i % 2 ? "sub/" : "") + "f" + std::to_string(i) + ".txt",
          std::string(size_t(i % 7) * 100, 'x'));
  Write("zel.lib", test::FakeEngineImage());
  // Welcome appears twice and Finish once, so the summary must count two distinct dialogs.
  Write("src/setup.zel",
        "@product-code {0C0FFEE0-0000-4000-8000-00000000000A}\n"
        "@revision-code {0C0FFEE0-0000-4000-8000-00000000000B}\n"
        "Display Dialog: Welcome PAGE TRUE\nDisplay Dialog: Finish PAGE TRUE\nDisplay Dialog: Welcome PAGE TRUE\n"
        "Install Files: payload to $TARGETDIR$ recursive\nDelete Group: Staff\n");
  const std::string build = "src/setup.zel --setup out --engine tools/zelstub.exe --archive-library zel.lib";
  const std::string warning =
      "src/setup.zel:7:1: warning: \"Delete Group\" acts at once and is not undone at uninstall: users, groups, "
      "shares and access lists that the setup creates or changes stay (warned once per script)\n";

  Outcome o = Run(build);
  ASSERT_EQ(o.exitCode, 0) << o.output;
  // 2000 files must give fewer than twenty lines, with no carriage return in them.
  EXPECT_LT(std::count(o.output.begin(), o.output.end(), '\n'), 20) << o.output;
  EXPECT_EQ(o.output.find('\r'), std::string::npos);
  EXPECT_NE(o.output.find(warning), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("\nchecked 2 dialogs\n"), std::string::npos) << o.output;
  size_t files = 0;
  uint64_t bytes = 0, dataBytes = 0;
  // The expected totals are summed from what is on disk: every regular file, and separately the
  // files under data/.
  for (const auto& e : fs::recursive_directory_iterator(root_ / "out"))
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
      if (fs::relative(e.path(), root_ / "out").generic_string().rfind("data/", 0) == 0) dataBytes += e.file_size();
    }
  EXPECT_EQ(files, 2004u);  // the data files, the program, the support archive, zel.lib, the manifest
  EXPECT_NE(o.output.find("wrote out: 2004 files, " + ReadableBytes(bytes) + " (2000 data files, " +
                          ReadableBytes(dataBytes) + ") in "),
            std::string::npos)
      << o.output;
  EXPECT_NE(o.output.find(" s; 1 warning\n"), std::string::npos) << o.output;

  // --quiet leaves exactly the warning line.
  o = Run(build + " --quiet");
  EXPECT_EQ(o.exitCode, 0);
  EXPECT_EQ(o.output, warning);
  // The same script fails with --web-media because its "Install Files" has no "Web Media Block"
  // before it. Even with --quiet the error is printed, while the "checked" line is not.
  o = Run(build + " --quiet --web-media");  // an error is printed too
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.output.find("checked"), std::string::npos) << o.output;
  EXPECT_NE(o.output.find("zelbuild: "), std::string::npos) << o.output;

  // --verbose prints one "wrote out/data/..." line per data file.
  o = Run(build + " --verbose");
  EXPECT_EQ(o.exitCode, 0);
  size_t dataLines = 0;
  // ++at moves the search past each match, so every line is counted once.
  for (size_t at = 0; (at = o.output.find("\nwrote out/data/", at)) != std::string::npos; ++at) ++dataLines;
  EXPECT_EQ(dataLines, 2000u) << o.output.substr(0, 2000);
}

}  // namespace
}  // namespace vornik
