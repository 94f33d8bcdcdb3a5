#include "builder/packer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "formats/ansi.h"
#include "formats/pe_image.h"
#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/streams.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// A minimal image with one section: what the packer needs of an engine.
std::string FakeEngine() {
  std::string b(0x600, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'M', b[1] = 'Z';
  put32(0x3C, 0x80);
  put32(0x80, 0x00004550);
  b[0x86] = 1;                          // one section
  b[0x94] = char(0xE0);                 // optional header size
  put32(0x80 + 24 + 0xE0 + 16, 0x200);  // raw size
  put32(0x80 + 24 + 0xE0 + 20, 0x400);  // raw pointer
  return b;
}

class Packer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::path(::testing::TempDir()) / ("packer-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "support" / "dialogs");
    fs::create_directories(root_ / "data" / "sub");
    WriteFileBytes((root_ / "engine.exe").string(), FakeEngine());
    WriteFileBytes((root_ / "zel.lib").string(), FakeEngine());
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
  EXPECT_EQ(written, (std::vector<std::string>{"setup.exe", "setup.res", "zel.lib", "data/sub/file.bin"}));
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
  EXPECT_EQ(names, (std::vector<std::string>{"dialogs", "dialogs/Welcome.dfm", "vornik.png"}));
}

TEST_F(Packer, AFailureLeavesThePreviousSetupAlone) {
  Payload p;
  PackSetup(p, options_);
  options_.supportFolder = (root_ / "no such folder").string();
  EXPECT_THROW(PackSetup(p, options_), std::runtime_error);
  EXPECT_TRUE(fs::exists(root_ / "out" / "setup.exe"));
  EXPECT_FALSE(fs::exists(root_ / "out.zelbuild-tmp"));
  options_.enginePath = (root_ / "support" / "vornik.png").string();  // not an image
  EXPECT_THROW(PackSetup(p, options_), std::runtime_error);
}

}  // namespace
}  // namespace vornik
