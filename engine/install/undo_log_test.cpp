/*
 * Exercises the undo log against real files in scratch folders: creating the four files, flushing
 * pending entries, repairing files out of step, parsing and formatting their texts, reading them
 * in blocks, unwrapping entry data, and the journal that holds entries before a flush. The pending
 * entries and the run state are process-wide, so each test clears PendingUndoEntries and, where it
 * uses the journal, calls ResetRunUndoState first. The journal tests create the four files before
 * pointing NATIVE_LOGGING at the base, because UndoLogBase only takes that variable when all four
 * files exist there.
 */
#include "engine/install/undo_log.h"

#include <gtest/gtest.h>

#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// Gives "<missing>" when the file cannot be read, so that an absent file never compares equal to
// an empty one.
std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : "<missing>";
}

// Any attributes count, so a folder standing in a file's place reads as present too.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(UndoLog, FilesPresentMakesAWholeLogOrNone) {
  test::ScratchFolder dir("undo-present");
  const std::string base = dir / "log";
  EXPECT_FALSE(UndoLogFilesPresent(base, false));
  EXPECT_FALSE(Exists(base + ".native.data.log"));
  EXPECT_TRUE(UndoLogFilesPresent(base, true));
  // Creation leaves all four files present and empty.
  for (const char* s : kUndoLogSuffixes) EXPECT_EQ(Contents(base + s), "") << s;
  EXPECT_TRUE(UndoLogFilesPresent(base, false));

  // some of the four: never completed
  ASSERT_TRUE(DeleteFileA((base + ".native.weight.log").c_str()));
  // With three of the four present, creating is refused: the result is false and the deleted file
  // is not made again.
  EXPECT_FALSE(UndoLogFilesPresent(base, true));
  EXPECT_FALSE(Exists(base + ".native.weight.log"));
  // a folder that does not exist is not made
  EXPECT_FALSE(UndoLogFilesPresent(dir / "none\\log", true));
  EXPECT_FALSE(Exists(dir / "none"));
  // one name taken by a folder: the three made are removed again
  ASSERT_TRUE(CreateDirectoryA((dir / "busy.native.weight.log").c_str(), nullptr));
  EXPECT_FALSE(UndoLogFilesPresent(dir / "busy", true));
  EXPECT_FALSE(Exists(dir / "busy.native.elements.log"));
  EXPECT_FALSE(Exists(dir / "busy.native.data.log"));
}

TEST(UndoLog, FlushAppendsAndEmptiesThePendingEntries) {
  test::ScratchFolder dir("undo-flush");
  UndoEntries& pending = PendingUndoEntries();
  // Entries left pending by another test would otherwise be flushed here.
  pending.Clear();
  // nothing pending: nothing written, no folder made
  EXPECT_EQ(FlushUndoLog(dir / "sub\\log"), "");
  EXPECT_FALSE(Exists(dir / "sub"));

  pending.Append("Delete File", "C:\\App\\a.exe", "1024", "Win32");
  pending.Append("Delete Folder", "C:\\App\\x,C:\\App", "2048", "x64");
  // The result is the base's own folder, two levels of which were missing.
  EXPECT_EQ(FlushUndoLog(dir / "sub\\deeper\\log"), dir / "sub\\deeper");
  EXPECT_TRUE(pending.Empty());
  const std::string base = dir / "sub\\deeper\\log";
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\nDelete Folder\r\n");
  // A data text that holds a comma is written to its line as it was appended.
  EXPECT_EQ(Contents(base + ".native.data.log"), "C:\\App\\a.exe\r\nC:\\App\\x,C:\\App\r\n");
  EXPECT_EQ(Contents(base + ".native.weight.log"), "1024\r\n2048\r\n");
  EXPECT_EQ(Contents(base + ".native.bitness.log"), "Win32\r\nx64\r\n");

  pending.Append("Delete Service", "svc", "5120", "Win32");
  // The folder exists after the first flush, so nothing is reported as created; the new entry is
  // appended after the two already there.
  EXPECT_EQ(FlushUndoLog(base), "");  // the folder is there now
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\nDelete Folder\r\nDelete Service\r\n");
  EXPECT_EQ(Contents(base + ".native.weight.log"), "1024\r\n2048\r\n5120\r\n");
}

TEST(UndoLog, AFailedFlushKeepsTheFilesInStep) {
  test::ScratchFolder dir("undo-fail");
  const std::string base = dir / "log";
  UndoEntries& pending = PendingUndoEntries();
  pending.Clear();
  pending.Append("Delete File", "a", "1024", "Win32");
  FlushUndoLog(base);
  // the third file cannot be opened (held without sharing): the first two go back to what
  // they were
  const std::string weight = base + ".native.weight.log";
  // Share mode 0 holds the weight file without sharing, so the flush cannot open it while this
  // handle is open.
  HANDLE held = CreateFileA(weight.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  pending.Append("Delete File", "b", "1024", "Win32");
  FlushUndoLog(base);
  // The failed flush keeps its entry pending, and the two files it had appended to are back at one
  // line.
  EXPECT_EQ(pending.Size(), 1u);  // still pending
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\n");
  EXPECT_EQ(Contents(base + ".native.data.log"), "a\r\n");
  CloseHandle(held);
  // Once the handle is closed, the same pending entry is written, and every file gets its second
  // line.
  FlushUndoLog(base);
  EXPECT_EQ(Contents(base + ".native.data.log"), "a\r\nb\r\n");
  EXPECT_EQ(Contents(base + ".native.bitness.log"), "Win32\r\nWin32\r\n");
  // files a failed flush had made are gone again
  pending.Append("Delete File", "c", "1024", "Win32");
  // A folder takes the data file's name in a fresh base, so this flush fails.
  ASSERT_TRUE(CreateDirectoryA((dir / "fresh.native.data.log").c_str(), nullptr));
  FlushUndoLog(dir / "fresh");
  EXPECT_FALSE(Exists(dir / "fresh.native.elements.log"));
  // The entry the failed flush kept pending must not reach the next test.
  pending.Clear();
}

// Each case writes the four files as before, appends the entry "Delete File", "c", "9", "x64" and
// flushes. Take the first case: the files hold 2, 2, 2 and 1 lines, so only the first entry is
// complete. The files are written anew from it, and c follows as line two. In the damaged case the
// middle bitness "x6" drops the entry "z", so c comes third. The in-step case shows "0x10" and
// "WIN32" kept as they were.
TEST(UndoLog, FlushRepairsTheFilesBeforeItAppends) {
  struct Case {
    const char* what;
    std::array<std::string, 4> before, after;
  } cases[] = {
      {"a crash before the bitness line",
       {"Delete File\r\nDelete File\r\n", "a\r\nb\r\n", "1024\r\n1024\r\n", "Win32\r\n"},
       {"Delete File\r\nDelete File\r\n", "a\r\nc\r\n", "1024\r\n9\r\n", "Win32\r\nx64\r\n"}},
      {"a torn data line",
       {"Delete File\r\nDelete File\r\n", "a\r\nC:\\Ap", "1024\r\n", "Win32\r\n"},
       {"Delete File\r\nDelete File\r\n", "a\r\nc\r\n", "1024\r\n9\r\n", "Win32\r\nx64\r\n"}},
      {"a hand edit without the last break",
       {"Delete File", "a", "1024", "Win32"},
       {"Delete File\r\nDelete File\r\n", "a\r\nc\r\n", "1024\r\n9\r\n", "Win32\r\nx64\r\n"}},
      {"an editor's byte-order mark",
       {"\xEF\xBB\xBF"
        "Delete File\r\n",
        "a\r\n", "1024\r\n", "win32 \r\n"},
       {"Delete File\r\nDelete File\r\n", "a\r\nc\r\n", "1024\r\n9\r\n", "Win32\r\nx64\r\n"}},
      {"a damaged entry between sound ones",
       {"Delete File\r\nDelete File\r\nDelete File\r\n", "a\r\nz\r\nb\r\n", "1\r\n2\r\n3\r\n",
        "Win32\r\nx6\r\nx64\r\n"},
       {"Delete File\r\nDelete File\r\nDelete File\r\n", "a\r\nb\r\nc\r\n", "1\r\n3\r\n9\r\n",
        "Win32\r\nx64\r\nx64\r\n"}},
      {"files in step stay as they are",
       {"Delete File\r\n", "a\r\n", "0x10\r\n", "WIN32\r\n"},
       {"Delete File\r\nDelete File\r\n", "a\r\nc\r\n", "0x10\r\n9\r\n", "WIN32\r\nx64\r\n"}},
  };
  test::ScratchFolder dir("undo-repair");
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own base, so that files from one case never meet another.
    const std::string base = dir / ("log" + std::to_string(n++));
    for (size_t k = 0; k < 4; ++k) ASSERT_TRUE(WriteFileBytes(base + kUndoLogSuffixes[k], c.before[k]));
    PendingUndoEntries().Clear();
    PendingUndoEntries().Append("Delete File", "c", "9", "x64");
    FlushUndoLog(base);
    EXPECT_TRUE(PendingUndoEntries().Empty()) << c.what;
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Contents(base + kUndoLogSuffixes[k]), c.after[k]) << c.what << " " << k;
  }
  // a file that is there but cannot be read is not taken for an empty one
  const std::string base = dir / "held";
  // The data text lacks its last line break, which would call for rewriting. The weight file is
  // held without sharing below, so it cannot be read. The expectation is that the flush then
  // changes none of the four and keeps the entry pending, instead of reading that file as empty.
  const std::array<std::string, 4> sound = {"Delete File\r\n", "a", "1024\r\n", "Win32\r\n"};
  for (size_t k = 0; k < 4; ++k) ASSERT_TRUE(WriteFileBytes(base + kUndoLogSuffixes[k], sound[k]));
  HANDLE held = CreateFileA((base + ".native.weight.log").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PendingUndoEntries().Append("Delete File", "c", "9", "x64");
  FlushUndoLog(base);
  EXPECT_EQ(PendingUndoEntries().Size(), 1u);
  CloseHandle(held);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(Contents(base + kUndoLogSuffixes[k]), sound[k]) << k;
  PendingUndoEntries().Clear();
}

TEST(UndoLogText, FilesOutOfStepKeepTheirCompleteEntries) {
  struct Case {
    std::array<std::string, 4> texts;
    size_t entries, incomplete;
  } cases[] = {
      {{"A\r\nB\r\n", "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx64\r\n"}, 2, 0},
      // a crash between appends: the last file is a line short
      {{"A\r\nB\r\n", "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\n"}, 1, 3},
      // a last line without its break counts (hand-edited files often lack it)
      {{"A\r\nB", "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nWin32\r\n"}, 2, 0},
      // a torn bitness name skips its entry: it must not become another registry view
      {{"A\r\nB\r\n", "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx6"}, 1, 4},
      {{"", "", "", ""}, 0, 0},
      // lines past the shortest file are counted in every file
      {{"A\r\n", "", "1\r\n", "Win32\r\n"}, 0, 3},
      // bare LF line ends are read too
      {{"A\n", "a\n", "1\n", "Win32\n"}, 1, 0},
  };
  for (const Case& c : cases) {
    // 99 is a value no case expects, so a parse that never writes `incomplete` fails the check.
    size_t incomplete = 99;
    auto entries = ParseUndoLogFiles(c.texts, &incomplete);
    EXPECT_EQ(entries.size(), c.entries) << c.texts[0];
    // The expected `incomplete` is the sum, over the four files, of the lines past the entries
    // kept. For example, 2, 2, 2 and 1 lines give 1 entry and 1+1+1+0 = 3.
    EXPECT_EQ(incomplete, c.incomplete) << c.texts[0];
  }
  // The data line is quoted comma text. The entry keeps it raw, UndoEntryItems strips the quotes,
  // and formatting writes the raw text back unchanged.
  auto e = ParseUndoLogFiles({"Delete File\r\n", "\"C:\\a b\\c.txt\"\r\n", "1024\r\n", "Win32\r\n"});
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].operation, "Delete File");
  EXPECT_EQ(UndoEntryItems(e[0]), TextList({"C:\\a b\\c.txt"}));
  std::array<std::string, 4> texts;
  ASSERT_TRUE(FormatUndoLogLines(e, texts));
  EXPECT_EQ(texts[1], "\"C:\\a b\\c.txt\"\r\n");
  // A line break inside a field cannot be written as one line, so formatting refuses.
  e[0].data = "two\r\nlines";
  EXPECT_FALSE(FormatUndoLogLines(e, texts));
}

TEST(UndoLogText, ReadingInBlocksGivesTheEntriesOfTheWholeRead) {
  // The explicit length of 14 keeps the embedded NUL byte, which a plain literal would end the
  // string at.
  const std::string nul("Delete File\0\r\n", 14);
  const std::array<std::string, 4> cases[] = {
      {"A\r\nB\r\nC\r\nD\r\nE\r\n", "a\r\nb\r\nc\r\nd\r\ne\r\n", "1\r\n2\r\n3\r\n4\r\n5\r\n",
       "Win32\r\nx64\r\nia64\r\nWin32\r\nx64\r\n"},
      // out of step, lone LF and CR, a last line without its break
      {"A\nB\rC\r\nD\r\nE", "a\r\nb\r\nc\r\n", "1\r2\r3\r4\r5\r", "Win32\nx64\nia64\nWin32\nx64"},
      // damaged entries among sound ones, an empty line, CR CR LF
      {"A\r\n" + nul + "C\r\n\r\nE\r\r\n", "a\r\nb\r\nc\r\nd\r\ne\r\n\r\n", "1\r\n2\r\nx\r\n4\r\n5\r\n6\r\n",
       "Win32\r\nx64\r\nx6\r\nWin32\r\n win32\r\nx64\r\n"},
      // a byte-order mark: read whole
      {"\xEF\xBB\xBF"
       "A\r\nB\r\n",
       "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx64\r\n"},
      {"", "", "", ""},
      // a CR LF and a lone CR across the pieces a file is read in
      {std::string(65535, 'A') + "\r\nB\r\n", "a\r\nb\r\n", std::string(65535, '0') + "\r" + "2\r\n",
       "Win32\r\nx64\r\n"},
  };
  // Joining all four fields makes two entries equal only when every field matches.
  auto key = [](const UndoLogEntry& e) { return e.operation + "|" + e.data + "|" + e.weight + "|" + e.bitness; };
  test::ScratchFolder dir("undo-blocks");
  const std::string base = dir / "log";
  for (const auto& texts : cases) {
    std::vector<std::string> whole;
    for (const auto& e : ParseUndoLogFiles(texts)) whole.push_back(key(e));
    // Blocks of 1, 2 and 3 lines split every case, while 512 reads each case as a single block.
    for (size_t lines : {1, 2, 3, 512}) {
      std::vector<std::string> forward, backward;
      ForEachUndoLogBlock(texts, lines, false, [&](std::vector<UndoLogEntry>& block) {
        for (const auto& e : block) forward.push_back(key(e));
      });
      ForEachUndoLogBlock(texts, lines, true, [&](std::vector<UndoLogEntry>& block) {
        // In reverse, blocks come last first. Walking each block backward and then reversing the
        // whole sequence must give back the forward order.
        for (size_t i = block.size(); i-- > 0;) backward.push_back(key(block[i]));
      });
      EXPECT_EQ(forward, whole) << texts[0].substr(0, 20) << " in blocks of " << lines;
      EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), whole)
          << texts[0].substr(0, 20) << " in blocks of " << lines;
      // the same read from the files
      for (size_t k = 0; k < 4; ++k) ASSERT_TRUE(WriteFileBytes(base + kUndoLogSuffixes[k], texts[k]));
      forward.clear();
      backward.clear();
      ForEachUndoLogFileBlock(base, lines, false, [&](std::vector<UndoLogEntry>& block) {
        for (const auto& e : block) forward.push_back(key(e));
      });
      ForEachUndoLogFileBlock(base, lines, true, [&](std::vector<UndoLogEntry>& block) {
        for (size_t i = block.size(); i-- > 0;) backward.push_back(key(block[i]));
      });
      EXPECT_EQ(forward, whole) << texts[0].substr(0, 20) << " from files in blocks of " << lines;
      EXPECT_EQ(std::vector<std::string>(backward.rbegin(), backward.rend()), whole)
          << texts[0].substr(0, 20) << " from files in blocks of " << lines;
    }
  }
  // a missing file reads as empty
  DeleteFileA((base + kUndoLogSuffixes[1]).c_str());
  // With the data file deleted, it reads as empty and has the fewest lines, which is zero, so no
  // block carries an entry.
  size_t entries = 0;
  ForEachUndoLogFileBlock(base, 2, false, [&](std::vector<UndoLogEntry>& block) { entries += block.size(); });
  EXPECT_EQ(entries, 0u);
}

TEST(UndoLogText, WrappedDataIsUnwrappedForItsOperations) {
  // Six items as a comma text, then wrapped once and twice as a one-item comma text.
  const std::string inner =
      ToCommaText({"-2147483647", "Environment", "PATH", ";x", "1", "FALSE"}, CommaRules::Records);
  const std::string once = ToCommaText({inner}, CommaRules::Records);
  const std::string twice = ToCommaText({once}, CommaRules::Records);
  // Both levels of wrapping unwrap to the same six items for an operation that arrives wrapped.
  EXPECT_EQ(UndoEntryItems({"Delete Environment", once, "1024", "Win32"}).size(), 6u);
  EXPECT_EQ(UndoEntryItems({"Delete Environment", twice, "1024", "Win32"}).size(), 6u);
  // Unwrapped data gives the six items directly.
  EXPECT_EQ(UndoEntryItems({"Remove INI Entry", inner, "1024", "Win32"}).size(), 6u);
  // a path with a comma in a "Delete File" entry stays one item
  EXPECT_EQ(UndoEntryItems({"Delete File", ToCommaText({"C:\\a,b.txt"}, CommaRules::Records), "1024", "Win32"}),
            TextList({"C:\\a,b.txt"}));
  // damaged data never throws
  for (const char* bad : {"\"", "\"\"\"", ",,,", "\x01\x02", "\"a\"b,c"})
    UndoEntryItems({"Delete Registry", bad, "x", ""});
}

TEST(UndoLog, EveryEntryIsInTheJournalBeforeItsChange) {
  test::ScratchFolder dir("undo-journal");
  const std::string base = dir / "log";
  // The four files must exist at the base before NATIVE_LOGGING names it, or UndoLogBase would
  // fall back to the default base.
  ASSERT_TRUE(UndoLogFilesPresent(base, true));
  DefineVariable("NATIVE_LOGGING", base, "test");
  PendingUndoEntries().Clear();
  ResetRunUndoState();
  const std::string journal = UndoJournalPath(base);

  AppendUndoEntry("Create File", "C:\\App\\a b.txt");
  // A journal line is the comma text of operation, data, weight and bitness. The quoted data is
  // quoted again, which doubles its quotes.
  const std::string first = "\"Delete File\",\"\"\"C:\\App\\a b.txt\"\"\",1024,Win32\r\n";
  EXPECT_EQ(Contents(journal), first);
  AppendUndoEntry("Edit INI File", ToCommaText({"C:\\x.ini", "S", "K", ""}, CommaRules::Records));
  DropLastUndoEntry();  // the change failed and was ignored
  // After the drop, the journal holds only the first entry's line.
  EXPECT_EQ(Contents(journal), first);
  // Dropped entries are not counted in the run's total.
  EXPECT_EQ(RunUndoEntryCount(), 1u);
  AppendUndoEntry("Register File", "C:\\App\\x.dll");
  EXPECT_EQ(PendingUndoEntries().Size(), 2u);

  FlushUndoLog(base);
  // The flush folds the journal into the four files and deletes it.
  EXPECT_FALSE(Exists(journal)) << "folded into the four files";
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\nUnregister File\r\n");
  EXPECT_EQ(Contents(base + ".native.data.log"), "\"C:\\App\\a b.txt\"\r\nC:\\App\\x.dll\r\n");
  // The weights follow the request: 1024 for the created file, 102400 for the registered one.
  EXPECT_EQ(Contents(base + ".native.weight.log"), "1024\r\n102400\r\n");
  EXPECT_EQ(RunUndoEntryCount(), 2u);

  // a journal that an ended run left: its complete lines join the log
  ResetRunUndoState();
  // Four lines from a run that ended. The second has three fields, not four, and the last has no
  // line break. The expectations show that only the first and third join the log.
  ASSERT_TRUE(WriteFileBytes(journal,
                             "\"Delete Folder\",C:\\App,1024,Win32\r\nnot,a,whole\r\n\"Delete File\",C:\\App\\"
                             "z,1024,Win32\r\n\"Delete File\",C:\\cut"));
  RecoverUndoJournal(base);
  EXPECT_FALSE(Exists(journal));
  EXPECT_EQ(Contents(base + ".native.elements.log"),
            "Delete File\r\nUnregister File\r\nDelete Folder\r\nDelete File\r\n");
  EXPECT_EQ(Contents(base + ".native.data.log"), "\"C:\\App\\a b.txt\"\r\nC:\\App\\x.dll\r\nC:\\App\r\nC:\\App\\z\r\n");

  // logging off: nothing at all
  DefineVariable("NATIVE_LOGGING", "FALSE", "test");
  // With logging "FALSE", nothing is pending and no journal is written.
  AppendUndoEntry("Create File", "C:\\nothing");
  EXPECT_TRUE(PendingUndoEntries().Empty());
  EXPECT_FALSE(Exists(journal));
  // The run state is reset so that the next test starts from zero.
  ResetRunUndoState();
}

TEST(UndoLog, EntriesWrittenTogetherAndOneTakenOutAgain) {
  test::ScratchFolder dir("undo-group");
  const std::string base = dir / "log";
  ASSERT_TRUE(UndoLogFilesPresent(base, true));
  DefineVariable("NATIVE_LOGGING", base, "test");
  PendingUndoEntries().Clear();
  ResetRunUndoState();
  // Three entries of one request, written to the journal in a single write.
  AppendUndoEntries("Create File", {"C:\\a", "C:\\b", "C:\\c"});
  EXPECT_EQ(
      Contents(UndoJournalPath(base)),
      "\"Delete File\",C:\\a,1024,Win32\r\n\"Delete File\",C:\\b,1024,Win32\r\n\"Delete File\",C:\\c,1024,Win32\r\n");
  // Removing the middle entry leaves a and c pending, and the count drops to 2.
  DropUndoEntryAt(1);  // b was not written
  EXPECT_EQ(PendingUndoEntries().data, TextList({"C:\\a", "C:\\c"}));
  EXPECT_EQ(RunUndoEntryCount(), 2u);
  DropLastUndoEntry();  // nor was c
  EXPECT_EQ(PendingUndoEntries().data, TextList({"C:\\a"}));
  // the run ends here without a flush: the next one reads the journal
  ResetRunUndoState();
  PendingUndoEntries().Clear();
  RecoverUndoJournal(base);
  EXPECT_EQ(Contents(base + ".native.data.log"), "C:\\a\r\n");
  EXPECT_FALSE(Exists(UndoJournalPath(base)));
  // An empty NATIVE_LOGGING sends later tests to the default base.
  DefineVariable("NATIVE_LOGGING", "", "test");
}

}  // namespace
}  // namespace vornik
