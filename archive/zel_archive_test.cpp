// zel.lib through its four exports, as the engine calls them, against archives made by
// 7-Zip at build time (7zz itself cannot run under Wine).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "archive/zel_archive.h"
#include "formats/sevenzip/reader.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

using test::BuildFile;
using test::ScratchFolder;

// Casts through void* so the FARPROC from GetProcAddress becomes the typed export pointer. A
// missing export comes back null, which ExportsTheFourFunctions checks.
template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Members are initialised in declaration order, so `module` is loaded before the four lookups
// below use it.
struct Library {
  HMODULE module = LoadLibraryA(BuildFile("archive/zel.lib").c_str());
  ZelOpenListArchive open = Proc<ZelOpenListArchive>(module, "OpenListArchive");
  ZelCloseListArchive close = Proc<ZelCloseListArchive>(module, "CloseListArchive");
  ZelExtractArchive extract = Proc<ZelExtractArchive>(module, "ExtractArchive");
  ZelGetLastArchiveError lastError = Proc<ZelGetLastArchiveError>(module, "GetLastArchiveError");
};

// A function-local static: zel.lib is loaded on first use, once for the whole test run, and never
// unloaded.
const Library& Lib() {
  static Library lib;
  return lib;
}

// Any attributes count, so an existing folder also reads as present.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string Data(const std::string& name) { return BuildFile("formats/sevenzip/testdata/" + name); }

const char* const kPassword = "Secret123";
const char* const kNonAsciiPassword = "Gr\xfc\xdf" "e-7z";  // Windows-1252

// Files by path relative to `folder` ('\' separators), with their content; folders map to
// "<folder>".
std::map<std::string, std::string> Tree(const std::string& folder, const std::string& prefix = "") {
  // `prefix` carries the folders above, so a file deep down gets a key such as
  // "deep\a\b\c\note.txt". Because std::map sorts its keys, two trees compare equal whatever order
  // the file system lists them in. A folder that does not exist gives an empty map, which the
  // tests use to show nothing was written.
  std::map<std::string, std::string> tree;
  WIN32_FIND_DATAA fd;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return tree;
  do {
    std::string name = fd.cFileName;
    // Without skipping these, the recursion would descend into the same folder or its parent
    // forever.
    if (name == "." || name == "..") continue;
    std::string rel = prefix + name;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      tree[rel] = "<folder>";
      // Every key of the sub-tree starts with "rel\", so merging it never meets a key already
      // present.
      auto sub = Tree(folder + "\\" + name, rel + "\\");
      tree.insert(sub.begin(), sub.end());
    } else {
      std::string content;
      ReadFileBytes(folder + "\\" + name, content);
      tree[rel] = content;
    }
  } while (FindNextFileA(h, &fd));
  FindClose(h);
  return tree;
}

// A listing copied out before CloseListArchive (the entries' path pointers are not
// valid after it; `names` holds the paths).
struct Listing {
  void* handle = nullptr;
  std::vector<ZelListEntry> entries;
  std::vector<std::string> names;
  int32_t error = 0;
};

// The zeros go to open parameters this harness does not use. `count` starts at -1 and is only read
// after a successful open.
Listing List(const std::string& archive, const char* password = "", ZelPasswordCallback callback = nullptr) {
  Listing l;
  ZelListEntry* first = nullptr;
  int32_t count = -1;
  l.handle = Lib().open(archive.c_str(), 0, callback, 0, 0, 0, password, &first, &count);
  // The error is read right after the failed call, before another call can store a new one.
  if (!l.handle) {
    l.error = Lib().lastError();
    return l;
  }
  // Entries and their paths are copied here because CloseListArchive, called next, leaves the
  // entries' path pointers invalid.
  for (int32_t i = 0; i < count; ++i) {
    l.entries.push_back(first[i]);
    l.names.push_back(first[i].path);
  }
  Lib().close(l.handle);
  return l;
}

// The defaults extract every file, keep folder paths, and use no password and no callbacks.
struct Extraction {
  std::vector<std::string> names;  // empty: no list
  // Mode 0 is used where the read-only attribute is expected back.
  // WithoutPathsAndWithoutAttributes sets 1 and expects it not restored.
  BYTE mode = 0;
  // 0 drops the stored folders and writes each file straight into the target, as
  // WithoutPathsAndWithoutAttributes shows.
  int32_t withPaths = 1;
  const char* password = "";
  ZelPasswordCallback passwordCallback = nullptr;
  ZelProgressCallback progress = nullptr;
  ZelFileDoneCallback fileDone = nullptr;
  ZelOverwriteCallback overwrite = nullptr;
};

// ExtractArchive; 0 on success, else the error code.
int32_t Extract(const std::string& archive, const std::string& target, const Extraction& x = {}) {
  // ZelFileList takes non-const char*, so the names are copied into `names` for writable storage.
  // `names` is never resized afterwards, so the pointers stay valid through the call.
  std::vector<char*> pointers;
  std::vector<std::string> names = x.names;
  for (auto& n : names) pointers.push_back(n.data());
  ZelFileList list{pointers.data(), int32_t(pointers.size())};
  // An empty name list is passed as a null list, which extracts the whole archive. ExtractArchive
  // returns nonzero on success.
  int32_t ok = Lib().extract(archive.c_str(), x.withPaths, target.c_str(), names.empty() ? nullptr : &list, x.mode,
                             x.password, x.passwordCallback, x.progress, x.fileDone, x.overwrite);
  return ok ? 0 : Lib().lastError();
}

TEST(ZelLib, ExportsTheFourFunctions) {
  // ASSERT stops here when the library failed to load, so the lookups are not judged against a
  // null module.
  ASSERT_NE(Lib().module, nullptr);
  EXPECT_NE(Lib().open, nullptr);
  EXPECT_NE(Lib().close, nullptr);
  EXPECT_NE(Lib().extract, nullptr);
  EXPECT_NE(Lib().lastError, nullptr);
}

// `name` is the archive's file name in testdata without ".7z". `password` is "" for archives
// without encryption.
struct PeerArchive {
  const char* name;
  const char* password;
};

// Lets gtest print a parameter by its archive name rather than as raw bytes.
void PrintTo(const PeerArchive& a, std::ostream* os) { *os << a.name; }

class PeerArchives : public ::testing::TestWithParam<PeerArchive> {};

// As the engine does: list, then extract every listed name.
TEST_P(PeerArchives, ListsAndExtractsByteExactly) {
  std::string archive = Data(std::string(GetParam().name) + ".7z");
  Listing l = List(archive, GetParam().password);
  ASSERT_EQ(l.error, 0);
  // The archives were made from the src folder, so its tree is both the expected listing and the
  // expected extraction.
  auto expected = Tree(Data("src"));
  std::vector<std::string> expectedNames;
  // The map is sorted, so these names come out sorted. The listing's names are sorted too before
  // comparing, since the archive may store them in another order.
  for (const auto& [name, content] : expected) expectedNames.push_back(name);
  std::vector<std::string> names = l.names;
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expectedNames);

  for (size_t i = 0; i < l.entries.size(); ++i) {
    const ZelListEntry& e = l.entries[i];
    // names[i] was copied from entries[i], so the two stay paired.
    const std::string& path = l.names[i];
    SCOPED_TRACE(path);
    WIN32_FILE_ATTRIBUTE_DATA source;
    ASSERT_TRUE(GetFileAttributesExA(Data("src\\" + path).c_str(), GetFileExInfoStandard, &source));
    bool folder = (source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    EXPECT_EQ((e.flags & kZelEntryFolder) != 0, folder);
    EXPECT_EQ((e.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, folder);
    // Folders and empty files hold no encrypted data, so only entries with a size are flagged. For
    // unencrypted archives password[0] is the terminating zero, so every flag must be clear.
    EXPECT_EQ((e.flags & kZelEntryEncrypted) != 0, GetParam().password[0] && e.size > 0);
    EXPECT_EQ(e.size, folder ? 0 : expected[path].size());
    if (!folder) {
      // Times are compared only for files; folders are skipped.
      EXPECT_EQ(CompareFileTime(&e.modified, &source.ftLastWriteTime), 0);
    }
  }

  ScratchFolder dir("zel-peer");
  Extraction x;
  x.names = l.names;
  x.password = GetParam().password;
  // Every listed name is passed, as the engine does, not an empty list.
  ASSERT_EQ(Extract(archive, dir / "out", x), 0);
  EXPECT_EQ(Tree(dir / "out"), expected);
  // Beyond contents, the extraction must restore last-write times and, in mode 0, the read-only
  // attribute.
  WIN32_FILE_ATTRIBUTE_DATA a, b;
  ASSERT_TRUE(GetFileAttributesExA((dir / "out\\data\\big.txt").c_str(), GetFileExInfoStandard, &a));
  ASSERT_TRUE(GetFileAttributesExA(Data("src\\data\\big.txt").c_str(), GetFileExInfoStandard, &b));
  EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0);
  EXPECT_TRUE(GetFileAttributesA((dir / "out\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

// The hand-picked archives; AllPeerArchives adds the generated method and filter variants to them.
const PeerArchive kPeerArchives[] = {
    {"lzma2", ""}, {"lzma", ""},          {"copy", ""},          {"bcj", ""},
    {"bcj2", ""},  {"nonsolid", ""},      {"blocks", ""},        {"lzma2mt", ""},
    {"aes", kPassword}, {"aeshdr", kPassword}, {"aesbcj2", kPassword}, {"aesuni", kNonAsciiPassword},
};
// The further methods (solid, not solid, not solid and encrypted) and filters (solid, not
// solid and encrypted), as make_test_archives.py names them.
std::vector<PeerArchive> AllPeerArchives() {
  // PeerArchive holds a const char*, so the generated names must outlive the returned vector and
  // every test run from it. A static deque keeps them, and pushing onto a deque leaves earlier
  // strings in place.
  static std::deque<std::string> names;
  std::vector<PeerArchive> all(std::begin(kPeerArchives), std::end(kPeerArchives));
  auto add = [&](const std::string& name, const char* password) {
    names.push_back(name);
    all.push_back({names.back().c_str(), password});
  };
  // Each method gives three archives and each filter two, so the suite covers 12 + 9 × 3 + 13 × 2
  // = 65 archives.
  for (const char* m : {"ppmd", "ppmd-o32", "ppmd-o2", "ppmd-full", "bzip2", "bzip2-mt", "deflate", "deflate-x9",
                        "deflate64"}) {
    add(m, "");
    add(std::string(m) + "-ns", "");
    add(std::string(m) + "-ns-aes", kPassword);
  }
  for (const char* f : {"arm", "armt", "arm64", "ia64", "ppc", "sparc", "riscv", "delta", "swap2", "swap4",
                        "arm64-deflate64", "delta-bzip2", "riscv-ppmd"}) {
    add(f, "");
    add(std::string(f) + "-ns-aes", kPassword);
  }
  return all;
}

// The reader the library is built on, in its Windows build, on one, two and four threads:
// folders, BZip2 blocks and LZMA2 parts decoded at once come out byte for byte.
TEST_P(PeerArchives, TheReaderExtractsByteExactlyOnOneTwoAndFourThreads) {
  // Collects each file's bytes without its name: Begin clears the buffer, Write appends, and End
  // keeps a file's contents. A multiset allows equal contents and ignores the order in which
  // parallel decoding finishes files.
  struct Contents : sevenzip::ExtractSink {
    void Begin(size_t, const sevenzip::Entry&) override { current.clear(); }
    void Write(const uint8_t* data, size_t size) override { current.append(reinterpret_cast<const char*>(data), size); }
    void End(size_t, const sevenzip::Entry& e) override {
      if (!e.isDirectory) files.insert(current);
    }
    // Counted so that a file abandoned midway fails the test through the check that `aborted`
    // stays 0.
    void Abort(size_t, const sevenzip::Entry&) override { ++aborted; }
    std::string current;
    std::multiset<std::string> files;
    int aborted = 0;
  };
  std::multiset<std::string> expected;
  for (const auto& [name, content] : Tree(Data("src")))
    if (content != "<folder>") expected.insert(content);
  std::wstring wide;
  // Each byte becomes one UTF-16 code unit. Going through unsigned char stops a byte such as 0xFC
  // from sign-extending into a large value.
  for (char c : std::string(GetParam().password)) wide += wchar_t(static_cast<unsigned char>(c));
  const std::u16string password(wide.begin(), wide.end());
  // A fresh stream and reader for each thread count, so no state carries over between runs.
  for (unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    sevenzip::FileInStream in(Data(std::string(GetParam().name) + ".7z"));
    sevenzip::ReaderOptions o;
    o.threads = threads;
    // Every request for a password gets the same one, which is empty for unencrypted archives.
    o.password = [&] { return std::optional<std::u16string>(password); };
    sevenzip::Reader reader(in, o);
    Contents sink;
    // An empty selection; the comparison with every src file shows it extracts the whole archive.
    reader.Extract({}, sink);
    EXPECT_EQ(sink.files, expected);
    EXPECT_EQ(sink.aborted, 0);
  }
}

// gtest parameter names may hold only letters, digits and underscores, so the dashes in names like
// "ppmd-ns-aes" become underscores.
INSTANTIATE_TEST_SUITE_P(ZelLib, PeerArchives, ::testing::ValuesIn(AllPeerArchives()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
});

// Shared by both callbacks; each test that counts resets it first.
int g_passwordAsked = 0;
// Writes the password into the library's buffer and returns 1 to say one was given.
int WINAPI GivePassword(char* buffer) {
  ++g_passwordAsked;
  std::strcpy(buffer, kPassword);
  return 1;
}
// Returning 0 gives no password, so an open that needs one must fail.
int WINAPI GiveNoPassword(char*) {
  ++g_passwordAsked;
  return 0;
}

// Three ways to be without the right password: wrong text, a callback that gives none, and neither
// text nor callback.
TEST(ZelLib, WrongOrMissingPasswordFailsTheListingWith1003) {
  for (const char* archive : {"aes.7z", "aeshdr.7z", "aesbcj2.7z"}) {
    SCOPED_TRACE(archive);
    EXPECT_EQ(List(Data(archive), "wrong").error, kZelErrorCannotOpen);
    g_passwordAsked = 0;
    EXPECT_EQ(List(Data(archive), "", GiveNoPassword).error, kZelErrorCannotOpen);
    // With empty text the callback is asked, and only once, even though the open fails.
    EXPECT_EQ(g_passwordAsked, 1);
    EXPECT_EQ(List(Data(archive)).error, kZelErrorCannotOpen);
    ScratchFolder dir("zel-wrong");
    Extraction x;
    x.password = "wrong";
    // Extraction with the wrong text fails with the same code as the listing.
    EXPECT_EQ(Extract(Data(archive), dir / "out", x), kZelErrorCannotOpen);
  }
}

TEST(ZelLib, PasswordCallbackIsAskedOnceWhenNoTextIsGiven) {
  g_passwordAsked = 0;
  // aesbcj2.7z needs the password at open, and the callback is asked exactly once for it.
  EXPECT_EQ(List(Data("aesbcj2.7z"), "", GivePassword).error, 0);
  EXPECT_EQ(g_passwordAsked, 1);
  // the text wins; an archive without encryption never asks
  EXPECT_EQ(List(Data("aes.7z"), kPassword, GiveNoPassword).error, 0);
  EXPECT_EQ(List(Data("lzma2.7z"), "", GiveNoPassword).error, 0);
  // Neither of the last two listings asked the callback.
  EXPECT_EQ(g_passwordAsked, 1);
  ScratchFolder dir("zel-callback");
  Extraction x;
  x.passwordCallback = GivePassword;
  // Extraction with only a callback succeeds and asks it once more.
  EXPECT_EQ(Extract(Data("aeshdr.7z"), dir / "out", x), 0);
  EXPECT_EQ(g_passwordAsked, 2);
}

TEST(ZelLib, ErrorCodesOfTheListing) {
  ScratchFolder dir("zel-errors");
  std::string whole;
  ASSERT_TRUE(ReadFileBytes(Data("small.7z"), whole));
  // Cutting the last 40 bytes leaves a file that starts like an archive but cannot be opened.
  ASSERT_TRUE(WriteFileBytes(dir / "cut.7z", whole.substr(0, whole.size() - 40)));
  EXPECT_EQ(List(dir / "missing.7z").error, kZelErrorNotFound);
  // A folder's path counts as not found, not as an unreadable archive.
  EXPECT_EQ(List(dir.path()).error, kZelErrorNotFound);
  EXPECT_EQ(List(dir / "*.7z").error, kZelErrorIllegalPath);
  // A plain text file is found but is no archive.
  EXPECT_EQ(List(Data("src\\readme.txt")).error, kZelErrorCannotOpen);
  EXPECT_EQ(List(dir / "cut.7z").error, kZelErrorCannotOpen);
  // a failure stays readable until the next failure
  EXPECT_EQ(List(Data("small.7z")).error, 0);
  // The earlier listings failed, and the successful one in between did not reset the stored code.
  EXPECT_EQ(Lib().lastError(), kZelErrorCannotOpen);
}

TEST(ZelLib, ListingEntriesAndHandles) {
  Listing l = List(Data("stored.7z"));
  ASSERT_EQ(l.error, 0);
  // Names keep the archive's order and use backslashes.
  ASSERT_EQ(l.names, (std::vector<std::string>{"harmless.txt", "sub\\second.txt"}));
  EXPECT_EQ(l.entries[1].size, 2u);
  EXPECT_EQ(l.entries[1].index, 1u);
  // Only the CRC flag: a plain file, neither folder nor encrypted.
  EXPECT_EQ(l.entries[1].flags, kZelEntryHasCrc);
  EXPECT_EQ(l.entries[0].packedSize, 9u);
  // closing twice or closing nonsense does no harm
  Lib().close(l.handle);
  Lib().close(nullptr);
  int dummy = 0;
  // A pointer the library never returned.
  Lib().close(&dummy);
}

TEST(ZelLib, DamagedDataFailsTheExtractionWith1004AndLeavesNoPartialFile) {
  ScratchFolder dir("zel-damaged");
  std::string whole;
  ASSERT_TRUE(ReadFileBytes(Data("small.7z"), whole));
  // XOR with 0x55 flips bits at offset 5000. The listing below still succeeds, so the damage lies
  // where only decoding meets it.
  whole[5000] = char(whole[5000] ^ 0x55);
  ASSERT_TRUE(WriteFileBytes(dir / "damaged.7z", whole));
  ASSERT_EQ(List(dir / "damaged.7z").error, 0);
  EXPECT_EQ(Extract(dir / "damaged.7z", dir / "out"), kZelErrorDamaged);
  auto tree = Tree(dir / "out");
  // Neither file of the archive is left, complete or partial.
  EXPECT_EQ(tree.count("readme.txt") + tree.count("bin\\prog.exe"), 0u);
  EXPECT_EQ(tree.count("bin"), 0u);  // made for the partial file, and gone with it
}

TEST(ZelLib, UnknownMethodsFailWith1003WithoutCreatingAnyFolder) {
  for (const char* archive : {"unknown-named.7z", "unknown-id.7z"}) {
    SCOPED_TRACE(archive);
    ScratchFolder dir("zel-unknown");
    EXPECT_EQ(List(Data(archive)).error, kZelErrorCannotOpen);
    // Neither "out" nor "deeper" exists yet, so any folder made before the method check would show
    // in the next line.
    EXPECT_EQ(Extract(Data(archive), dir / "out\\deeper"), kZelErrorCannotOpen);
    EXPECT_TRUE(Tree(dir.path()).empty());
  }
}

TEST(ZelLib, RefusesHostileArchivesWithoutWritingAnything) {
  std::string list;
  ASSERT_TRUE(ReadFileBytes(Data("hostile.txt"), list));
  size_t count = 0;
  // hostile.txt names one archive per line; blank lines, such as one after the last name, are
  // skipped.
  for (const std::string& name : SplitLines(list)) {
    if (name.empty()) continue;
    SCOPED_TRACE(name);
    ++count;
    ScratchFolder dir("zel-hostile");
    Listing l = List(Data(name));
    // Listing these archives succeeds. The refusal comes only at extraction, both for the listed
    // names and for the whole archive.
    ASSERT_EQ(l.error, 0);
    Extraction x;
    x.names = l.names;
    EXPECT_EQ(Extract(Data(name), dir / "out", x), kZelErrorUnsafeEntry);
    EXPECT_EQ(Extract(Data(name), dir / "out"), kZelErrorUnsafeEntry);
    EXPECT_TRUE(Tree(dir.path()).empty());
  }
  // Pins the count at ten, so a shortened list or a failed split cannot pass by running fewer
  // archives.
  EXPECT_EQ(count, 10u);
  ScratchFolder dir("zel-hostile");
  // Nothing may have been written to an absolute path on drive C: or into the scratch folder above
  // "out".
  EXPECT_FALSE(FileExists("C:\\evil.txt"));
  EXPECT_FALSE(FileExists(dir / "evil.txt"));
}

// An exact path selects one file. A folder name, matched without regard to case, takes everything
// below it. Forward slashes work as separators, and a wildcard without a folder matches files in
// any folder. An unknown name fails with kZelErrorNameNotFound; a parent step, a drive path or an
// empty name fails with kZelErrorIllegalPath. In all failing cases nothing is written.
TEST(ZelLib, SelectsByNameFolderAndWildcard) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> files;  // expected files
    int32_t error;
  } cases[] = {
      {{"data\\zeros.bin"}, {"data\\zeros.bin"}, 0},
      {{"DEEP"}, {"deep\\a\\b\\c\\note.txt"}, 0},
      {{"deep/a/b/c/note.txt", "readme.txt"}, {"deep\\a\\b\\c\\note.txt", "readme.txt"}, 0},
      {{"*.exe", "bin\\*.dll"}, {"bin\\helper.dll", "bin\\prog.exe"}, 0},
      {{"no-such-file.txt"}, {}, kZelErrorNameNotFound},
      {{"..\\readme.txt"}, {}, kZelErrorIllegalPath},
      {{"C:\\readme.txt"}, {}, kZelErrorIllegalPath},
      {{""}, {}, kZelErrorIllegalPath},
  };
  for (const auto& c : cases) {
    // Every case has at least one name, so c.names[0] exists.
    SCOPED_TRACE(c.names[0]);
    ScratchFolder dir("zel-select");
    Extraction x;
    x.names = c.names;
    EXPECT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), c.error);
    // Folders are left out, so only written files are compared, in the map's sorted order.
    std::vector<std::string> files;
    for (const auto& [name, content] : Tree(dir / "out"))
      if (content != "<folder>") files.push_back(name);
    EXPECT_EQ(files, c.files);
  }
}

TEST(ZelLib, WithoutPathsAndWithoutAttributes) {
  ScratchFolder dir("zel-flat");
  Extraction x;
  x.withPaths = 0;
  x.mode = 1;
  x.names = {"readonly.txt", "deep\\a\\b\\c\\note.txt"};
  ASSERT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), 0);
  auto tree = Tree(dir / "out");
  // Two keys and no folder: nothing but the two files is created.
  EXPECT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree["note.txt"], "deep note\r\n");
  // Mode 1 does not restore the read-only attribute the archive stores.
  EXPECT_FALSE(GetFileAttributesA((dir / "out\\readonly.txt").c_str()) & FILE_ATTRIBUTE_READONLY);
}

struct OverwriteCall {
  std::string existing, archived;
  // Sizes rebuilt from the low and high 32-bit halves the callback receives.
  uint64_t existingSize, newSize;
};
std::vector<OverwriteCall> g_overwriteCalls;
int g_overwriteAnswer = 0;
// The unnamed parameters are ignored. For example, high 1 and low 5 give 0x100000005.
int WINAPI Overwrite(const char* existing, uint32_t existingLow, uint32_t existingHigh, uint32_t, uint32_t,
                     const char* archived, uint32_t newLow, uint32_t newHigh, uint32_t, uint32_t) {
  g_overwriteCalls.push_back(
      {existing, archived, uint64_t(existingHigh) << 32 | existingLow, uint64_t(newHigh) << 32 | newLow});
  return g_overwriteAnswer;
}

TEST(ZelLib, OverwriteAnswers) {
  ScratchFolder dir("zel-overwrite");
  Extraction x;
  x.names = {"readme.txt", "readonly.txt"};
  x.overwrite = Overwrite;
  // Extracted once into an empty folder, so every later run meets both files already present.
  ASSERT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), 0);
  // The archived readme's text, to tell a replaced file from a kept one.
  std::string original = Tree(dir / "out")["readme.txt"];
  const struct {
    int answer;
    bool replaced;  // both files
    int32_t error;
    size_t calls;
  } cases[] = {
      {kZelOverwriteKeep, false, 0, 2},        {kZelOverwrite, true, 0, 2},
      {kZelOverwriteKeepAll, false, 0, 1},     {kZelOverwriteAll, true, 0, 1},
      {kZelOverwriteStop, false, kZelErrorCancelled, 1},
  };
  // Keep and Overwrite answer for one file, so each file asks, giving two calls. KeepAll and All
  // answer for the rest after one call. Stop ends the extraction after the first call with
  // kZelErrorCancelled, and both files keep "changed".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The read-only flag is cleared so the file can be rewritten, then set again so each run must
    // also replace a read-only file.
    SetFileAttributesA((dir / "out\\readonly.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(WriteFileBytes(dir / "out\\readme.txt", "changed"));
    ASSERT_TRUE(WriteFileBytes(dir / "out\\readonly.txt", "changed"));
    SetFileAttributesA((dir / "out\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    g_overwriteCalls.clear();
    g_overwriteAnswer = c.answer;
    EXPECT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), c.error);
    auto tree = Tree(dir / "out");
    EXPECT_EQ(tree["readme.txt"], c.replaced ? original : "changed");
    EXPECT_EQ(tree["readonly.txt"], c.replaced ? "do not change\n" : "changed");
    ASSERT_EQ(g_overwriteCalls.size(), c.calls);
    EXPECT_EQ(g_overwriteCalls[0].archived, "readme.txt");
    // The existing file is passed as a full path; its last 15 characters are "\out\readme.txt".
    EXPECT_EQ(g_overwriteCalls[0].existing.substr(g_overwriteCalls[0].existing.size() - 15), "\\out\\readme.txt");
    // 7 is the length of "changed", the text just written.
    EXPECT_EQ(g_overwriteCalls[0].existingSize, 7u);
    EXPECT_EQ(g_overwriteCalls[0].newSize, original.size());
  }
  // without a callback existing files are overwritten
  ASSERT_TRUE(WriteFileBytes(dir / "out\\readme.txt", "changed"));
  x.overwrite = nullptr;
  EXPECT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), 0);
  EXPECT_EQ(Tree(dir / "out")["readme.txt"], original);
}

std::vector<std::pair<std::string, uint64_t>> g_progress;
uint64_t g_total = 0;
std::string g_stopAt;
// Returns 0, which cancels, only for the file named by g_stopAt. An empty g_stopAt never cancels.
int WINAPI Progress(const char* name, uint64_t done, uint64_t total) {
  g_progress.emplace_back(name, done);
  g_total = total;
  return g_stopAt.empty() || name != g_stopAt;
}
std::vector<std::pair<int32_t, int32_t>> g_filesDone;
// Returns 1 to go on after each file.
int WINAPI FileDone(int32_t done, int32_t total) {
  g_filesDone.emplace_back(done, total);
  return 1;
}

TEST(ZelLib, ProgressCallbacksAndCancel) {
  ScratchFolder dir("zel-progress");
  Extraction x;
  x.progress = Progress;
  x.fileDone = FileDone;
  g_progress.clear();
  g_filesDone.clear();
  g_stopAt.clear();
  ASSERT_EQ(Extract(Data("lzma2.7z"), dir / "out", x), 0);
  ASSERT_FALSE(g_progress.empty());
  // Bytes done never go back.
  for (size_t i = 1; i < g_progress.size(); ++i) EXPECT_GE(g_progress[i].second, g_progress[i - 1].second);
  EXPECT_EQ(g_progress.back().second, g_total);
  // 3236266 bytes in all, and the last report must reach this total.
  EXPECT_EQ(g_total, 40000u + 98304 + 200003 + 2662400 + 163840 + 71680 + 11 + 14 + 14);
  // Seventeen reports, counted up to 17 of 17.
  EXPECT_EQ(g_filesDone.size(), 17u);
  EXPECT_EQ(g_filesDone.back(), std::make_pair(int32_t(17), int32_t(17)));

  // answering 0 stops; the file being written goes
  ScratchFolder other("zel-progress");
  // Progress names are archive paths with backslashes.
  g_stopAt = "data\\big.txt";
  EXPECT_EQ(Extract(Data("lzma2.7z"), other / "out", x), kZelErrorCancelled);
  EXPECT_FALSE(FileExists(other / "out\\data\\big.txt"));
}

TEST(ZelLib, ExtractsBelowATargetFolderLongerThanMaxPath) {
  ScratchFolder dir("zel-long");
  // More than 240 characters are added below the scratch folder, so the target exceeds MAX_PATH
  // (260) before any file name is added.
  std::string target = dir / std::string(120, 'a') + "\\" + std::string(120, 'b');
  ASSERT_EQ(Extract(Data("stored.7z"), target), 0);
  HANDLE h = CreateFileW((L"\\\\?\\" + std::wstring(target.begin(), target.end()) + L"\\sub\\second.txt").c_str(),
                         GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

}  // namespace
}  // namespace vornik
