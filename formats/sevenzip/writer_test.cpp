// Round trips of the writer: archives read back by this reader and by 7-Zip (7zz).
#include "formats/sevenzip/writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "formats/sevenzip/reader.h"
#include "formats/sevenzip/sevenzip_test_support.h"

namespace vornik::sevenzip {
namespace {

namespace fs = std::filesystem;

// Builds deterministic pseudo-machine code from a fixed seed, so every run writes the same
// tool.exe. About one byte in five is 0xE8, the x86 call opcode that the branch filter rewrites,
// followed by a four-byte operand whose last byte is zero. The other bytes are small values below
// 7. A call pattern can run past `size`, so the result is cut back to exactly `size` bytes.
std::string CodeLike(size_t size) {
  std::mt19937 rng(9);
  std::string s;
  while (s.size() < size) {
    s += char(rng() % 5 == 0 ? 0xE8 : rng() % 7);
    if (uint8_t(s.back()) == 0xE8)
      for (int i = 0; i < 4; ++i) s += char(i == 3 ? 0 : rng());
  }
  return s.substr(0, size);
}

// Items of every kind: folders, files on disk, bytes, an empty file, executables, a
// non-ASCII name, backslashes, attributes and times.
std::vector<WriteItem> Items(const test::ScratchDir& dir) {
  test::WriteAll(dir / "disk.txt", std::string(300000, 'a') + "tail");
  test::WriteAll(dir / "tool.exe", CodeLike(200000));
  // Each item kind appears once. Folders come explicitly ("docs", "emptydir/") and implicitly
  // (docs/inner, bin). There are disk sources, in-memory data, an empty file, two executables from
  // the same source, a non-ASCII name, backslash separators and a trailing slash.
  std::vector<WriteItem> items(8);
  items[0].path = "docs";
  items[0].isFolder = true;
  items[0].modified = FileTimeFromUnixSeconds(1500000000);
  items[1].path = "docs/disk.txt";
  items[1].sourceFile = dir / "disk.txt";
  items[1].attributes = 0x20;
  items[1].modified = FileTimeFromUnixSeconds(1500000002);
  items[2].path = "docs\\inner\\bytes.bin";
  items[2].data = std::string("\x00\x01\x02 in memory", 13);
  items[2].attributes = 0x21;  // read-only
  items[3].path = "empty.txt";
  items[3].data = "";
  items[4].path = "bin/tool.exe";
  items[4].sourceFile = dir / "tool.exe";
  items[5].path = "bin/copy.dll";
  items[5].sourceFile = dir / "tool.exe";
  items[5].attributes = 0x02;  // hidden
  items[6].path =
      "gr\xc3\xbc\xc3\x9f"
      "e.txt";
  items[6].data = "hello";
  items[7].path = "emptydir/";
  items[7].isFolder = true;
  return items;
}

// The tree the reader and 7-Zip should produce. Backslashes become '/', the trailing slash of
// "emptydir/" is dropped, and implicit folders such as "bin" have no entry of their own.
test::Tree Expected(const test::ScratchDir& dir) {
  std::string code = test::Summary(test::ReadAll(dir / "tool.exe"));
  return {{"docs", "<folder>"},
          {"docs/disk.txt", test::Summary(test::ReadAll(dir / "disk.txt"))},
          {"docs/inner/bytes.bin", test::Summary(std::string("\x00\x01\x02 in memory", 13))},
          {"empty.txt", test::Summary("")},
          {"bin/tool.exe", code},
          {"bin/copy.dll", code},
          {"gr\xc3\xbc\xc3\x9f"
           "e.txt",
           test::Summary("hello")},
          {"emptydir", "<folder>"}};
}

// Discards all output. The returned std::system status is 0 only when the command succeeded, so
// 7zz's own exit code is what the tests check.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

TEST(Writer, RoundTripsThroughThisReaderAnd7Zip) {
  WriteOptions solid, nonSolid, plainHeader;
  nonSolid.solid = false;
  plainHeader.compressHeader = false;
  plainHeader.filterExecutables = false;
  // Covers three configurations: the defaults (solid, BCJ, packed header), one folder per file,
  // and a solid archive with an unpacked header and no branch filter.
  for (const WriteOptions& options : {solid, nonSolid, plainHeader}) {
    test::ScratchDir dir;
    std::vector<WriteItem> items = Items(dir);
    std::string archive = dir / "out.7z";
    WriteArchive(archive, items, options);

    FileInStream in(archive);
    Reader reader(in);
    test::MemorySink sink;
    reader.Extract({}, sink);
    EXPECT_EQ(sink.entries, Expected(dir));
    // Solid with BCJ gives two folders, one for tool.exe and copy.dll and one for the rest.
    // Without BCJ everything shares one folder. Non-solid gives one folder per file with content:
    // disk.txt, bytes.bin, tool.exe, copy.dll and the non-ASCII file make 5, and empty.txt has no
    // stream.
    size_t expectedFolders = options.solid ? (options.filterExecutables ? 2 : 1) : 5;
    EXPECT_EQ(reader.GetDatabase().folders.size(), expectedFolders);
    for (const Entry& e : reader.Entries()) {
      std::string name = EntryNameUtf8(e);
      if (name == "docs/inner/bytes.bin") {
        EXPECT_EQ(e.attributes, 0x21u);
      } else if (name == "docs") {
        // The folder was given no attributes, so 0x10 is the folder bit the writer adds by itself.
        EXPECT_EQ(e.attributes, 0x10u);
      } else if (name == "docs/disk.txt") {
        EXPECT_EQ(e.modified.value, FileTimeFromUnixSeconds(1500000002));
      } else if (name == "empty.txt") {
        EXPECT_TRUE(!e.hasStream && !e.isDirectory);
      }
    }

    // 7-Zip tests and extracts it to the same files
    ASSERT_EQ(Shell("7zz t '" + archive + "'"), 0);
    // Runs in a UTF-8 locale so that 7zz writes the non-ASCII name as the same UTF-8 bytes the
    // expected tree holds.
    ASSERT_EQ(Shell("cd '" + dir.path() + "' && LANG=C.UTF-8 7zz x -y -oextracted out.7z"), 0);
    // Only files are compared here. The empty folder, which carries no content, is checked for
    // existence on the next line.
    EXPECT_EQ(test::FilesOnly(test::TreeOf(dir / "extracted")), test::FilesOnly(Expected(dir)));
    EXPECT_EQ(test::TreeOf(dir / "extracted").count("emptydir"), 1u);
  }
}

// LZMA2 in blocks: the same bytes with one thread or two, several blocks (text that packs and
// noise that is stored), read back by this reader on one and on two threads, and by 7-Zip.
// The folders are compressed as one stream of blocks: a solid pair (the executables' folder
// ending exactly on a block's end with 80,000-byte blocks) and one folder per file.
TEST(Writer, Lzma2BlocksDoNotDependOnTheThreadsAndReadBack) {
  test::ScratchDir dir;
  std::vector<WriteItem> items = Items(dir);
  std::mt19937 rng(4);
  // 150,000 random bytes do not compress, so their blocks are stored rather than packed.
  std::string noise(150000, '\0');
  for (char& c : noise) c = char(rng());
  items.push_back({});
  items.back().path = "noise.bin";
  items.back().data = noise;
  test::Tree expected = Expected(dir);
  expected["noise.bin"] = test::Summary(noise);
  struct Case {
    uint32_t blockSize;
    bool solid;
  };
  // With 80,000-byte blocks, the two executables (2 × 200,000 = 400,000 bytes) span exactly five
  // blocks.
  for (const Case c : {Case{1u << 16, true}, Case{80000, true}, Case{1u << 16, false}}) {
    const std::string what = std::to_string(c.blockSize) + (c.solid ? " solid" : " a folder a file");
    std::string bytes[2];
    for (unsigned threads : {1u, 2u}) {
      WriteOptions options;
      options.lzma2BlockSize = c.blockSize;
      options.solid = c.solid;
      options.threads = threads;
      const std::string archive = dir / ("lzma2-" + std::to_string(threads) + ".7z");
      WriteArchive(archive, items, options);
      // Kept per thread count so that the one- and two-thread archives can be compared byte for
      // byte after the loop.
      bytes[threads - 1] = test::ReadAll(archive);
      for (unsigned readThreads : {1u, 2u}) {
        FileInStream in(archive);
        ReaderOptions ro;
        ro.threads = readThreads;
        Reader reader(in, ro);
        test::MemorySink sink;
        reader.Extract({}, sink);
        EXPECT_EQ(sink.entries, expected) << what;
      }
      ASSERT_EQ(Shell("7zz t '" + archive + "' >/dev/null"), 0) << what;
    }
    EXPECT_EQ(bytes[0], bytes[1]) << what;
    // Checks that the block mode really wrote LZMA2 and not LZMA, using 7-Zip's own listing of the
    // method.
    EXPECT_EQ(Shell("7zz l -slt '" + (dir / "lzma2-1.7z") + "' | grep -q 'Method = LZMA2'"), 0);
  }
}

TEST(Writer, EncryptedArchivesOpenOnlyWithTheirPassword) {
  WriteOptions encrypted, plainHeader;
  // The password is non-ASCII and contains a space, so it exercises the UTF-8 handling. It is why
  // the shell command below quotes the -p argument.
  encrypted.password =
      "S\xc3\xa9"
      "cret 1";
  plainHeader.password = encrypted.password;
  plainHeader.compressHeader = false;
  plainHeader.solid = false;
  for (const WriteOptions& options : {encrypted, plainHeader}) {
    test::ScratchDir dir;
    std::vector<WriteItem> items = Items(dir);
    std::string archive = dir / "out.7z";
    WriteArchive(archive, items, options);
    {
      FileInStream in(archive);
      Reader reader(in, test::WithPassword(options.password));
      test::MemorySink sink;
      reader.Extract({}, sink);
      EXPECT_EQ(sink.entries, Expected(dir));
    }
    {
      FileInStream in(archive);
      Reader reader(in, test::WithPassword("wrong"));
      // A wrong password has to be reported as kWrongPassword by CheckPassword, not as some other
      // error.
      EXPECT_EQ(test::KindOf([&] { reader.CheckPassword(); }), ErrorKind::kWrongPassword);
    }
    ASSERT_EQ(Shell("7zz t '-p" + options.password + "' '" + archive + "'"), 0);
    EXPECT_NE(Shell("7zz t -pwrong '" + archive + "'"), 0);
  }
}

TEST(Writer, RefusesUnsafePathsAndMissingSources) {
  test::ScratchDir dir;
  // Covers one path per unsafe kind: parent reference, absolute, drive letter, a ".." that climbs
  // above the root only after a folder, and an alternate data stream.
  for (const char* path : {"../x.txt", "/abs.txt", "C:\\x.txt", "a/../../x", "x.txt:ads"}) {
    WriteItem item;
    item.path = path;
    item.data = "x";
    try {
      WriteArchive(dir / "bad.7z", {item});
      // Reached only if WriteArchive returned without throwing.
      ADD_FAILURE() << path;
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kUnsafePath) << path;
    }
  }
  WriteItem missing;
  missing.path = "missing.txt";
  missing.sourceFile = dir / "does-not-exist";
  try {
    WriteArchive(dir / "bad.7z", {missing});
    ADD_FAILURE();
  } catch (const ArchiveError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::kReadFailed);
  }
}

TEST(Writer, AnArchiveWithoutItemsIsValid) {
  test::ScratchDir dir;
  // No items at all still has to give an archive that both readers accept.
  WriteArchive(dir / "none.7z", {});
  FileInStream in(dir / "none.7z");
  Reader reader(in);
  EXPECT_TRUE(reader.Entries().empty());
  EXPECT_EQ(Shell("7zz t '" + (dir / "none.7z") + "'"), 0);
}

}  // namespace
}  // namespace vornik::sevenzip
