// The engine's wrappers of zel.lib under Wine, with the library of this build tree.
#include "engine/media/archive_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/media/support_archive.h"
#include "engine/script/engine_state.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using test::BuildFile;
using test::ScratchFolder;

// Paths of the archives and source files kept in the sevenzip test data of the build tree.
std::string Data(const std::string& name) { return BuildFile("formats/sevenzip/testdata/" + name); }

class ArchiveLibrary : public ::testing::Test {
 protected:
  // Each test gets its own scratch folder and points EngineFolder at the build's archive folder,
  // so Library() loads that zel.lib and reloads it when a test changes the folder.
  ArchiveLibrary() : dir_("media") { Engine().EngineFolder = BuildFile("archive/"); }
  ScratchFolder dir_;
};

// Reads a whole file; the read's result is ignored, so comparisons go by content only.
std::string Content(const std::string& path) {
  std::string s;
  ReadFileBytes(path, s);
  return s;
}

TEST_F(ArchiveLibrary, ListsNamesInArchiveOrder) {
  // Both outputs start stale to check that a successful listing replaces them.
  TextList names = {"stale"};
  std::string error = "stale";
  ASSERT_TRUE(ListArchive(Data("stored.7z"), "", names, error));
  EXPECT_EQ(names, (TextList{"harmless.txt", "sub\\second.txt"}));
  EXPECT_EQ(error, "");
  // This archive needs the password even to list its entries; the failure cases below show that
  // listing it without one fails.
  ASSERT_TRUE(ListArchive(Data("aeshdr.7z"), "Secret123", names, error));
  EXPECT_EQ(names.size(), 17u);
}

TEST_F(ArchiveLibrary, ListingFailuresGiveTheirTexts) {
  // Each case pairs a listing failure with the text it must give: a wrong password, a missing
  // password, a file that is not an archive, a missing file, a wildcard path and an empty path.
  const struct {
    std::string archive, password, text;
  } cases[] = {
      {Data("aes.7z"), "wrong", "The archive cannot be opened: unsupported archive or incorrect password"},
      {Data("aeshdr.7z"), "", "The archive cannot be opened: unsupported archive or incorrect password"},
      {Data("src\\readme.txt"), "", "The archive cannot be opened: unsupported archive or incorrect password"},
      {dir_ / "missing.7z", "", "The archive file was not found"},
      {dir_ / "*.7z", "", "Illegal path used in a wildcard expression"},
      {"", "", "General failure opening archive"},  // a call the library refuses (1009)
  };
  for (const auto& c : cases) {
    TextList names = {"stale"};
    std::string error;
    EXPECT_FALSE(ListArchive(c.archive, c.password, names, error)) << c.archive;
    EXPECT_EQ(error, c.text) << c.archive;
    // Failures must also leave no names, even though names began non-empty.
    EXPECT_TRUE(names.empty());
  }
}

TEST_F(ArchiveLibrary, AMissingLibraryIsAFailureWithItsMessage) {
  // The scratch folder holds no zel.lib, so Library() throws and both functions report failure;
  // the listing's text names the library.
  Engine().EngineFolder = dir_.path();
  TextList names;
  std::string error;
  EXPECT_FALSE(ListArchive(Data("stored.7z"), "", names, error));
  EXPECT_NE(error.find("zel.lib"), std::string::npos);
  EXPECT_FALSE(ExtractArchiveFiles(Data("stored.7z"), "", dir_ / "out", {}, nullptr, true, true, error));
}

// A null name list makes the extraction list the archive first; the empty directory entry must
// come out as a folder too.
TEST_F(ArchiveLibrary, ExtractsEverythingWithoutNames) {
  std::string error;
  ASSERT_TRUE(ExtractArchiveFiles(Data("aesbcj2.7z"), "Secret123", dir_ / "out", {}, nullptr, true, true, error))
      << error;
  EXPECT_EQ(Content(dir_ / "out\\data\\big.txt"), Content(Data("src\\data\\big.txt")));
  EXPECT_EQ(Content(dir_ / "out\\bin\\prog.exe"), Content(Data("src\\bin\\prog.exe")));
  EXPECT_NE(GetFileAttributesA((dir_ / "out\\emptydir").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ArchiveLibrary, ExtractionFailuresGiveTheLibraryCode) {
  std::string error;
  // a wrong password fails already in the listing, with its text
  EXPECT_FALSE(ExtractArchiveFiles(Data("aes.7z"), "wrong", dir_ / "out", {}, nullptr, true, true, error));
  EXPECT_EQ(error, "The archive cannot be opened: unsupported archive or incorrect password");
  // A name the archive lacks passes the listing step and fails inside the library, so the error
  // takes the code form.
  TextList names = {"no-such-entry"};
  EXPECT_FALSE(ExtractArchiveFiles(Data("stored.7z"), "", dir_ / "out", {}, &names, true, true, error));
  EXPECT_EQ(error, "#1010");
  // This archive fails with its code and must leave nothing behind, not even the target folder.
  EXPECT_FALSE(ExtractArchiveFiles(Data("hostile-parent.7z"), "", dir_ / "out", {}, nullptr, true, true, error));
  EXPECT_EQ(error, "#1007");
  EXPECT_EQ(GetFileAttributesA((dir_ / "out").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ArchiveLibrary, OverwriteAnswerAndModeFlag) {
  std::string error;
  TextList names = {"readonly.txt"};
  std::string target = dir_ / "out";
  // With modeFlag false the file is written without its archived read-only attribute, which is why
  // it can be changed below.
  ASSERT_TRUE(ExtractArchiveFiles(Data("lzma2.7z"), "", target, {}, &names, true, false, error));
  EXPECT_FALSE(GetFileAttributesA((target + "\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteFileBytes(target + "\\readonly.txt", "changed"));
  // With overwrite false, the changed file is kept as it is.
  ASSERT_TRUE(ExtractArchiveFiles(Data("lzma2.7z"), "", target, {}, &names, false, true, error));
  EXPECT_EQ(Content(target + "\\readonly.txt"), "changed");
  // With overwrite and modeFlag both true, the archived text and the read-only attribute come
  // back.
  ASSERT_TRUE(ExtractArchiveFiles(Data("lzma2.7z"), "", target, {}, &names, true, true, error));
  EXPECT_EQ(Content(target + "\\readonly.txt"), "do not change\n");
  EXPECT_TRUE(GetFileAttributesA((target + "\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

TEST_F(ArchiveLibrary, AWorkerThreadExtractsWithProgressAndCancels) {
  std::atomic<int> calls{0};
  std::atomic<bool> ok{false};
  uint64_t lastDone = 0, lastTotal = 0;
  std::string error;
  // Runs on another thread, as the engine's workers do; the progress function checks that done
  // never decreases.
  std::thread worker([&] {
    ExtractProgress progress = [&](const std::string& name, uint64_t done, uint64_t total) {
      ++calls;
      EXPECT_FALSE(name.empty());
      EXPECT_GE(done, lastDone);
      lastDone = done;
      lastTotal = total;
      return true;
    };
    ok = ExtractArchiveFiles(Data("lzma2.7z"), "", dir_ / "out", progress, nullptr, true, true, error);
  });
  worker.join();
  EXPECT_TRUE(ok) << error;
  EXPECT_GT(calls, 9);
  // The final report must cover the whole extraction.
  EXPECT_EQ(lastDone, lastTotal);

  std::thread cancelling([&] {
    // Answers false as soon as data\big.txt is reported, which stops the extraction; the library
    // then reports #1006.
    ExtractProgress stop = [](const std::string& name, uint64_t, uint64_t) { return name != "data\\big.txt"; };
    ok = ExtractArchiveFiles(Data("lzma2.7z"), "", dir_ / "cancelled", stop, nullptr, true, true, error);
  });
  cancelling.join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "#1006");
}

TEST_F(ArchiveLibrary, SupportArchiveAtStartUp) {
  EXPECT_TRUE(ExtractSupportArchive(Data("small.7z"), dir_ / "support\\"));
  EXPECT_EQ(Content(dir_ / "support\\readme.txt"), Content(Data("src\\readme.txt")));
  std::string whole = Content(Data("small.7z"));
  // Alters one byte inside the archive, so the support archive extraction must fail on it.
  whole[5000] = char(whole[5000] ^ 0x55);
  ASSERT_TRUE(WriteFileBytes(dir_ / "damaged.7z", whole));
  EXPECT_FALSE(ExtractSupportArchive(dir_ / "damaged.7z", dir_ / "support2\\"));
  // An archive that needs a password fails here too.
  EXPECT_FALSE(ExtractSupportArchive(Data("aes.7z"), dir_ / "support3\\"));
}

}  // namespace
}  // namespace vornik
