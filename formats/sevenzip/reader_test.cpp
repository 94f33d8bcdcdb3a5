// The reader against archives made by 7-Zip (7zz) with each method, filter, solid mode and
// password setting, and against damaged and hostile archives.
#include "formats/sevenzip/reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/folder_extract.h"
#include "formats/sevenzip/sevenzip_test_support.h"
#include "formats/sevenzip/writer.h"

namespace vornik::sevenzip {
namespace {

using test::kPassword;
using test::ReadAll;
using test::TestData;

struct PeerArchive {
  const char* name;
  const char* password;  // nullptr: none
  size_t folders;        // folders holding the nine files with data
  bool headerEncrypted;
};

const PeerArchive kPeerArchives[] = {
    {"lzma2", nullptr, 1, false},   {"lzma", nullptr, 1, false},      {"copy", nullptr, 9, false},
    {"bcj", nullptr, 1, false},     {"bcj2", nullptr, 1, false},      {"nonsolid", nullptr, 9, false},
    {"blocks", nullptr, 3, false},  {"lzma2mt", nullptr, 1, false},   {"aes", kPassword, 1, false},
    {"aeshdr", kPassword, 1, true}, {"aesbcj2", kPassword, 9, true},  {"aesuni", test::kNonAsciiPassword, 1, false},
};

void PrintTo(const PeerArchive& a, std::ostream* os) { *os << a.name; }

class PeerArchives : public ::testing::TestWithParam<PeerArchive> {
 protected:
  std::string path() const { return TestData(std::string(GetParam().name) + ".7z"); }
  ReaderOptions options() const { return GetParam().password ? test::WithPassword(GetParam().password) : ReaderOptions{}; }
};

TEST_P(PeerArchives, ListsAndExtractsEveryEntryByteExactly) {
  FileInStream in(path());
  Reader reader(in, options());
  EXPECT_EQ(reader.GetDatabase().folders.size(), GetParam().folders);
  EXPECT_EQ(reader.HeaderEncrypted(), GetParam().headerEncrypted);
  EXPECT_EQ(reader.HasEncryptedData(), GetParam().password != nullptr);
  reader.CheckPassword();
  test::MemorySink sink;
  reader.Extract({}, sink);
  EXPECT_EQ(sink.entries, test::TreeOf(TestData("src")));
  EXPECT_EQ(sink.aborted, 0);
}

TEST_P(PeerArchives, KeepsAttributesAndTimes) {
  FileInStream in(path());
  Reader reader(in, options());
  for (const Entry& e : reader.Entries()) {
    std::string name = EntryNameUtf8(e);
    SCOPED_TRACE(name);
    ASSERT_TRUE(e.hasAttributes);
    EXPECT_EQ((e.attributes & kAttributeDirectory) != 0, e.isDirectory);
    EXPECT_EQ((e.attributes & kAttributeReadOnly) != 0, name == "readonly.txt");
    ASSERT_TRUE(e.modified.defined);
    if (!e.isDirectory) {
      EXPECT_EQ(e.modified.value, test::ModifiedFileTime(TestData("src/" + name)));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SevenZip, PeerArchives, ::testing::ValuesIn(kPeerArchives),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, EmptyFilesAndFoldersWithoutAnyData) {
  FileInStream in(TestData("emptyonly.7z"));
  Reader reader(in);
  test::MemorySink sink;
  reader.Extract({}, sink);
  test::Tree expected = {{"emptydir", "<folder>"}, {"empty.txt", test::Summary("")}};
  EXPECT_EQ(sink.entries, expected);
  EXPECT_TRUE(reader.GetDatabase().folders.empty());
}

TEST(Reader, ExtractsASelectionFromTheMiddleOfASolidBlock) {
  FileInStream in(TestData("lzma2.7z"));
  Reader reader(in);
  std::vector<bool> selected(reader.Entries().size());
  for (size_t i = 0; i < selected.size(); ++i) selected[i] = EntryNameUtf8(reader.Entries()[i]) == "data/zeros.bin";
  test::MemorySink sink;
  reader.Extract(selected, sink);
  ASSERT_EQ(sink.order, std::vector<std::string>{"data/zeros.bin"});
  EXPECT_EQ(sink.entries["data/zeros.bin"], test::Summary(ReadAll(TestData("src/data/zeros.bin"))));
}

TEST(Reader, PasswordIsAskedOnceAndOnlyForEncryptedData) {
  int asked = 0;
  ReaderOptions o;
  o.password = [&] {
    ++asked;
    return std::optional<std::u16string>(u"Secret123");
  };
  {
    FileInStream in(TestData("lzma2.7z"));
    Reader reader(in, o);
    test::MemorySink sink;
    reader.Extract({}, sink);
  }
  EXPECT_EQ(asked, 0);
  FileInStream in(TestData("aesbcj2.7z"));  // every folder and the header encrypted
  Reader reader(in, o);
  test::MemorySink sink;
  reader.Extract({}, sink);
  EXPECT_EQ(asked, 1);
}

ErrorKind KindOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ArchiveError& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no error";
  return ErrorKind::kCancelled;
}

TEST(Reader, WrongOrMissingPasswordFailsAsWrongPassword) {
  for (const char* password : {"wrong", ""}) {
    SCOPED_TRACE(password);
    // names in the clear: the listing opens, the check and the extraction refuse
    FileInStream in(TestData("aes.7z"));
    Reader reader(in, test::WithPassword(password));
    EXPECT_EQ(reader.Entries().size(), 17u);
    EXPECT_EQ(KindOf([&] { reader.CheckPassword(); }), ErrorKind::kWrongPassword);
    test::MemorySink sink;
    EXPECT_EQ(KindOf([&] { reader.Extract({}, sink); }), ErrorKind::kWrongPassword);
    EXPECT_EQ(sink.aborted, 1);
    // encrypted names: the archive does not even open
    FileInStream hdr(TestData("aeshdr.7z"));
    EXPECT_EQ(KindOf([&] { Reader r(hdr, test::WithPassword(password)); }), ErrorKind::kWrongPassword);
  }
  FileInStream hdr(TestData("aeshdr.7z"));
  EXPECT_EQ(KindOf([&] { Reader r(hdr); }), ErrorKind::kWrongPassword);
}

TEST(Reader, NonArchivesAreRefused) {
  for (std::string data : {std::string(), std::string("7z"), std::string(64, 'x'), ReadAll(TestData("src/readme.txt"))}) {
    MemoryInStream in(data);
    EXPECT_EQ(KindOf([&] { Reader r(in); }), ErrorKind::kNotArchive);
  }
}

// Opens and extracts an archive held in memory; true when that worked.
bool OpensAndExtracts(const std::string& bytes, const char* password) {
  MemoryInStream in(bytes);
  try {
    Reader reader(in, password ? test::WithPassword(password) : ReaderOptions{});
    reader.CheckPassword();
    test::MemorySink sink;
    reader.Extract({}, sink);
    return true;
  } catch (const ArchiveError&) {
    return false;
  }
}

TEST(Reader, TruncatedArchivesFailWithAnError) {
  for (const char* name : {"small", "smallaes"}) {
    std::string whole = ReadAll(TestData(std::string(name) + ".7z"));
    const char* password = std::string(name) == "smallaes" ? kPassword : nullptr;
    ASSERT_TRUE(OpensAndExtracts(whole, password));
    for (size_t keep : {size_t(0), size_t(12), size_t(31), size_t(32), size_t(33), size_t(500), whole.size() / 2,
                        whole.size() - 100, whole.size() - 1}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
      EXPECT_FALSE(OpensAndExtracts(whole.substr(0, keep), password));
    }
  }
}

TEST(Reader, DamagedDataFailsWithAnError) {
  std::string whole = ReadAll(TestData("small.7z"));
  ASSERT_TRUE(OpensAndExtracts(whole, nullptr));
  // bytes of the packed data and of the (packed) header at the end
  for (size_t at : {size_t(40), size_t(1000), whole.size() / 2, whole.size() - 60, whole.size() - 10}) {
    SCOPED_TRACE(at);
    std::string damaged = whole;
    damaged[at] = char(damaged[at] ^ 0x55);
    EXPECT_FALSE(OpensAndExtracts(damaged, nullptr));
  }
}

// An archive of our writer (plain header) whose entry name is then replaced by `name`
// (same length), with the header CRCs made right again: what a hostile archive holds.
std::string ArchiveNamed(const std::u16string& name, const test::ScratchDir& dir) {
  std::string placeholder(name.size() - 4, 'q');
  placeholder += ".txt";
  WriteOptions o;
  o.compressHeader = false;
  WriteItem item;
  item.path = placeholder;
  item.data = "payload";
  std::string path = dir / "hostile.7z";
  WriteArchive(path, {item}, o);
  std::string bytes = ReadAll(path);
  std::string from, to;
  for (size_t i = 0; i < name.size(); ++i) {
    from += placeholder[i];
    from += '\0';
    to += char(name[i] & 0xFF);
    to += char(name[i] >> 8);
  }
  size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  bytes.replace(at, to.size(), to);
  auto le32 = [](std::string& b, size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[pos + i] = char(v >> (8 * i));
  };
  uint64_t headerPos = 32, headerSize = 0;
  for (int i = 0; i < 8; ++i) headerPos += uint64_t(uint8_t(bytes[12 + i])) << (8 * i);
  for (int i = 0; i < 8; ++i) headerSize += uint64_t(uint8_t(bytes[20 + i])) << (8 * i);
  le32(bytes, 28, Crc32(bytes.data() + headerPos, size_t(headerSize)));
  le32(bytes, 8, Crc32(bytes.data() + 12, 20));
  return bytes;
}

TEST(Reader, RefusesEntriesThatWouldLeaveTheTargetFolder) {
  const std::u16string kHostile[] = {u"../evil.txt", u"/tmp/evil.txt", u"\\evil.txt", u"C:evil.txt",
                                     u"a/../../evil.txt", u"file.txt:stream", u"a\\..\\..\\evil.txt", u"NUL.txt"};
  for (const auto& name : kHostile) {
    test::ScratchDir dir;
    std::string bytes = ArchiveNamed(name, dir);
    MemoryInStream in(bytes);
    Reader reader(in);
    ASSERT_EQ(reader.Entries().size(), 1u);
    ASSERT_EQ(reader.Entries()[0].name, name);
    std::string target = dir / "target";
    EXPECT_EQ(KindOf([&] { ExtractToFolder(reader, target, {}); }), ErrorKind::kUnsafePath);
    // nothing written: the scratch folder holds the archive only
    EXPECT_EQ(test::TreeOf(dir.path()).size(), 1u);
  }
}

TEST(Reader, ExtractsToAFolderWithTimes) {
  test::ScratchDir dir;
  FileInStream in(TestData("bcj2.7z"));
  Reader reader(in);
  std::vector<std::string> progressNames;
  uint64_t lastDone = 0, total = 0;
  FolderExtractOptions o;
  o.progress = [&](const std::string& name, uint64_t done, uint64_t all) {
    progressNames.push_back(name);
    EXPECT_GE(done, lastDone);
    lastDone = done;
    total = all;
    return true;
  };
  ExtractToFolder(reader, dir.path(), {}, o);
  EXPECT_EQ(test::TreeOf(dir.path()), test::TreeOf(TestData("src")));
  EXPECT_EQ(lastDone, total);
  EXPECT_EQ(test::ModifiedFileTime(dir / "data/big.txt"), test::ModifiedFileTime(TestData("src/data/big.txt")));
}

TEST(Reader, ProgressAnsweringFalseCancelsAndRemovesThePartialFile) {
  test::ScratchDir dir;
  FileInStream in(TestData("lzma2.7z"));
  Reader reader(in);
  FolderExtractOptions o;
  o.progress = [](const std::string& name, uint64_t, uint64_t) { return name != "data/big.txt"; };
  EXPECT_EQ(KindOf([&] { ExtractToFolder(reader, dir.path(), {}, o); }), ErrorKind::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/big.txt"));
}

}  // namespace
}  // namespace vornik::sevenzip
