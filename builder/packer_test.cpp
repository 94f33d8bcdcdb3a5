/*
 * Tests PackSetup and CheckSetupTarget against a scratch tree that the fixture rebuilds for each
 * test: an engine and an archive library that are both the fake engine image, a support folder
 * with an image and a dialog, a data folder with one nested file, and an engine texts file. Each
 * test points options_ at this tree, runs PackSetup, and reads the output back: the payload after
 * the program's image, the 7-Zip support archive and the checksum record. Several tests change the
 * working directory so that relative output paths are resolved and reported as typed, and they
 * restore it straight after the call. Siblings confirms that packing leaves no staging or
 * set-aside folder beside the output.
 */
#include "builder/packer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "builder/fake_engine_test_support.h"
#include "formats/ansi.h"
#include "formats/pe_image.h"
#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

class Packer : public ::testing::Test {
 protected:
  // what the packer's folder holds: no staging or set-aside folder stays behind
  std::set<std::string> Siblings() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(root_)) names.insert(e.path().filename().string());
    return names;
  }
  // Returns the message of the std::runtime_error that PackSetup throws, or an empty string when
  // packing succeeds, so a test can compare exact error texts. Any other exception type passes
  // straight through.
  std::string Throws(const Payload& p) {
    try {
      PackSetup(p, options_);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return std::string();
  }
  void SetUp() override {
    // The process id in the folder name keeps concurrent runs of the test binary apart, and
    // remove_all clears anything a crashed earlier run left behind.
    root_ = fs::path(::testing::TempDir()) / ("packer-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "support" / "dialogs");
    fs::create_directories(root_ / "data" / "sub");
    // The engine and the library are the same fake image, and lib.substr(0x600) is exactly "texts"
    // below. So the image ends at 0x600, and whatever the packer appends to either file starts
    // there.
    WriteFileBytes((root_ / "engine.exe").string(), test::FakeEngineImage());
    WriteFileBytes((root_ / "zel.lib").string(), test::FakeEngineImage());
    WriteFileBytes((root_ / "support" / "vornik.png").string(), "png");
    WriteFileBytes((root_ / "support" / "dialogs" / "Welcome.dfm").string(), "object Welcome");
    WriteFileBytes((root_ / "data" / "sub" / "file.bin").string(), "data");
    WriteFileBytes((root_ / "texts.loc").string(), "texts");
    options_.outputFolder = (root_ / "out").string();
    options_.enginePath = (root_ / "engine.exe").string();
    options_.archiveLibraryPath = (root_ / "zel.lib").string();
    options_.supportFolder = (root_ / "support").string();
    options_.dataFolder = (root_ / "data").string();
    options_.engineTextsPath = (root_ / "texts.loc").string();
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
  PackOptions options_;
};

TEST_F(Packer, WritesARunnableSetupFolder) {
  Payload p;
  p.productTitle = "Packed";
  std::vector<std::string> written = PackSetup(p, options_);
  // The order is part of the contract: the program first, then the support archive, the library
  // and the data files, with the manifest last.
  EXPECT_EQ(written, (std::vector<std::string>{"setup.exe", "setup.res", "zel.lib", "data/sub/file.bin",
                                               "zelbuild-manifest.txt"}));
  std::string exe, lib;
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "setup.exe").string(), exe));
  EXPECT_EQ(ParsePayload(exe.substr(0x600)).productTitle, "Packed");  // the payload after the image
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "zel.lib").string(), lib));
  EXPECT_EQ(lib.substr(0x600), "texts");  // the engine texts after the library's image
  // the support archive holds the support folder
  sevenzip::FileInStream in((root_ / "out" / "setup.res").string());
  sevenzip::Reader reader(in);
  std::vector<std::string> names;
  for (const auto& e : reader.Entries()) names.push_back(Utf16ToUtf8(e.name));
  std::sort(names.begin(), names.end());
  // The archive also holds a directory entry for "dialogs" beside its file. The names are sorted
  // because entry order is not what is under test.
  EXPECT_EQ(names, (std::vector<std::string>{"dialogs", "dialogs/Welcome.dfm", "vornik.png"}));
}

TEST_F(Packer, AFailureLeavesThePreviousSetupAlone) {
  Payload p;
  PackSetup(p, options_);
  options_.supportFolder = (root_ / "no such folder").string();
  EXPECT_THROW(PackSetup(p, options_), std::runtime_error);
  EXPECT_TRUE(fs::exists(root_ / "out" / "setup.exe"));
  EXPECT_EQ(Siblings(), (std::set<std::string>{"data", "engine.exe", "out", "support", "texts.loc", "zel.lib"}));
  // A PNG given as the engine must also be refused, even after a failed build.
  options_.enginePath = (root_ / "support" / "vornik.png").string();  // not an image
  EXPECT_THROW(PackSetup(p, options_), std::runtime_error);
}

// The output folder is replaced only while it holds nothing but an earlier zelbuild output;
// anything else stops the build before a file is touched.
TEST_F(Packer, NeverDeletesWhatItDidNotWrite) {
  Payload p;
  fs::create_directories(root_ / "mine");
  WriteFileBytes((root_ / "mine" / "notes.txt").string(), "keep me");
  // The folder holds a file that zelbuild did not write and has no manifest, so the exact refusal
  // text is expected.
  options_.outputFolder = (root_ / "mine").string();
  EXPECT_EQ(Throws(p), "the output folder \"" + options_.outputFolder +
                           "\" is not empty and holds no setup that zelbuild wrote (no zelbuild-manifest.txt); "
                           "nothing was changed: name a new or empty folder");
  // With a trailing separator the path names the same folder, so it must still be refused.
  options_.outputFolder = (root_ / "mine").string() + "/";  // a trailing separator changes nothing
  EXPECT_NE(Throws(p), "");
  std::string kept;
  ASSERT_TRUE(ReadFileBytes((root_ / "mine" / "notes.txt").string(), kept));
  EXPECT_EQ(kept, "keep me");
  EXPECT_FALSE(fs::exists(root_ / "mine" / "setup.exe"));

  // an earlier output with a file added by hand is not replaced either
  options_.outputFolder = (root_ / "out").string();
  // A real output exists now, so the only thing that makes it foreign is the file added by hand
  // into its data folder.
  PackSetup(p, options_);
  WriteFileBytes((root_ / "out" / "data" / "added.txt").string(), "mine");
  // the file named as the author would write it, with this system's separators
  EXPECT_EQ(Throws(p), "the output folder \"" + options_.outputFolder + "\" holds \"" +
                           (fs::path(options_.outputFolder) / "data" / "added.txt").string() +
                           "\", which zelbuild did not write there; nothing was changed: move it away or name another "
                           "folder");
  EXPECT_TRUE(fs::exists(root_ / "out" / "data" / "added.txt"));
  EXPECT_EQ(Siblings(),
            (std::set<std::string>{"data", "engine.exe", "mine", "out", "support", "texts.loc", "zel.lib"}));
}

TEST_F(Packer, ReplacesAnEarlierOutputAsAWhole) {
  Payload p;
  p.productTitle = "First";
  // Each typed form resolves to root_/out from root_. The first build creates the folder and each
  // later one replaces it, so none may be refused as foreign.
  for (const char* typed : {"out", "out/", "out//", "./out/."}) {
    fs::path cwd = fs::current_path();
    fs::current_path(root_);
    options_.outputFolder = typed;
    std::string error = Throws(p);
    fs::current_path(cwd);
    EXPECT_EQ(error, "") << typed;
  }
  // the second build has no data folder: the earlier data goes with the earlier output
  options_.outputFolder = (root_ / "out").string() + "/";
  // With no data folder this time, the earlier data folder must disappear along with the rest of
  // the earlier output.
  options_.dataFolder.clear();
  p.productTitle = "Second";
  PackSetup(p, options_);
  EXPECT_FALSE(fs::exists(root_ / "out" / "data"));
  std::string exe;
  ASSERT_TRUE(ReadFileBytes((root_ / "out" / "setup.exe").string(), exe));
  EXPECT_EQ(ParsePayload(exe.substr(0x600)).productTitle, "Second");
  // an empty folder is taken as it is
  fs::create_directories(root_ / "empty");
  options_.outputFolder = (root_ / "empty").string();
  EXPECT_EQ(Throws(p), "");
  EXPECT_TRUE(fs::exists(root_ / "empty" / "setup.exe"));
  EXPECT_EQ(Siblings(),
            (std::set<std::string>{"data", "empty", "engine.exe", "out", "support", "texts.loc", "zel.lib"}));
}

TEST_F(Packer, RefusesFoldersThatHoldOrSurroundItsSources) {
  Payload p;
  fs::create_directories(root_ / "src");
  WriteFileBytes((root_ / "src" / "setup.zel").string(), "Comment: x\n");
  options_.sourceFiles = {(root_ / "src" / "setup.zel").string()};
  // Each case gives a working directory relative to root_, the output path as typed from there,
  // and the expected start of the message. For example, ".." from support is root_, which holds
  // the support folder, while "data/sub/" from root_ lies inside the data folder.
  struct Case {
    const char* cwd;  // relative to the test's folder
    std::string typed;
    std::string error;
  } cases[] = {
      {"src", ".", "the output folder \".\" holds the script"},
      {"src", "./", "the output folder \"./\" holds the script"},
      {"src/..", "src", "the output folder \"src\" holds the script"},
      {"support/dialogs", "..", "the output folder \"..\" holds the support folder"},
      {"support", "..", "the output folder \"..\" holds the support folder"},
      {".", "support/out", "the output folder \"support/out\" lies inside the support folder"},
      {".", "data/sub/", "the output folder \"data/sub/\" lies inside the data folder"},
      {".", "/", "the output folder \"/\" is the root of a file system"},
  };
  for (const auto& c : cases) {
    fs::path cwd = fs::current_path();
    fs::current_path(root_ / c.cwd);
    options_.outputFolder = c.typed;
    std::string error = Throws(p);
    fs::current_path(cwd);
    // Only the prefix is compared, and the message must quote the folder as typed, not as
    // resolved.
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.typed << " from " << c.cwd;
  }
  // nothing was written anywhere
  EXPECT_EQ(Siblings(), (std::set<std::string>{"data", "engine.exe", "src", "support", "texts.loc", "zel.lib"}));
  EXPECT_FALSE(fs::exists(root_ / "src" / "setup.exe"));
  EXPECT_FALSE(fs::exists(root_ / "support" / "setup.exe"));
  // a file where the folder should be
  options_.outputFolder = (root_ / "texts.loc").string();
  // Once engineTextsPath is cleared, texts.loc is no longer an input, so the expected refusal is
  // only for a file standing where the folder should be.
  options_.engineTextsPath.clear();
  EXPECT_EQ(Throws(p), "the output folder \"" + options_.outputFolder + "\" exists and is not a folder");
}

// The inputs are checked one at a time, each fault in turn: texts without a library, then a
// library that is not a Windows library image, then a missing support folder. The output folder is
// never created.
TEST_F(Packer, ChecksItsInputsBeforeWritingAnything) {
  Payload p;
  options_.archiveLibraryPath.clear();
  EXPECT_EQ(Throws(p), "engine texts need the archive library they are appended to");
  options_.engineTextsPath.clear();
  options_.archiveLibraryPath = (root_ / "texts.loc").string();
  EXPECT_EQ(Throws(p), "the archive library \"" + options_.archiveLibraryPath +
                           "\" is not a Windows library image: the setup could not unpack its support archive");
  options_.archiveLibraryPath = (root_ / "zel.lib").string();
  options_.supportFolder = (root_ / "missing").string();
  EXPECT_EQ(Throws(p), "the support folder \"" + options_.supportFolder + "\" does not exist");
  EXPECT_FALSE(fs::exists(root_ / "out"));
  EXPECT_EQ(Siblings(), (std::set<std::string>{"data", "engine.exe", "support", "texts.loc", "zel.lib"}));
}

// The program's payload names every file beside it with its checksum, and is sealed: what
// the engine checks before it uses a file.
TEST_F(Packer, TheProgramCarriesTheRecordOfEverythingBesideIt) {
  WriteFileBytes((root_ / "product.msi").string(), "package");
  WriteFileBytes((root_ / "fix.msp").string(), "patch");
  options_.packageFile = (root_ / "product.msi").string();
  options_.patchFile = (root_ / "fix.msp").string();
  options_.baseName = "acme";
  WriteFileBytes((root_ / "block.bin").string(), "in a block");
  // One block named "core" with one file. Its second string is the path the file gets below the
  // data folder, written with backslashes.
  WebMediaBlock block{"core", {{(root_ / "block.bin").string(), "core\\app\\block.bin"}}};
  options_.webBlocks = {block};
  Payload p;
  p.productTitle = "Recorded";
  std::vector<std::string> written = PackSetup(p, options_);
  EXPECT_EQ(written.front(), "acme.exe");
  const fs::path out = root_ / "out";
  std::string exe;
  ASSERT_TRUE(ReadFileBytes((out / "acme.exe").string(), exe));
  const std::string payload = exe.substr(0x600);
  // The payload must carry a sound seal, the check the engine makes before it trusts the record.
  EXPECT_EQ(CheckPayloadSeal(payload), PayloadSeal::kSound);
  const Payload read = ParsePayload(payload);
  EXPECT_EQ(read.productTitle, "Recorded");
  // Formats the CRC-32 of a file's bytes the way the record stores it.
  auto crc = [&](const fs::path& file) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(file.string(), bytes)) << file;
    return Crc32Checksum(sevenzip::Crc32(bytes.data(), bytes.size()));
  };
  std::string archive;
  ASSERT_TRUE(ReadFileBytes((out / "web" / "core.7zip").string(), archive));
  sevenzip::Sha256 sha;
  sha.Update(archive.data(), archive.size());
  // Record entries use backslashes and cover everything except the program itself. The package
  // shows up twice, as .msi and as data\acme.msi, with the same checksum. The web archive is
  // recorded by SHA-256. The block's file is not in the folder, so its CRC is taken from its
  // source, under the path it gets in the data folder.
  EXPECT_EQ(read.checksums.Lines(),
            (TextList{".res", crc(out / "acme.res"), ".msi", crc(out / "acme.msi"), ".msp", crc(out / "acme.msp"),
                      "zel.lib", crc(out / "zel.lib"), "data\\acme.msi", crc(out / "acme.msi"), "data\\sub\\file.bin",
                      crc(out / "data" / "sub" / "file.bin"), "web\\core.7zip", Sha256Checksum(sha.Final()),
                      "data\\core\\app\\block.bin", crc(root_ / "block.bin")}));
  std::string msi;
  ASSERT_TRUE(ReadFileBytes((out / "acme.msi").string(), msi));
  EXPECT_EQ(msi, "package");
  // A missing package is reported by name after a successful build has already filled the output.
  options_.packageFile = (root_ / "missing.msi").string();
  EXPECT_EQ(Throws(p), "the package \"" + options_.packageFile + "\" does not exist");
}

}  // namespace
}  // namespace vornik
