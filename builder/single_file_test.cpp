// The single file as zelbuild writes it, read back on Linux: the extractor's image with its
// time stamp and execution level, then the archive of the setup folder in a fixed order with
// the build's time; the same bytes whatever the folder, the file times and the threads.
#include "builder/single_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "builder/fake_engine_test_support.h"
#include "builder/program_image.h"
#include "builder/signing.h"
#include "formats/pe_image.h"
#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"
#include "formats/sevenzip/writer.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// The run of blanks after the level gives room to write a longer level in place without changing
// the image's size.
const char kManifest[] = "<requestedExecutionLevel level=\"highestAvailable\"     uiAccess=\"false\"/>";

// A stand-in extractor: the fake image with a manifest's level inside its section.
std::string FakeExtractor() {
  std::string image = test::FakeEngineImage();
  // The manifest text overwrites the fake image's bytes at 0x400 and keeps its length.
  image.replace(0x400, sizeof kManifest - 1, kManifest);
  return image;
}

class SingleFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the process id so that test processes running at the same time do
    // not share it. Anything left from an earlier run is removed first.
    root_ = fs::temp_directory_path() / ("single-file-test-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ASSERT_TRUE(WriteFileBytes((root_ / "zelextract.exe").string(), FakeExtractor()));
  }
  void TearDown() override { fs::remove_all(root_); }

  // A setup folder: the program, its archive, data files in sub-folders, zelbuild's record.
  std::string Folder(const std::string& name, fs::file_time_type time) {
    const fs::path f = root_ / name;
    const std::pair<const char*, std::string> files[] = {
        {"setup.exe", std::string(5000, 'e')},        {"setup.res", "res"}, {"zel.lib", std::string(3000, 'l')},
        {"data/b/two.txt", std::string(200000, 'x')}, {"data/a.txt", "a"},  {"zelbuild-manifest.txt", "setup.exe\n"}};
    for (const auto& [path, bytes] : files) {
      fs::create_directories((f / path).parent_path());
      EXPECT_TRUE(WriteFileBytes((f / path).string(), bytes));
      fs::last_write_time(f / path, time);
    }
    return f.string();
  }
  SingleFileOptions Options(unsigned threads) const {
    SingleFileOptions o;
    o.extractorPath = (root_ / "zelextract.exe").string();
    // The folder holds over 200000 bytes, so 65536-byte blocks split it into several units of
    // work, and the thread count then has something to divide.
    o.blockSize = 1u << 16;  // several blocks
    o.threads = threads;
    o.buildTime = 1700000000;
    o.executionLevel = "requireAdministrator";
    return o;
  }
  fs::path root_;
};

TEST_F(SingleFile, HoldsTheFolderAfterTheExtractorInAFixedOrderWithTheBuildTime) {
  const std::string out = (root_ / "one.exe").string();
  WriteSingleFile(Folder("setup", fs::file_time_type::clock::now()), out, Options(2));
  std::string bytes;
  ASSERT_TRUE(ReadFileBytes(out, bytes));
  // The archive begins where the Windows image ends; for this fake extractor that is 0x600.
  const size_t start = size_t(PeImageEnd(bytes).value());
  ASSERT_EQ(start, 0x600u);
  EXPECT_EQ(ExecutionLevelOf(bytes).value(), "requireAdministrator");
  EXPECT_EQ(bytes.substr(PeTimeStampOffset(bytes), 4), std::string("\x00\xf1\x53\x65", 4));  // 1700000000

  sevenzip::MemoryInStream in(std::string_view(bytes).substr(start));
  sevenzip::Reader reader(in);
  std::vector<std::string> names;
  for (const sevenzip::Entry& e : reader.Entries()) {
    names.push_back(sevenzip::EntryNameUtf8(e) + (e.isDirectory ? "/" : ""));
    // Every entry carries the build time, whatever its file's own write time was.
    EXPECT_EQ(e.modified.value, sevenzip::FileTimeFromUnixSeconds(1700000000)) << names.back();
  }
  // The order is sorted before comparing, so only the set of names is checked here;
  // SingleFileEntries is checked for its fixed order below.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data/", "data/a.txt", "data/b/", "data/b/two.txt", "setup.exe",
                                             "setup.res", "zel.lib"}));
  // zelbuild-manifest.txt, which Folder writes, appears in neither list.
  EXPECT_EQ(SingleFileEntries((root_ / "setup").string()),
            (std::vector<std::string>{"data/", "data/a.txt", "data/b/", "data/b/two.txt", "setup.exe", "setup.res",
                                      "zel.lib"}));
  // nothing of the work stays beside the output
  for (const auto& e : fs::directory_iterator(root_))
    EXPECT_EQ(e.path().filename().string().find("zelbuild-"), std::string::npos) << e.path();
}

TEST_F(SingleFile, SameBytesFromAnotherFolderOtherFileTimesAndThreads) {
  const auto now = fs::file_time_type::clock::now();
  const std::string a = (root_ / "a.exe").string(), b = (root_ / "b.exe").string();
  WriteSingleFile(Folder("first/setup", now), a, Options(1));
  // The folder path, the file times (50 hours apart) and the thread count (1 against 2) all differ
  // from the first build, yet the bytes must match.
  WriteSingleFile(Folder("second/elsewhere", now - std::chrono::hours(50)), b, Options(2));
  std::string x, y;
  ASSERT_TRUE(ReadFileBytes(a, x));
  ASSERT_TRUE(ReadFileBytes(b, y));
  EXPECT_TRUE(x == y);
  // The temporary folder's absolute path must not leak into the output.
  EXPECT_EQ(x.find(root_.string()), std::string::npos);
}

TEST_F(SingleFile, RefusesAFolderWithoutItsProgramAndLeavesNothing) {
  const std::string folder = Folder("setup", fs::file_time_type::clock::now());
  fs::remove(fs::path(folder) / "setup.exe");
  const std::string out = (root_ / "none.exe").string();
  // The missing setup.exe is found before any temporary file is made. The check below shows that
  // no output was written.
  EXPECT_THROW(WriteSingleFile(folder, out, Options(2)), std::runtime_error);
  EXPECT_FALSE(fs::exists(out));
}

TEST(ProgramImage, ExecutionLevelIsRewrittenInPlace) {
  for (const char* level : kExecutionLevels) {
    std::string image = FakeExtractor();
    SetExecutionLevel(image, level);
    // The size is unchanged because blanks fill whatever length the new level does not use.
    EXPECT_EQ(image.size(), FakeExtractor().size());
    EXPECT_EQ(ExecutionLevelOf(image).value(), level);
    // blanks take up the difference, and one at least keeps the attributes apart
    const size_t at = image.find(std::string("level=\"") + level + "\" ");
    ASSERT_NE(at, std::string::npos) << image.substr(0x400, 80);
    // The skip starts at at + 9 + strlen(level): 7 characters for level=", then the level, then 1
    // for the closing quote and 1 for the blank that must follow. From there, only blanks may come
    // before uiAccess. For asInvoker, the skip begins 18 characters after the match.
    EXPECT_EQ(image.find_first_not_of(' ', at + 9 + std::strlen(level)), image.find("uiAccess=\"false\"/>"));
  }
  std::string none = test::FakeEngineImage();
  // An image with no manifest has no level to read, and SetExecutionLevel refuses it.
  EXPECT_FALSE(ExecutionLevelOf(none));
  EXPECT_THROW(SetExecutionLevel(none, "asInvoker"), std::runtime_error);
  EXPECT_TRUE(IsExecutionLevel("asInvoker"));
  // Level names are matched with their exact letter case.
  EXPECT_FALSE(IsExecutionLevel("AsInvoker"));
}

TEST(ProgramImage, BuildTimeComesFromSourceDateEpoch) {
  // A null or empty value falls back to the default; anything that is not a number throws.
  EXPECT_EQ(BuildTime(nullptr), kDefaultBuildTime);
  EXPECT_EQ(BuildTime(""), kDefaultBuildTime);
  EXPECT_EQ(BuildTime("1700000000"), 1700000000);
  EXPECT_THROW(BuildTime("yesterday"), std::invalid_argument);
}

TEST(Signing, TheCommandNamesTheFile) {
  // Every occurrence is replaced, including the ones inside longer words such as {file}.s.
  EXPECT_EQ(SigningCommandFor("sign -in {file} -out {file}.s && mv {file}.s {file}", "/o/s.exe"),
            "sign -in /o/s.exe -out /o/s.exe.s && mv /o/s.exe.s /o/s.exe");
  // A command that never names {file} is rejected.
  EXPECT_THROW(SigningCommandFor("sign it", "x"), std::invalid_argument);
}

}  // namespace
}  // namespace vornik
