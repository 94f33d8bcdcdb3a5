// The single-file setup under Wine: a setup folder built by the builder, packed behind the
// extractor, run as one program. It installs and uninstalls as the folder does, its exit
// code is the setup's, its temporary folder goes, and a damaged file ends with 1603 leaving
// nothing behind.
#include "builder/single_file.h"

#include <gtest/gtest.h>

#include "formats/pe_image.h"
#include "formats/text.h"
#include "tests/e2e/native_test_util.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using namespace native_test;

const char kTitle[] = "SingleFileTest";
const char kProductCode[] = "{5A5A5A5A-8888-4000-8000-000000000001}";
const char kRevisionCode[] = "{5A5A5A5A-8888-4000-8000-000000000002}";
const char kScriptKey[] = "Software\\VornikSingleFile";

// MODE=install installs "app" and records how it was started; MODE=uninstall takes it back;
// MODE=wait waits three seconds; any other mode installs nothing. The run ends with CODE.
const char kScript[] =
    "Set Variable: MODE install\n"
    "Set Variable: CODE 0\n"
    "Set Variable: APP $TEMPDIR$app\n"
    "If: MODE equals uninstall\n"
    "  Apply Changes: \"\" RESULT FALSE TRUE\n"
    "Else\n"
    "  If: MODE equals install\n"
    "    Install Files: app to $APP$ recursive\n"
    "    Write Registry: \"\" 1 Software\\VornikSingleFile File $SFXFILE$ TRUE FALSE\n"
    "    Apply Changes: \"\" RESULT TRUE FALSE\n"
    "  End\n"
    "End\n"
    "If: MODE equals wait\n"
    "  Run Program: C:\\windows\\system32\\cmd.exe TRUE \"/c ping -n 4 127.0.0.1\" TRUE RESULT\n"
    "End\n"
    "Terminate with Exit Code: $CODE$\n";

class SingleFileSetup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setup_ =
        test::TestSetup::FromScript("single-file", test::NativePreamble(kTitle, kProductCode, kRevisionCode) + kScript,
                                    {{"app\\a.txt", "first file"}, {"app\\sub\\b.dll", std::string(300000, 'b')}})
            .release();
    SingleFileOptions o;
    o.extractorPath = test::BuildFile("extractor/zelextract.exe");
    o.blockSize = 1u << 17;
    o.buildTime = 1700000000;
    WriteSingleFile(ExcludeTrailingBackslash(setup_->Folder()), Exe(), o);
  }
  static void TearDownTestSuite() {
    delete setup_;
    setup_ = nullptr;
  }
  void TearDown() override {
    ForgetRegistration(kTitle, kProductCode);
    test::DeleteKeyTree(HKEY_CURRENT_USER, kScriptKey, KEY_WOW64_32KEY);
  }

  static std::string Exe() { return setup_->Scratch() + "single.exe"; }
  static std::string Temp() { return setup_->Temp(); }
  static test::RunOptions Options() {
    test::RunOptions o;
    o.env = {{"TMP", Temp()}, {"TEMP", Temp()}};
    return o;
  }
  static test::RunResult Run(const std::string& exe, const std::string& args) {
    return test::RunProgram("\"" + exe + "\" " + args, Options());
  }
  // The extractor's folders left in the temporary folder.
  static std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((Temp() + "vornik-*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (FindNextFileA(find, &found));
    FindClose(find);
    return names;
  }
  // A copy of the single file with its archive changed.
  static std::string Damaged(const std::string& name, bool truncate) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(Exe(), bytes));
    const size_t start = size_t(PeImageEnd(bytes).value_or(0));
    if (truncate)
      bytes.resize(start + (bytes.size() - start) * 2 / 3);
    else
      bytes[start + (bytes.size() - start) / 2] ^= 0x10;
    const std::string path = setup_->Scratch() + name;
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }

  static test::TestSetup* setup_;
};
test::TestSetup* SingleFileSetup::setup_ = nullptr;

TEST_F(SingleFileSetup, InstallsAndUninstallsAsTheFolderDoes) {
  const std::string app = Temp() + "app", cache = Temp() + "cache";
  ASSERT_EQ(Run(Exe(), "/s \"OVERRIDECACHE=" + cache + "\"").exitCode, 0u);
  EXPECT_EQ(Read(app + "\\a.txt"), "first file");
  EXPECT_EQ(Read(app + "\\sub\\b.dll"), std::string(300000, 'b'));
  // the engine was told where the single file is (/m=, lower-cased as every option value)
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kScriptKey, "File"), "single.exe");
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
  // the engine cache holds the setup program byte for byte (a signature stays with it)
  EXPECT_TRUE(Read(cache + "\\" + kRevisionCode + "\\setup.exe") == Read(setup_->Exe()));

  ASSERT_EQ(Run(Exe(), "/s \"OVERRIDECACHE=" + cache + "\" MODE=uninstall").exitCode, 0u);
  EXPECT_FALSE(Exists(app));
  EXPECT_EQ(RegString(HKEY_CURRENT_USER, kScriptKey, "File"), "<no key>");
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

// The extractor's folder is gone after the install, so the engine cache names the single
// file as the installation source: a later run of the cached engine that needs the files
// unpacks them from it (and leaves nothing behind); with the single file gone, the run says
// that the sources are missing.
TEST_F(SingleFileSetup, CachedEngineTakesItsSourcesFromTheSingleFile) {
  const std::string app = Temp() + "app", cache = Temp() + "cache-sources";
  const std::string overrideCache = " \"OVERRIDECACHE=" + cache + "\"";
  ASSERT_EQ(Run(Exe(), "/s" + overrideCache).exitCode, 0u);
  const std::string cached = cache + "\\" + kRevisionCode + "\\setup.exe";
  ASSERT_TRUE(Exists(cached));

  ASSERT_TRUE(DeleteFileA((app + "\\a.txt").c_str()));
  EXPECT_EQ(Run(cached, "/s" + overrideCache).exitCode, 0u);
  EXPECT_EQ(Read(app + "\\a.txt"), "first file") << "copied again from the single file's archive";
  EXPECT_EQ(Leftovers(), std::vector<std::string>());

  const std::string moved = setup_->Scratch() + "moved.exe";
  ASSERT_TRUE(MoveFileA(Exe().c_str(), moved.c_str()));
  ASSERT_TRUE(DeleteFileA((app + "\\a.txt").c_str()));
  const test::RunResult r = Run(cached, "/s" + overrideCache);
  ASSERT_TRUE(MoveFileA(moved.c_str(), Exe().c_str()));
  EXPECT_NE(r.exitCode, 0u) << "no sources: the run fails and says so";
  EXPECT_FALSE(Exists(app + "\\a.txt"));

  EXPECT_EQ(Run(cached, "/s MODE=uninstall" + overrideCache).exitCode, 0u);
  EXPECT_FALSE(Exists(app));
}

TEST_F(SingleFileSetup, TheSetupsExitCodePassesThrough) {
  for (DWORD code : {0u, 1602u, 1603u, 3010u}) {
    EXPECT_EQ(Run(Exe(), "/s MODE=none CODE=" + std::to_string(code)).exitCode, code);
    EXPECT_EQ(Leftovers(), std::vector<std::string>()) << code;
  }
}

TEST_F(SingleFileSetup, ADamagedFileEndsWith1603AndLeavesNothing) {
  for (bool truncate : {true, false}) {
    const std::string exe = Damaged(truncate ? "truncated.exe" : "flipped.exe", truncate);
    // silent: no message waits for an answer
    const test::RunResult run = Run(exe, "/s");
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 1603u) << exe;
    EXPECT_EQ(Leftovers(), std::vector<std::string>()) << exe;
    EXPECT_FALSE(Exists(Temp() + "app"));
    // with windows: a message that says so
    test::AnsweredBox box = test::AnswerMessageBox(test::StartProgram("\"" + exe + "\"", Options()));
    EXPECT_NE(box.text.find("damaged"), std::string::npos) << box.text;
    EXPECT_EQ(box.exitCode, 1603u);
    EXPECT_EQ(Leftovers(), std::vector<std::string>()) << exe;
  }
}

TEST_F(SingleFileSetup, AKilledRunsFolderGoesAtTheNextStartAHeldOneStays) {
  // a folder whose lock nobody holds (its run was killed) and one that a run holds
  for (const char* name : {"vornik-killed", "vornik-running"}) {
    ASSERT_TRUE(CreateDirectoryA((Temp() + name).c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(Temp() + name + "\\vornik.lock", ""));
    ASSERT_TRUE(WriteFileBytes(Temp() + name + "\\setup.exe", "left over"));
  }
  HANDLE held = CreateFileA((Temp() + "vornik-running\\vornik.lock").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run(Exe(), "/s MODE=none").exitCode, 0u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>{"vornik-running"});
  CloseHandle(held);
  EXPECT_EQ(Run(Exe(), "/s MODE=none").exitCode, 0u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

TEST_F(SingleFileSetup, AKilledRunLeavesAFolderThatTheNextRunRemoves) {
  // the extractor killed while its setup runs (and waits): once the setup has begun its trace
  const std::string trace = setup_->Scratch() + "killed.log";
  DeleteFileA(trace.c_str());
  HANDLE process = test::StartProgram("\"" + Exe() + "\" /s MODE=wait \"/l=" + trace + "\"", Options());
  ASSERT_NE(process, nullptr);
  for (int i = 0; i < 600 && !Exists(trace); ++i) Sleep(50);
  TerminateProcess(process, 9);
  WaitForSingleObject(process, 10000);
  CloseHandle(process);
  EXPECT_EQ(Leftovers().size(), 1u);
  // the setup it started ends on its own after its wait
  for (int i = 0; i < 600; ++i) {
    const TextList lines = test::ReadUtf16Lines(trace);
    if (!lines.empty() && lines.back() == "</Vornik>") break;
    Sleep(100);
  }
  Sleep(500);
  EXPECT_EQ(Run(Exe(), "/s MODE=none").exitCode, 0u);
  EXPECT_EQ(Leftovers(), std::vector<std::string>());
}

}  // namespace
}  // namespace vornik
