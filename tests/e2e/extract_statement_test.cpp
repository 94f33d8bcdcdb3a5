// "Extract 7Zip Archive" in a built setup: archives made by 7zz are unpacked through zel.lib
// by the statement's worker thread.
#include <gtest/gtest.h>

#include "engine/media/extract_statement.h"
#include "formats/text_lines.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

// Resolves a name under the build's formats/sevenzip/testdata folder; the test also calls it with
// a "src/" prefix to reach the files the archives hold, which serve as the expected bytes.
std::string TestArchive(const std::string& name) { return test::BuildFile("formats/sevenzip/testdata/" + name); }

TEST(ExtractStatement, UnpacksArchivesAndReportsFailures) {
  // Each failing check ends the run with its own exit code, so a nonzero code names the extraction
  // whose result was wrong; out5 gives an empty result name and is checked only through its files
  // below.
  auto setup = test::TestSetup::FromScript(
      "extract",
      "@title Extract\n"
      "Extract 7Zip Archive: $EXEDIR$lzma2.7z $TEMPDIR$out1 r1 \"\" TRUE FALSE\n"
      "Extract 7Zip Archive: $EXEDIR$aes.7z $TEMPDIR$out2 R2 Secret123 TRUE TRUE\n"
      "Extract 7Zip Archive: $EXEDIR$aes.7z $TEMPDIR$out3 R3 wrong TRUE FALSE\n"
      "Extract 7Zip Archive: $EXEDIR$missing.7z $TEMPDIR$out4 R4 \"\" TRUE FALSE\n"
      "Extract 7Zip Archive: $EXEDIR$lzma2.7z $TEMPDIR$out5 \"\" \"\" TRUE FALSE\n"
      "Extract 7Zip Archive: $EXEDIR$ppmd-ns-aes.7z $TEMPDIR$out6 R6 Secret123 TRUE FALSE\n"
      "Extract 7Zip Archive: $EXEDIR$unknown-named.7z $TEMPDIR$out7\\deeper R7 \"\" TRUE FALSE\n"
      "If: not R1 equals SUCCESS\n Terminate with Exit Code: 1\nEnd\n"
      "If: not R2 equals SUCCESS\n Terminate with Exit Code: 2\nEnd\n"
      "If: not R3 equals \"The archive cannot be opened: unsupported archive or incorrect password\"\n"
      " Terminate with Exit Code: 3\nEnd\n"
      "If: not R4 equals \"The archive file was not found\"\n Terminate with Exit Code: 4\nEnd\n"
      "If: not R6 equals SUCCESS\n Terminate with Exit Code: 6\nEnd\n"
      "If: not R7 equals \"The archive cannot be opened: unsupported archive or incorrect password\"\n"
      " Terminate with Exit Code: 7\nEnd\n"
      "Terminate with Exit Code: 0\n");
  // The archives go beside the built setup, where the script finds them as $EXEDIR$; missing.7z is
  // never copied, so the fourth extraction must report the not-found text.
  for (const char* name : {"lzma2.7z", "aes.7z", "ppmd-ns-aes.7z", "unknown-named.7z"})
    ASSERT_TRUE(CopyFileA(TestArchive(name).c_str(), (setup->Folder() + name).c_str(), FALSE)) << name;
  EXPECT_EQ(setup->Run("/s").exitCode, 0u) << "the result of that check was wrong";
  // byte-exact files, in their folders
  for (const char* out : {"out1\\", "out2\\", "out5\\", "out6\\"}) {
    // Every output folder must hold all four source files, the nested deep\a\b\c one included, so
    // the archive's folder tree has to be rebuilt; out2 and out6 come from password-protected
    // archives opened with the right password.
    for (const char* file : {"readme.txt", "data\\big.txt", "data\\random.bin", "deep\\a\\b\\c\\note.txt"}) {
      std::string expected, actual;
      // A missing source file stops the test through ASSERT, while a missing or different output
      // is only an EXPECT, so every bad file of every folder gets reported.
      ASSERT_TRUE(ReadFileBytes(TestArchive(std::string("src/") + file), expected)) << file;
      EXPECT_TRUE(ReadFileBytes(setup->Temp() + out + file, actual)) << out << file;
      EXPECT_EQ(actual, expected) << out << file;
    }
  }
  // a wrong password, a missing archive or an unknown method writes nothing and leaves no
  // folder behind
  for (const char* out : {"out3", "out4", "out7"})
    EXPECT_EQ(GetFileAttributesA((setup->Temp() + out).c_str()), INVALID_FILE_ATTRIBUTES) << out;
}

TEST(ExtractStatement, ProgressStartsAtOneAndNeverPassesAHundred) {
  struct Case {
    uint64_t done, total;
    int32_t percent;
  } cases[] = {{0, 1000, 1}, {500, 1000, 51}, {999, 1000, 100}, {1000, 1000, 100}, {5, 0, 100},
               {UINT64_MAX - 1, UINT64_MAX, 100}, {UINT64_MAX / 2, UINT64_MAX, 50}};
  // The expected values fit one plus the whole percent done, capped at 100: 500/1000 gives
  // 50+1=51, 999/1000 gives 99+1=100, and (2^63-1)/(2^64-1) is just under half, 49+1=50. A total
  // of 0 gives 100. The two UINT64_MAX rows only hold if done times 100 is not allowed to overflow
  // 64 bits.
  for (const auto& c : cases) EXPECT_EQ(ExtractPercent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  EXPECT_EQ(ExtractProgressText("big.txt", 51), "big.txt, 51% complete");
}

}  // namespace
}  // namespace vornik
