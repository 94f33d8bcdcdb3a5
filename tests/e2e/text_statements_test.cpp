// Built setups run the text statements under Wine: the file system's names for "Convert
// Path", the files of "Get Temporary File", the undo log files of "Set Variable" of
// NATIVE_LOGGING, and the code page's letters. Each script checks its own results: the
// first check that fails ends it with its own exit code, a script whose checks all hold ends
// with 100.
#include <gtest/gtest.h>

#include "formats/text_lines.h"
#include "tests/support/script_checks.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::TestSetup;

using test::Checks;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(TextStatements, ConvertPathAsksTheFileSystem) {
  const std::string stored = "$TEMPDIR$Long Folder Name\\Some File.txt";
  Checks c;
  c.Line("Set Variable: P \"$TEMPDIR$LONG FOLDER NAME\\SOME FILE.TXT\"")
      .Line("Convert Path: P long")
      .Expect("P", stored)  // every component as the file system stores it
      .Line("Set Variable: S " + Checks::Quoted(stored))
      .Line("Convert Path: S short")
      .Refuse("S equals \"\"")
      .Refuse("not S contains ~")
      .Refuse("S contains \" \"")
      .Line("Set Variable: B $S$")
      .Line("Convert Path: B long")  // and back from the short form
      .Expect("B", stored)
      // a last part that does not exist: the text as given, without quotes and one trailing backslash
      .Line("Set Variable: M " + Checks::Quoted("\"$TEMPDIR$long folder name\\missing\\\""))
      .Line("Convert Path: M long")
      .Expect("M", "$TEMPDIR$long folder name\\missing")
      .Line("Set Variable: W \"$TEMPDIR$long folder name\\some*.txt\"")  // a wildcard names no file
      .Line("Convert Path: W long")
      .Expect("W", "$TEMPDIR$long folder name\\some*.txt")
      .Line("Set Variable: X \"$TEMPDIR$missing.txt\"")
      .Line("Convert Path: X short")
      .Expect("X", "")
      .Line("Set Variable: R C:\\")
      .Line("Convert Path: R long")
      .Expect("R", "C:")
      .Line("Set Variable: H \"" + std::string(3000, 'h') + "\\\\x\"")  // huge: no trouble
      .Line("Convert Path: H long")
      .Expect("H", std::string(3000, 'h') + "\\x")
      .Line("Convert Path: H short")
      .Expect("H", "");
  auto setup = TestSetup::FromScript("convert-path", c.Script());
  ASSERT_TRUE(CreateDirectoryA((setup->Temp() + "Long Folder Name").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(setup->Temp() + "Long Folder Name\\Some File.txt", "x"));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(TextStatements, GetTemporaryFileMakesEmptyFiles) {
  Checks c;
  c.Line("Get Temporary File: T1")
      .Line("Get Temporary File: $T2$")
      .Refuse("T1 equals $T2$")
      .Line("Set Variable: D $T1$")
      .Line("Extract Path: D folder")
      .Expect("D", "$TEMPDIR$")
      .Line("Set Variable: N $T1$")
      .Line("Extract Path: N file-name")
      .Line("Parse String: $N$ 3 HEAD REST split-after FALSE FALSE")
      .Expect("HEAD", "zel")
      .Line("Set Variable: E $N$")
      .Line("Extract Path: E extension")
      .Expect("E", "tmp")
      .Line("Convert Path: T1 long")  // the file exists
      .Expect("T1", "$D$$N$");
  auto setup = TestSetup::FromScript("temp-file", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  // the two files stay, empty
  int files = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((setup->Temp() + "zel*.tmp").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  do {
    if (std::string(data.cFileName) == "zel.tmp") continue;
    ++files;
    EXPECT_EQ(data.nFileSizeLow, 0u) << data.cFileName;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  EXPECT_EQ(files, 2);
}

TEST(TextStatements, NativeLoggingTakesAWholeLogOrNone) {
  Checks c;
  c.Line("Set Variable: NATIVE_LOGGING \"$TEMPDIR$logs\\app\"")  // none there: made
      .Expect("NATIVE_LOGGING", "$TEMPDIR$logs\\app")
      .Line("Set Variable: NATIVE_LOGGING \"$TEMPDIR$partial\\app\"")  // one of four: refused
      .Expect("NATIVE_LOGGING", "")
      .Line("Set Variable: NATIVE_LOGGING \"$TEMPDIR$no folder\\app\"")  // cannot be made
      .Expect("NATIVE_LOGGING", "")
      .Line("Set Variable: NATIVE_LOGGING \"$TEMPDIR$logs\\app\"")  // all four: taken
      .Expect("NATIVE_LOGGING", "$TEMPDIR$logs\\app")
      .Line("Set Variable: NATIVE_LOGGING FALSE")
      .Expect("NATIVE_LOGGING", "FALSE");
  auto setup = TestSetup::FromScript("native-logging", c.Script());
  ASSERT_TRUE(CreateDirectoryA((setup->Temp() + "logs").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((setup->Temp() + "partial").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(setup->Temp() + "partial\\app.native.data.log", ""));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  for (const char* suffix : {".native.elements.log", ".native.data.log", ".native.weight.log", ".native.bitness.log"}) {
    std::string bytes = "?";
    EXPECT_TRUE(ReadFileBytes(setup->Temp() + "logs\\app" + suffix, bytes)) << suffix;
    EXPECT_EQ(bytes, "") << suffix;
    EXPECT_EQ(Exists(setup->Temp() + "partial\\app" + suffix), std::string(suffix) == ".native.data.log");
  }
  EXPECT_FALSE(Exists(setup->Temp() + "no folder"));
}

TEST(TextStatements, ArithmeticAndTextInABuiltSetup) {
  Checks c;
  c.Line("Set Variable: COUNT 41")
      .Line("Mathematics: $COUNT$ 1 add COUNT")
      .Expect("COUNT", "42")
      .Line("Mathematics: 7 0 divide Q")
      .Expect("Q", "")
      .Line("Mathematics: -1 60 shift-right Q")
      .Expect("Q", "15")
      .Line("Mathematics: 9223372036854775807 1 + Q")  // overflow
      .Expect("Q", "")
      .Line("Mathematics: 65 \"\" char Q")
      .Expect("Q", "A")
      .Line("Mathematics: 1 2 99 Q")
      .Expect("Q", "")
      .Line("Mathematics: 5 3 random-seed Q")
      .Line("Mathematics: 7 \"\" random-state Q")
      .Line("Mathematics: 100 \"\" random Q")
      .Expect("Q", "38")
      .Line("Set Variable: T \"\xC3\xA9t\xC3\xA9 in Z\xC3\xBCrich\"")  // the code page's letters
      .Line("Convert Case: T upper")
      .Expect("T", "\xC3\x89T\xC3\x89 IN Z\xC3\x9CRICH")
      .Line("Set Variable: V \"a-b-C-c\"")
      .Line("Replace String: V c + TRUE TRUE")
      .Expect("V", "a-b-+-+")
      .Line("Parse String: \"key = value\" = K VAL first TRUE FALSE")
      .Expect("K", "key")
      .Expect("VAL", "value")
      .Line("Set Variable: U \\\\srv\\share\\dir\\f.txt")
      .Line("Extract Path: U drive")
      .Expect("U", "\\\\srv\\share\\")
      .Line("Set Variable: ABORT TRUE")  // the cancel state follows, so ABORT stays TRUE
      .Expect("ABORT", "TRUE");
  auto setup = TestSetup::FromScript("arithmetic", c.Script());
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(TextStatements, RuntimeErrorsOfTextStatements) {
  // a part or mode that is no number, and a PROGRESS that is no number, end the script
  for (const char* line : {"Set Variable: P x\nExtract Path: P \"part\"\n",
                           "Parse String: a=b = L R \"first\" FALSE FALSE\n",
                           "Set Variable: PROGRESS half\n"}) {
    auto setup = TestSetup::FromScript("errors", std::string("@title Err\n") + line + "Terminate with Exit Code: 5\n");
    EXPECT_EQ(setup->Run("/s").exitCode, 1603u) << line;  // a failed run
  }
}

}  // namespace
}  // namespace vornik
