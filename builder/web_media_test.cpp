#include "builder/web_media.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "builder/compiler.h"
#include "engine/script/compiled_script.h"
#include "formats/file_table.h"
#include "formats/media_password.h"
#include "formats/sevenzip/reader.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

class WebMediaBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent runs apart, and remove_all clears whatever an earlier run
    // left behind.
    root_ = fs::path(::testing::TempDir()) / ("web-media-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "app" / "bin");
    WriteFileBytes((root_ / "app" / "a.txt").string(), "alpha");
    WriteFileBytes((root_ / "app" / "bin" / "b.dll").string(), std::string(5000, 'b'));
    WriteFileBytes((root_ / "extra.txt").string(), "extra");
  }
  void TearDown() override { fs::remove_all(root_); }
  CompileResult Compile(const std::string& body) {
    WriteFileBytes((root_ / "main.zel").string(),
                   "@product-code {0C0FFEE0-0000-4000-8000-0000000000F1}\n"
                   "@revision-code {0C0FFEE0-0000-4000-8000-0000000000F2}\n@title Web\n" +
                       body);
    // Compiling from disk lets "Install Files" find its sources beside main.zel.
    return CompileScriptFile((root_ / "main.zel").string(), ReadFileBytes);
  }
  fs::path root_;
};

TEST_F(WebMediaBuild, StatementsGetTheirBlocksAndTheFilesMoveIntoThem) {
  // Statements 0 to 4 are block core, the recursive app (two files), block extras, a statement
  // with no files, and then extra.txt. The empty "" between the URLs stays as an empty line in
  // parameter 2.
  CompileResult r = Compile(
      "Web Media Block: core http://a.example/core.7zip \"\" http://b.example/core.7zip\n"
      "Install Files: app to $TARGETDIR$ recursive\n"
      "Web Media Block: extras http://a.example/extras.7zip\n"
      "Set Variable: X 1\n"
      "Install Files: extra.txt to $TARGETDIR$\n");
  std::vector<WebMediaBlock> blocks = AssignWebMediaBlocks(r.payload, r.dataFiles, "s3cret");
  const Payload& p = r.payload;
  EXPECT_EQ(p.mediaMode, 2);
  EXPECT_TRUE(r.dataFiles.empty()) << "nothing is left for the data folder";
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].name, "core");
  ASSERT_EQ(blocks[0].files.size(), 2u);
  EXPECT_EQ(blocks[0].files[0].dataPath.compare(0, 5, "core\\"), 0) << blocks[0].files[0].dataPath;
  ASSERT_EQ(blocks[1].files.size(), 1u);
  // the media locations name the blocks; the URLs are one a line
  CompiledScript script(p);
  // Only "Install Files" statements get a media location, so statement 3 has none.
  EXPECT_EQ(script.Statement(1).mediaLocation, "core\\");
  EXPECT_EQ(script.Statement(3).mediaLocation, "");
  EXPECT_EQ(script.Statement(4).mediaLocation, "extras\\");
  EXPECT_EQ(script.GetParameter(0, 2), "http://a.example/core.7zip$NEWLINE$$NEWLINE$http://b.example/core.7zip");
  // the file table reads the files below their blocks' folders
  for (const FileTablePair& f : FileTableGroup(p.payloadFiles, CommandHeaderOf(p.commandHeaders, 1)))
    EXPECT_EQ(f.source.compare(0, 5, "core\\"), 0) << f.source;
  // each block's password, scrambled as the engine reads it
  ASSERT_EQ(p.webMedia.size(), 4u);
  EXPECT_EQ(p.webMedia[2], "extras");
  EXPECT_EQ(DescrambleMediaPassword(p.webMedia[3]), "s3cret");

  // the archives hold the files below the block's folder, encrypted
  const std::string out = (root_ / "web").string();
  EXPECT_EQ(WriteWebMediaArchives(blocks, out, "s3cret"), (std::vector<std::string>{"core.7zip", "extras.7zip"}));
  sevenzip::FileInStream in(out + "/core.7zip");
  sevenzip::ReaderOptions options;
  // The reader asks for the password through a callback that returns UTF-16, and CheckPassword
  // must succeed before the entries are listed.
  options.password = [] { return std::optional<std::u16string>(u"s3cret"); };
  sevenzip::Reader reader(in, options);
  reader.CheckPassword();
  std::vector<std::string> names;
  for (const sevenzip::Entry& e : reader.Entries()) names.push_back(sevenzip::EntryNameUtf8(e));
  // Archive names come back with '/', while data paths use '\', so the first data path is
  // converted before the comparison.
  std::string first = blocks[0].files[0].dataPath;
  std::replace(first.begin(), first.end(), '\\', '/');
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], first);
}

TEST_F(WebMediaBuild, RefusesWhatTheEngineCouldNotFetch) {
  CompileResult r = Compile("Install Files: app to $TARGETDIR$ recursive\nWeb Media Block: core http://x/\n");
  try {
    AssignWebMediaBlocks(r.payload, r.dataFiles, "");
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "main.zel:4: \"Install Files\" in a web-media setup needs a \"Web Media Block\" before it");
  }
  // a password of 25 zeros lands on NUL whatever the letter case
  CompileResult p = Compile("Web Media Block: core http://x/\nInstall Files: app to $TARGETDIR$ recursive\n");
  EXPECT_THROW(AssignWebMediaBlocks(p.payload, p.dataFiles, std::string(25, '0')), std::runtime_error);
  CompileResult q = Compile("Web Media Block: core http://x/\nInstall Files: app to $TARGETDIR$ recursive\n");
  // A password made of non-ASCII characters must be refused as well.
  EXPECT_THROW(AssignWebMediaBlocks(q.payload, q.dataFiles, "\xE2\x82\xAC\xE4\xB8\x80"), std::runtime_error);
}

}  // namespace
}  // namespace vornik
