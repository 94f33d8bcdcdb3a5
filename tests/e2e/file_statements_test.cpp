// Built setups run the file and folder statements under Wine: existence tests, the file
// search and its quoting, the recursive delete, disk space, file versions, and the text-file
// reader and writer. Each script checks its own results; the files it leaves are checked
// afterwards.
#include <gtest/gtest.h>

#include "formats/text_lines.h"
#include "tests/support/script_checks.h"
#include "tests/support/setup_builder.h"

namespace vornik {
namespace {

using test::Checks;
using test::TestSetup;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Write(const std::string& path, const std::string& bytes) { ASSERT_TRUE(WriteFileBytes(path, bytes)) << path; }

std::string Read(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, bytes)) << path;
  return bytes;
}

// Markers "$NEWLINE$" of a result as "/", so that a check can name them.
std::string Slashes(const std::string& var) { return "Replace String: " + var + " $NEWLINE$ / FALSE TRUE"; }

TEST(FileStatements, ExistenceTests) {
  Checks c;
  struct Case {
    std::string path;
    const char* kind;
    const char* expected;
  } cases[] = {
      {"$TEMPDIR$there.txt", "file", "TRUE"},
      {"$TEMPDIR$there.txt", "folder", "FALSE"},
      {"$TEMPDIR$dir", "folder", "TRUE"},
      {"$TEMPDIR$dir", "file", "FALSE"},              // a folder is no file
      {"$TEMPDIR$dir\\\\there.txt", "file", "TRUE"},  // doubled backslashes collapse
      {"$TEMPDIR$missing.txt", "file", "FALSE"},
      {"$TEMPDIR$missing", "folder", "FALSE"},
      {"", "file", "FALSE"},
      {"$TEMPDIR$" + std::string(300, 'x'), "file", "FALSE"},  // beyond the path limit
      {"$TEMPDIR$" + std::string(40000, 'x'), "folder", "FALSE"},
  };
  for (const Case& k : cases)
    c.Line("Does File/Folder Exist: R " + Checks::Quoted(k.path) + " " + k.kind).Expect("R", k.expected);
  auto setup = TestSetup::FromScript("exists", c.Script());
  Write(setup->Temp() + "there.txt", "x");
  ASSERT_TRUE(CreateDirectoryA((setup->Temp() + "dir").c_str(), nullptr));
  Write(setup->Temp() + "dir\\there.txt", "x");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

// A tree with one matching file per folder, so the order of the list is the order of the
// search: a subfolder's contents, then the subfolder, and the folder's files last.
TEST(FileStatements, FindAllFilesSearchesInOrderAndQuotes) {
  const std::string t = "$TEMPDIR$tree\\";
  const std::string deepFile = t + "sub one\\deep\\e.txt", deep = t + "sub one\\deep", cd = t + "sub one\\c d.txt",
                    sub = t + "sub one", a = t + "a.txt";
  auto q = [](const std::string& s) { return "\"" + s + "\""; };
  struct Case {
    std::string statement, expected;
  } cases[] = {
      {"Find All Files: \"$TEMPDIR$tree\\*.txt\" TRUE TRUE R",
       q(deepFile) + "|" + q(deep) + "|" + q(cd) + "|" + q(sub) + "|" + a},
      {"Find All Files: \"$TEMPDIR$tree\\*.txt\" TRUE FALSE $R$", q(deepFile) + "|" + q(cd) + "|" + a},
      {"Find All Files: \"$TEMPDIR$tree\\*.txt\" FALSE FALSE R", a},
      {"Find All Files: \"$TEMPDIR$tree\\*.txt\" FALSE TRUE R", q(sub) + "|" + a},
      {"Find All Files: \"$TEMPDIR$tree\\\\*.log\" FALSE FALSE R", t + "b.log"},  // doubled backslashes collapse
      {"Find All Files: \"$TEMPDIR$missing\\*.*\" TRUE TRUE R", ""},
      {"Find All Files: \"$TEMPDIR$tree\\*.none\" TRUE FALSE R", ""},
      {"Find All Files: \"$TEMPDIR$" + std::string(400, 'x') + "\\*.*\" TRUE TRUE R", ""},
  };
  Checks c;
  for (const Case& k : cases) c.Line("Set Variable: R unset").Line(k.statement).Expect("R", k.expected);
  // a mask that matches every name lists the folder's files once, after its subfolders
  c.Line("Find All Files: \"$TEMPDIR$tree\\*\" FALSE TRUE R")
      .Refuse("not R contains " + Checks::Quoted(q(sub) + "|"))
      .Refuse("not R contains a.txt")
      .Refuse("not R contains b.log")
      .Refuse("R contains deep");
  auto setup = TestSetup::FromScript("find", c.Script());
  const std::string w = setup->Temp() + "tree\\";
  ASSERT_EQ(w.find(' '), std::string::npos) << "the checks expect a temporary folder without blanks";
  ASSERT_TRUE(CreateDirectoryA(w.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((w + "sub one").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((w + "sub one\\deep").c_str(), nullptr));
  Write(w + "sub one\\deep\\e.txt", "e");
  Write(w + "sub one\\c d.txt", "c");
  Write(w + "a.txt", "a");
  Write(w + "b.log", "b");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

// A cancel seen by the wait: with ABORTONERROR the script ends there; without it the
// statement goes on, marks ABORTEDONERROR and still delivers what was found.
TEST(FileStatements, FindAllFilesCancelled) {
  Checks goesOn;
  goesOn.Line("Set Variable: ABORTONERROR FALSE")
      .Line("Set Variable: ABORT TRUE")
      .Line("Find All Files: \"$TEMPDIR$*.txt\" TRUE FALSE R")
      .Expect("ABORTEDONERROR", "TRUE")
      .Refuse("not R defined");
  auto setup = TestSetup::FromScript("find-cancel", goesOn.Script());
  ASSERT_TRUE(WriteFileBytes(setup->Temp() + "a.txt", "a"));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);

  Checks ends;
  ends.Line("Set Variable: ABORT TRUE").Line("Find All Files: \"$TEMPDIR$*.txt\" TRUE FALSE R");
  setup = TestSetup::FromScript("find-cancel-end", ends.Script());
  EXPECT_NE(setup->Run("/s").exitCode, 100u);
}

TEST(FileStatements, DeleteFilesRecursiveEmptiesWhatMatchesButNeverTheTop) {
  Checks c;
  c.Line("Delete Files Recursive: $TEMPDIR$del\\*.txt")
      .Line("Delete Files Recursive: $TEMPDIR$missing\\*.*")  // nothing there: nothing happens
      .Line("Delete Files Recursive: \"\"");
  auto setup = TestSetup::FromScript("delete", c.Script());
  const std::string d = setup->Temp() + "del\\";
  for (const char* folder : {"", "ro", "keep", "empty", "empty\\deeper", "empty\\deeper\\deepest"})
    ASSERT_TRUE(CreateDirectoryA((d + folder).c_str(), nullptr)) << folder;
  Write(d + "top.txt", "x");
  Write(d + "ro\\locked.txt", "x");
  ASSERT_TRUE(SetFileAttributesA((d + "ro\\locked.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  Write(d + "keep\\keep.log", "x");
  Write(d + "keep\\gone.txt", "x");
  Write(d + "empty\\deeper\\deepest\\gone.txt", "x");
  Write(setup->Temp() + "outside.txt", "x");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  EXPECT_TRUE(Exists(d));  // the top folder stays
  EXPECT_FALSE(Exists(d + "top.txt"));
  EXPECT_FALSE(Exists(d + "ro"));  // its read-only file went, then the folder
  EXPECT_FALSE(Exists(d + "empty"));
  EXPECT_TRUE(Exists(d + "keep\\keep.log"));  // the mask applies to files only
  EXPECT_FALSE(Exists(d + "keep\\gone.txt"));
  EXPECT_TRUE(Exists(setup->Temp() + "outside.txt"));
}

// Runs from folder_links_test.sh, which makes a tree (ZEL_LINK_TREE) with a folder link
// "tree\\link" to a folder outside the tree.
TEST(FileStatements, FolderLinksAreNeverFollowed) {
  const char* root = getenv("ZEL_LINK_TREE");
  if (!root || !*root) GTEST_SKIP() << "needs the folder link of folder_links_test.sh";
  Checks c;
  c.Line("Find All Files: \"$ROOT$tree\\*.*\" TRUE TRUE R")
      .Refuse("R contains precious")  // listed, never entered
      .Refuse("not R contains link")
      .Line("Delete Files Recursive: \"$ROOT$tree\\*.*\"");
  auto setup = TestSetup::FromScript("links", c.Script());
  EXPECT_EQ(setup->Run("/s ROOT=" + std::string(root)).exitCode, 100u);
  EXPECT_FALSE(Exists(std::string(root) + "tree\\real"));
  EXPECT_TRUE(Exists(std::string(root) + "outside\\deeper\\precious.txt"));
}

TEST(FileStatements, DiskSpaceAndVersions) {
  const std::string v1234 = test::BuildFile("tests/e2e/versioned_1234.exe");
  const std::string v2 = test::BuildFile("tests/e2e/versioned_v2.exe");
  ASSERT_TRUE(Exists(v1234));
  Checks c;
  c.Line("Check Disk Space: F C:\\ free")
      .Refuse("F equals 0")
      .Line("Check Disk Space: $T$ C:\\Windows total")
      .Refuse("T equals 0")
      .Line("Check Disk Space: N Q:\\nowhere free")  // a failed query
      .Expect("N", "0")
      .Line("Check Disk Space: N \"\" total")
      .Refuse("N equals \"\"")
      .Line("Get File Version: " + Checks::Quoted(v1234) + " V")
      .Expect("V", "1.2.3.4")
      .Line("Get File Version: $TEMPDIR$plain.txt $V$")  // no version information
      .Expect("V", "0.0.0.0")
      .Line("Get File Version: $TEMPDIR$missing.exe V")
      .Expect("V", "0.0.0.0");
  struct Case {
    std::string with, expected;
  } versions[] = {
      {"FALSE \"\" 1.2.3.4", "FALSE"},  // equal is not newer
      {"FALSE \"\" 1.2", "TRUE"},
      {"FALSE \"\" 1.2.3.5", "FALSE"},
      {"FALSE \"\" 1.2.3.3", "TRUE"},
      {"FALSE \"\" 1.10", "FALSE"},                      // numbers, not texts
      {"FALSE \"\" \"\"", "TRUE"},                       // empty text: 0.0.0.0
      {"FALSE \"\" 1.2.3.x", "TRUE"},                    // a last part that is no number counts as 0
      {"FALSE \"\" 1.2.3.4.9", "FALSE"},                 // beyond four parts: ignored
      {"FALSE \"\" 4294967295", "FALSE"},                // compared unsigned
      {"TRUE " + Checks::Quoted(v2) + " 9.9", "FALSE"},  // with a file: 2.2.0.0 is newer
      {"TRUE $TEMPDIR$plain.txt 9.9", "TRUE"},           // a file without version: 0.0.0.0
  };
  for (const Case& k : versions)
    c.Line("Check File Version: R " + Checks::Quoted(v1234) + " " + k.with).Expect("R", k.expected);
  auto setup = TestSetup::FromScript("versions", c.Script());
  Write(setup->Temp() + "plain.txt", "no version");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);

  // a part before a dot that is no number is a runtime error
  auto bad = TestSetup::FromScript("badversion", "@title Bad\nCheck File Version: R " + Checks::Quoted(v1234) +
                                                     " FALSE \"\" 1.x.3\n"
                                                     "Terminate with Exit Code: 5\n");
  EXPECT_EQ(bad->Run("/s").exitCode, 1603u);
}

TEST(FileStatements, ReadFromTextFileLineByLine) {
  const std::string longLine(100000, 'L');
  Checks c;
  c.Line("Set Variable: L before");
  for (const char* expected : {"one", "two", "three"})
    c.Line("Read from Text File: $TEMPDIR$three.txt L E")
        .Expect("L", expected)
        .Expect("E", expected == std::string("three") ? "TRUE" : "FALSE");
  c.Line("Read from Text File: $TEMPDIR$three.txt L E")  // at its end: unchanged, the end again
      .Expect("L", "three")
      .Expect("E", "TRUE")
      .Line("Read from Text File: #READALL\\$TEMPDIR$ab.txt L E")
      .Line(Slashes("L"))
      .Expect("L", "a/b")
      .Expect("E", "TRUE")
      // another file was read: reading the first starts it again, in whole-file mode the rest
      .Line("Read from Text File: $TEMPDIR$three.txt L \"\"")
      .Expect("L", "one")
      .Line("Read from Text File: #READALL\\$TEMPDIR$THREE.TXT L E")  // the same file, any case
      .Line(Slashes("L"))
      .Expect("L", "two/three")
      .Line("Set Variable: L kept")
      .Line("Read from Text File: $TEMPDIR$missing.txt L E")
      .Expect("L", "kept")
      .Expect("E", "TRUE")
      .Line("Read from Text File: $TEMPDIR$empty.txt L E")
      .Expect("L", "kept")
      .Expect("E", "TRUE")
      .Line("Read from Text File: $TEMPDIR$ends.txt L E")  // a lone LF, a lone CR, CR LF
      .Expect("L", "x")
      .Line("Read from Text File: $TEMPDIR$ends.txt L E")
      .Expect("L", "y")
      .Line("Read from Text File: $TEMPDIR$ends.txt L E")
      .Expect("L", "")
      .Line("Read from Text File: $TEMPDIR$ends.txt L E")
      .Expect("L", "z")
      .Expect("E", "TRUE")
      .Line("Read from Text File: $TEMPDIR$long.txt L E")
      .Expect("L", longLine)
      .Expect("E", "FALSE")
      .Line("Read from Text File: $TEMPDIR$long.txt L E")
      .Expect("L", "after")
      .Line("Read from Text File: #READALL\\$TEMPDIR$binary.bin L E")
      .Expect("E", "TRUE")
      .Line("Read from Text File: $TEMPDIR$ L E")  // a folder cannot be read
      .Expect("E", "TRUE")
      .Line("Read from Text File: \"$TEMPDIR$" + std::string(300, 'p') + "\" L E")  // beyond the path limit
      .Expect("E", "TRUE")
      .Line("Set Variable: L kept")
      .Line("Read from Text File: \"" + std::string(40000, 'p') + "\" L \"\"")
      .Expect("L", "kept");
  auto setup = TestSetup::FromScript("reader", c.Script());
  const std::string t = setup->Temp();
  Write(t + "three.txt", "one\r\ntwo\r\nthree\r\n");
  Write(t + "ab.txt", "a\r\nb");
  Write(t + "empty.txt", "");
  Write(t + "ends.txt", "x\ny\r\r\nz");
  Write(t + "long.txt", longLine + "\r\nafter\r\n");
  Write(t + "binary.bin", std::string("\x00\x01\xff\r\x1a\x00zz\n\x00", 11));
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
}

TEST(FileStatements, WriteToTextFileReplacesTheFileWhole) {
  Checks c;
  c.Line("Write to Text File: $TEMPDIR$new.txt first FALSE")  // a missing file is made
      .Line("Write to Text File: $TEMPDIR$new.txt last FALSE")
      .Line("Write to Text File: $TEMPDIR$new.txt zero TRUE")
      .Line("Write to Text File: $TEMPDIR$new.txt \"two$NEWLINE$lines\" FALSE")
      .Line("Write to Text File: $TEMPDIR$new.txt \"\" FALSE")
      .Line("Write to Text File: $TEMPDIR$ro.txt added FALSE")  // read-only: made normal first
      .Line("Write to Text File: $TEMPDIR$lf.txt c FALSE")
      .Line("Write to Text File: $TEMPDIR$nofolder\\x.txt c FALSE")  // cannot be saved: nothing
      // writing the file being read closes the reader: the next read starts at the first line
      .Line("Read from Text File: $TEMPDIR$reading.txt L E")
      .Line("Read from Text File: $TEMPDIR$reading.txt L E")
      .Expect("L", "r2")
      .Line("Write to Text File: $TEMPDIR$READING.txt r0 TRUE")
      .Line("Read from Text File: $TEMPDIR$reading.txt L E")
      .Expect("L", "r0")
      .Expect("E", "FALSE");
  auto setup = TestSetup::FromScript("writer", c.Script());
  const std::string t = setup->Temp();
  Write(t + "ro.txt", "kept\r\n");
  ASSERT_TRUE(SetFileAttributesA((t + "ro.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  Write(t + "lf.txt", "a\nb");
  Write(t + "reading.txt", "r1\r\nr2\r\nr3\r\n");
  EXPECT_EQ(setup->Run("/s").exitCode, 100u);
  EXPECT_EQ(Read(t + "new.txt"), "zero\r\nfirst\r\nlast\r\ntwo\r\nlines\r\n\r\n");
  EXPECT_EQ(Read(t + "ro.txt"), "kept\r\nadded\r\n");
  EXPECT_EQ(GetFileAttributesA((t + "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(Read(t + "lf.txt"), "a\r\nb\r\nc\r\n");
  EXPECT_EQ(Read(t + "reading.txt"), "r0\r\nr1\r\nr2\r\nr3\r\n");
  EXPECT_FALSE(Exists(t + "nofolder"));
  // no temporary file is left beside the files written
  WIN32_FIND_DATAA d;
  HANDLE find = FindFirstFileA((t + "zel*.tmp").c_str(), &d);
  EXPECT_EQ(find, INVALID_HANDLE_VALUE) << d.cFileName;
  if (find != INVALID_HANDLE_VALUE) FindClose(find);
}

}  // namespace
}  // namespace vornik
