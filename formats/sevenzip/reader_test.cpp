// The reader against archives made by 7-Zip (7zz) with each method, filter, solid mode and
// password setting, and against damaged and hostile archives.
#include "formats/sevenzip/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "formats/sevenzip/folder_extract.h"
#include "formats/sevenzip/sevenzip_test_support.h"

namespace vornik::sevenzip {
namespace {

using test::KindOf;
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
    {"lzma2", nullptr, 1, false},   {"lzma", nullptr, 1, false},     {"copy", nullptr, 9, false},
    {"bcj", nullptr, 1, false},     {"bcj2", nullptr, 1, false},     {"nonsolid", nullptr, 9, false},
    {"blocks", nullptr, 3, false},  {"lzma2mt", nullptr, 1, false},  {"aes", kPassword, 1, false},
    {"aeshdr", kPassword, 1, true}, {"aesbcj2", kPassword, 9, true}, {"aesuni", test::kNonAsciiPassword, 1, false},
};

// The further methods, each solid (NAME), not solid (NAME-ns) and not solid with encrypted
// data and header (NAME-ns-aes), and the filters, solid and not solid encrypted.
const char* const kMethodArchives[] = {"ppmd",     "ppmd-o32", "ppmd-o2",    "ppmd-full", "bzip2",
                                       "bzip2-mt", "deflate",  "deflate-x9", "deflate64"};
const char* const kFilterArchives[] = {
    "arm",   "armt",  "arm64",           "ia64",        "ppc",       "sparc", "riscv", "delta",
    "swap2", "swap4", "arm64-deflate64", "delta-bzip2", "riscv-ppmd"};

// Returns the twelve fixed archives plus three variants of each of the nine methods and two of
// each of the thirteen filters, 65 cases in all, each with the folder count and header encryption
// its variant implies.
std::vector<PeerArchive> AllPeerArchives() {
  std::vector<PeerArchive> all(std::begin(kPeerArchives), std::end(kPeerArchives));
  // The deque never moves its strings when it grows, so each c_str() stored in a PeerArchive stays
  // valid; being static, the names outlive this call and every test that reads them.
  static std::deque<std::string> names;  // storage for the names made here
  auto add = [&](const std::string& name, const char* password, size_t folders, bool headerEncrypted) {
    names.push_back(name);
    all.push_back({names.back().c_str(), password, folders, headerEncrypted});
  };
  for (const char* m : kMethodArchives) {
    // Solid: every file with data in one folder; "-ns": one folder per file, nine; "-ns-aes": nine
    // folders, encrypted data and header.
    add(m, nullptr, 1, false);
    add(std::string(m) + "-ns", nullptr, 9, false);
    add(std::string(m) + "-ns-aes", kPassword, 9, true);
  }
  // Filters get no plain not-solid variant, only the solid one and the not-solid encrypted one.
  for (const char* f : kFilterArchives) {
    add(f, nullptr, 1, false);
    add(std::string(f) + "-ns-aes", kPassword, 9, true);
  }
  return all;
}

// Lets the test framework show a case by its archive name rather than the struct's raw bytes.
void PrintTo(const PeerArchive& a, std::ostream* os) { *os << a.name; }

class PeerArchives : public ::testing::TestWithParam<PeerArchive> {
 protected:
  std::string path() const { return TestData(std::string(GetParam().name) + ".7z"); }
  ReaderOptions options() const {
    // Unencrypted archives get default options, with no password callback at all.
    return GetParam().password ? test::WithPassword(GetParam().password) : ReaderOptions{};
  }
};

// On one thread, and on two and four: folders, BZip2 blocks and LZMA2 parts that restart
// the dictionary decoded at once.
TEST_P(PeerArchives, ListsAndExtractsEveryEntryByteExactly) {
  const test::Tree expected = test::TreeOf(TestData("src"));
  // The same expected tree for every thread count, so extraction on two and four threads must hand
  // the sink exactly what the single-threaded one does.
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    FileInStream in(path());
    ReaderOptions o = options();
    o.threads = threads;
    Reader reader(in, o);
    EXPECT_EQ(reader.GetDatabase().folders.size(), GetParam().folders);
    EXPECT_EQ(reader.HeaderEncrypted(), GetParam().headerEncrypted);
    EXPECT_EQ(reader.HasEncryptedData(), GetParam().password != nullptr);
    // Does nothing for archives without encrypted data; for the others it fails before Extract if
    // the password does not fit.
    reader.CheckPassword();
    test::MemorySink sink;
    reader.Extract({}, sink);
    EXPECT_EQ(sink.entries, expected);
    // A clean extraction never calls Abort.
    EXPECT_EQ(sink.aborted, 0);
  }
}

// The directory bit must agree with isDirectory, only readonly.txt may carry the read-only bit,
// and modification times are compared with the source tree for files only.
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

// Test names may not contain '-', so "bzip2-ns-aes" is shown as "bzip2_ns_aes".
INSTANTIATE_TEST_SUITE_P(SevenZip, PeerArchives, ::testing::ValuesIn(AllPeerArchives()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// An archive of empty entries has no folders: each entry goes from Begin straight to End without
// any decoder being opened.
TEST(Reader, EmptyFilesAndFoldersWithoutAnyData) {
  FileInStream in(TestData("emptyonly.7z"));
  Reader reader(in);
  test::MemorySink sink;
  reader.Extract({}, sink);
  test::Tree expected = {{"emptydir", "<folder>"}, {"empty.txt", test::Summary("")}};
  EXPECT_EQ(sink.entries, expected);
  EXPECT_TRUE(reader.GetDatabase().folders.empty());
}

// The selected file sits inside a solid folder, so the entries before it are decoded and dropped;
// only that one entry may reach the sink.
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

// Unencrypted data never calls the callback; with the header and every folder encrypted it is
// still called once, since the answer and the derived keys are kept for the rest of the reader's
// life.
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

// Each password is tried on two archives: aes.7z, with names in the clear, and aeshdr.7z, whose
// header is encrypted.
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
    // Extraction stops at the first entry that fails, so exactly one entry is aborted.
    EXPECT_EQ(sink.aborted, 1);
    // encrypted names: the archive does not even open
    FileInStream hdr(TestData("aeshdr.7z"));
    EXPECT_EQ(KindOf([&] { Reader r(hdr, test::WithPassword(password)); }), ErrorKind::kWrongPassword);
  }
  // With no password callback at all, the encrypted header cannot be read.
  FileInStream hdr(TestData("aeshdr.7z"));
  EXPECT_EQ(KindOf([&] { Reader r(hdr); }), ErrorKind::kWrongPassword);
}

// The cases are empty input, two bytes, 64 filler bytes and a plain text file; each must be
// refused as kNotArchive, not as damage.
TEST(Reader, NonArchivesAreRefused) {
  for (std::string data :
       {std::string(), std::string("7z"), std::string(64, 'x'), ReadAll(TestData("src/readme.txt"))}) {
    MemoryInStream in(data);
    EXPECT_EQ(KindOf([&] { Reader r(in); }), ErrorKind::kNotArchive);
  }
}

// Opens and extracts an archive held in memory; true when that worked.
bool OpensAndExtracts(const std::string& bytes, const char* password) {
  MemoryInStream in(bytes);
  // Any ArchiveError, of whatever kind and from the constructor, the check or the extraction,
  // counts as failure; any other exception reaches the test framework.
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

// Each archive is first checked whole, so every failure below comes from the cut itself, at
// lengths from nothing through the first few dozen bytes to one byte short.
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

// Flipping bits of one byte, in the packed data or in the packed header at the end, must be caught
// by a decoder error or a CRC mismatch.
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

// Damage and truncation are tried on each coder (PPMd, BZip2, Deflate, Deflate64) and on filters
// chained with AES, so every decoder has to report bad input as an ArchiveError.
TEST(Reader, DamagedOrTruncatedDataOfEveryCoderFailsWithAnError) {
  // one file per folder: the first file's packed data starts at byte 32
  for (const char* name : {"ppmd-ns", "bzip2-ns", "deflate-ns", "deflate64-ns", "arm64-deflate64-ns-aes",
                           "delta-bzip2-ns-aes", "riscv-ppmd-ns-aes"}) {
    SCOPED_TRACE(name);
    std::string whole = ReadAll(TestData(std::string(name) + ".7z"));
    const char* password = std::string(name).find("aes") != std::string::npos ? kPassword : nullptr;
    for (size_t at : {size_t(33), size_t(200), size_t(3000)}) {
      std::string damaged = whole;
      damaged[at] = char(damaged[at] ^ 0x21);
      EXPECT_FALSE(OpensAndExtracts(damaged, password)) << "damaged at " << at;
    }
    // the packed data zeroed, the header kept
    std::string cut = whole;
    // Keeps the first 40 bytes and the last 2000, where the header lies, so the archive still
    // opens and the zeroed data must fail while decoding.
    std::fill(cut.begin() + 40, cut.end() - 2000, '\0');
    EXPECT_FALSE(OpensAndExtracts(cut, password));
  }
}

// What an extraction did: the entries begun, completed and aborted with their bytes, and
// the failure's kind and message.
std::string Outcome(const std::string& bytes, const char* password, unsigned threads,
                    const std::vector<bool>& selected = {}) {
  // Clearing data on Begin makes each Summary cover one entry, and recording the partial bytes at
  // Abort makes a comparison of logs show how far each run got before it failed.
  struct Recorder : ExtractSink {
    void Begin(size_t i, const Entry&) override {
      data.clear();
      log += "begin " + std::to_string(i);
    }
    void Write(const uint8_t* p, size_t n) override { data.append(reinterpret_cast<const char*>(p), n); }
    void End(size_t, const Entry&) override { log += ", " + test::Summary(data) + "\n"; }
    void Abort(size_t, const Entry&) override { log += ", aborted after " + test::Summary(data) + "\n"; }
    std::string log, data;
  } sink;
  MemoryInStream in(bytes);
  ReaderOptions o = password ? test::WithPassword(password) : ReaderOptions{};
  o.threads = threads;
  try {
    Reader reader(in, o);
    reader.Extract(selected, sink);
  } catch (const ArchiveError& e) {
    // The kind and the message both go into the log, so the thread counts must fail with the same
    // text as well as the same kind.
    sink.log += "error " + std::to_string(int(e.kind())) + ": " + e.what();
  }
  return sink.log;
}

// Six single-byte flips, one zeroed stretch and the intact archive are each extracted on one, two
// and four threads; the logs must match exactly, partial bytes and error message included.
TEST(Reader, DamagedDataFailsAlikeOnOneTwoAndFourThreads) {
  // several folders, BZip2 blocks, LZMA2 with dictionary resets, encrypted folders, and lone
  // folders that a worker decodes ahead of the caller
  for (const char* name : {"nonsolid", "blocks", "bzip2-mt", "bzip2-ns", "lzma2mt", "delta-bzip2-ns-aes", "aesbcj2",
                           "ppmd-ns", "deflate-ns", "bcj2", "lzma", "ppmd"}) {
    SCOPED_TRACE(name);
    const std::string whole = ReadAll(TestData(std::string(name) + ".7z"));
    const char* password = std::string(name).find("aes") != std::string::npos ? kPassword : nullptr;
    std::vector<std::string> variants;
    for (size_t at :
         {size_t(40), size_t(3000), whole.size() / 5, whole.size() / 3, whole.size() / 2, whole.size() * 2 / 3}) {
      std::string damaged = whole;
      damaged[at] = char(damaged[at] ^ 0x10);
      variants.push_back(damaged);
    }
    // the packed data cut short, the header kept where it was
    std::string zeroed = whole;
    // Zeros from the middle to 3000 bytes before the end, cutting the packed data short while the
    // header stays readable.
    std::fill(zeroed.begin() + long(whole.size() / 2), zeroed.end() - 3000, '\0');
    variants.push_back(zeroed);
    variants.push_back(whole);
    for (size_t v = 0; v < variants.size(); ++v) {
      SCOPED_TRACE("variant " + std::to_string(v));
      const std::string serial = Outcome(variants[v], password, 1);
      EXPECT_EQ(Outcome(variants[v], password, 2), serial);
      EXPECT_EQ(Outcome(variants[v], password, 4), serial);
    }
    // The intact archive itself must extract without error, so the comparisons above are not
    // between two failures that come too early.
    EXPECT_EQ(Outcome(whole, password, 1).find("error"), std::string::npos);
  }
}

// Selecting every entry whose index modulo 3 is not 1 leaves gaps, so the parallel path must build
// its jobs from selected entries only and still match the serial output.
TEST(Reader, ASelectionOnSeveralThreadsSkipsWhatIsNotSelected) {
  const std::string whole = ReadAll(TestData("nonsolid.7z"));
  MemoryInStream in(whole);
  Reader reader(in);
  std::vector<bool> selected(reader.Entries().size());
  for (size_t i = 0; i < selected.size(); ++i) selected[i] = i % 3 != 1;
  const std::string serial = Outcome(whole, nullptr, 1, selected);
  EXPECT_EQ(Outcome(whole, nullptr, 2, selected), serial);
  EXPECT_EQ(Outcome(whole, nullptr, 4, selected), serial);
  EXPECT_EQ(serial.find("error"), std::string::npos);
}

TEST(Reader, RefusesArchivesWithEntriesThatWouldLeaveTheTargetFolder) {
  // each holds a harmless entry before the hostile one: neither may be written
  std::string list = ReadAll(TestData("hostile.txt"));
  size_t count = 0;
  // Each line of the list names one archive; a last line without a newline is not counted.
  for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1, ++count) {
    std::string name = list.substr(at, end - at);
    SCOPED_TRACE(name);
    test::ScratchDir dir;
    FileInStream in(TestData(name));
    Reader reader(in);
    ASSERT_EQ(reader.Entries().size(), 2u);
    // The harmless first entry must not be written either, so the folder stays empty.
    EXPECT_EQ(KindOf([&] { ExtractToFolder(reader, dir / "target", {}); }), ErrorKind::kUnsafePath);
    EXPECT_TRUE(test::TreeOf(dir.path()).empty());
  }
  // The list must hold exactly ten hostile archives, so a shortened list cannot pass silently.
  EXPECT_EQ(count, 10u);
}

TEST(Reader, UnknownMethodsFailNamingTheMethodBeforeAnythingIsWritten) {
  struct Case {
    const char* archive;
    const char* message;
  } cases[] = {{"unknown-named.7z", "Unsupported compression method LZ4"},
               {"unknown-id.7z", "Unsupported compression method with id 7F7E7D7C"}};
  // Listing works, but both ExtractToFolder and Extract must fail with kUnsupported and the exact
  // message before any entry begins, since the methods are checked first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    test::ScratchDir dir;
    FileInStream in(TestData(c.archive));
    Reader reader(in);
    ASSERT_EQ(reader.Entries().size(), 1u);  // the listing works
    try {
      ExtractToFolder(reader, dir / "target", {});
      ADD_FAILURE() << "extracted";
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.kind(), ErrorKind::kUnsupported);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_TRUE(test::TreeOf(dir.path()).empty());
    test::MemorySink sink;
    EXPECT_EQ(KindOf([&] { reader.Extract({}, sink); }), ErrorKind::kUnsupported);
    EXPECT_TRUE(sink.order.empty());
  }
}

// Progress must never go back and must end with done equal to total, and the extracted tree and a
// file's modification time must match the source.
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
  // Answering false for data/big.txt cancels the extraction and deletes that partly written file.
  o.progress = [](const std::string& name, uint64_t, uint64_t) { return name != "data/big.txt"; };
  EXPECT_EQ(KindOf([&] { ExtractToFolder(reader, dir.path(), {}, o); }), ErrorKind::kCancelled);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/big.txt"));
}

}  // namespace
}  // namespace vornik::sevenzip
