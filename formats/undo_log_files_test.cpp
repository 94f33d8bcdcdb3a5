/*
 * Tests the undo log's writer, reader, repair and data unwrapping. Sample entries make a round
 * trip, also when written in two appended batches. Tables of hand-edited and crash-damaged texts
 * give the entries and the dropped-line count expected, and damaged texts are repaired, appended
 * to and read back. The two operators let gtest compare and print entries.
 */
#include "formats/undo_log_files.h"

#include <gtest/gtest.h>

#include "formats/comma_text.h"

namespace vornik {

// Declared in vornik beside UndoLogEntry, so argument-dependent lookup finds it from EXPECT_EQ in
// the test namespace.
bool operator==(const UndoLogEntry& a, const UndoLogEntry& b) {
  return a.operation == b.operation && a.data == b.data && a.weight == b.weight && a.bitness == b.bitness;
}

std::ostream& operator<<(std::ostream& os, const UndoLogEntry& e) {
  // Data is cut to 80 characters so that the one-megabyte line does not flood failure messages.
  return os << "{" << e.operation << " | " << e.data.substr(0, 80) << " | " << e.weight << " | " << e.bitness << "}";
}

namespace {

// The samples hold commas and quotes in paths, data wrapped in a further comma text, bytes above
// 127 including FF FE inside a path, an empty operation and empty data, and a line of 1 << 20
// bytes. None holds a CR, LF or NUL, and no first-entry field begins with a mark, so all must
// format.
std::vector<UndoLogEntry> SampleEntries() {
  const std::string reg = ToCommaText(
      {"-2147483646", "SOFTWARE\\Pellory\\Mirrowen", "Install Dir", "SOFTWARE\\Pellory\\Mirrowen", "SOFTWARE\\Pellory"},
      CommaRules::Records);
  // Wrapped: the single item of the outer comma text is itself a comma text.
  const std::string ini = ToCommaText(
      {ToCommaText({"C:\\Windows\\win.ini", "Fonts", "List", "a, \"b\""}, CommaRules::Records)}, CommaRules::Records);
  return {
      {"Delete File", ToCommaText({"C:\\Program Files (x86)\\Mirrowen\\a,b \"c\".dll"}, CommaRules::Records), "1024",
       "Win32"},
      {"Delete Registry", reg, "1536", "x64"},
      {"Remove INI Entry", ini, "10240", "ia64"},
      {"Delete Folder", ToCommaText({"C:\\P\\M\\bin", "C:\\P\\M"}, CommaRules::Records), "2048", "Win32"},
      {"Delete File", ToCommaText({"C:\\Caf\xE9\\\xFF\xFEstart.txt"}, CommaRules::Records), "1024", "Win32"},
      {"Unshare File", "\"\"", "512", "Win32"},
      {"", "", "0", "Win32"},
      {"Delete File", std::string(1 << 20, 'x'), "1024", "Win32"},  // a line of any length
  };
}

TEST(UndoLogFiles, EntriesSurviveTheRoundTripAlsoWhenAppendedInBatches) {
  auto entries = SampleEntries();
  std::array<std::string, 4> all;
  ASSERT_TRUE(FormatUndoLogLines(entries, all));
  // The sentinel 99 shows that the count is written and not left as it was.
  size_t incomplete = 99;
  EXPECT_EQ(ParseUndoLogFiles(all, &incomplete), entries);
  EXPECT_EQ(incomplete, 0u);

  // two flushes append to the same files
  std::array<std::string, 4> first, second;
  ASSERT_TRUE(FormatUndoLogLines({entries.begin(), entries.begin() + 3}, first));
  ASSERT_TRUE(FormatUndoLogLines({entries.begin() + 3, entries.end()}, second));
  // Every line ends in CR LF and formatting keeps no state, so two appended batches equal one
  // write.
  for (size_t k = 0; k < 4; ++k) first[k] += second[k];
  EXPECT_EQ(first, all);
}

TEST(UndoLogFiles, WritesOneCrLfLinePerEntryAndFile) {
  std::array<std::string, 4> texts;
  ASSERT_TRUE(FormatUndoLogLines(
      {{"Delete File", "C:\\a.txt", "1024", "Win32"}, {"Delete Folder", "C:\\d", "1024", "x64"}}, texts));
  EXPECT_EQ(texts[0], "Delete File\r\nDelete Folder\r\n");
  EXPECT_EQ(texts[1], "C:\\a.txt\r\nC:\\d\r\n");
  EXPECT_EQ(texts[2], "1024\r\n1024\r\n");
  EXPECT_EQ(texts[3], "Win32\r\nx64\r\n");
  // An empty list replaces the texts with four empty strings.
  ASSERT_TRUE(FormatUndoLogLines({}, texts));
  EXPECT_EQ(texts, (std::array<std::string, 4>{}));
}

TEST(UndoLogFiles, RefusesTextsThatWouldBreakTheLinesAndWritesNothing) {
  const UndoLogEntry good{"Delete File", "C:\\a", "1024", "Win32"};
  // "\r\n" is a field that is nothing but a line break.
  const std::string breakers[] = {"a\rb", "a\nb", std::string("a\0b", 3), "\r\n"};
  for (const auto& bad : breakers) {
    for (int field = 0; field < 4; ++field) {
      UndoLogEntry e = good;
      std::string* fields[4] = {&e.operation, &e.data, &e.weight, &e.bitness};
      *fields[field] = bad;
      std::array<std::string, 4> texts = {"keep", "keep", "keep", "keep"};
      // The bad entry comes second, so the check covers every entry, and one bad field fails the
      // whole call.
      EXPECT_FALSE(FormatUndoLogLines({good, e}, texts)) << field;
      // The field given the bad text keeps its old content, so nothing was written.
      EXPECT_EQ(texts[field], "keep");
    }
  }
  // a first line that a reader would take for a byte-order mark
  std::array<std::string, 4> texts;
  // The literal is split because "\xBF" directly followed by "De" would read as one longer hex
  // escape.
  EXPECT_FALSE(FormatUndoLogLines({{"\xEF\xBB\xBF"
                                    "Delete File",
                                    "C:\\a", "1", "Win32"}},
                                  texts));
  EXPECT_FALSE(FormatUndoLogLines({{"Delete File", "\xFF\xFE", "1", "Win32"}}, texts));
  // The same field is accepted after a first entry, since it then begins a later line.
  EXPECT_TRUE(FormatUndoLogLines({good, {"Delete File", "\xFF\xFE", "1", "Win32"}}, texts));
}

// Encodes UTF-16 code units as little-endian bytes, with the FF FE mark unless bom is false.
std::string Utf16Le(std::u16string_view w, bool bom = true) {
  std::string s = bom ? "\xFF\xFE" : "";
  for (char16_t c : w) {
    s.push_back(static_cast<char>(c & 0xFF));
    s.push_back(static_cast<char>(c >> 8));
  }
  return s;
}

std::string Utf16Be(std::u16string_view w) {
  std::string s = "\xFE\xFF";
  for (char16_t c : w) {
    s.push_back(static_cast<char>(c >> 8));
    s.push_back(static_cast<char>(c & 0xFF));
  }
  return s;
}

TEST(UndoLogFiles, ReadsDamagedAndHandEditedFilesToAClearResult) {
  using E = UndoLogEntry;
  // Two elements lines, shared by most cases.
  const std::string two = "Delete File\r\nDelete File\r\n";
  // Each case gives four texts, the entries expected and the number of dropped lines. In "one file
  // missing" the weight file has 0 lines, so the count is 0 and 2 + 2 + 0 + 2 = 6 lines drop. In
  // "blank lines added" each file has 3 lines, and the empty third bitness skips that entry,
  // dropping 4 lines.
  struct Case {
    const char* what;
    std::array<std::string, 4> texts;
    std::vector<E> entries;
    size_t incomplete;
  } cases[] = {
      {"all empty", {}, {}, 0},
      {"LF, CR and no ending on the last line",
       {"Delete File\nDelete File\rDelete File", "a\r\nb\nc", "1\r2\r\n3", "Win32\nx64\r\nia64"},
       {{"Delete File", "a", "1", "Win32"}, {"Delete File", "b", "2", "x64"}, {"Delete File", "c", "3", "ia64"}},
       0},
      {"a crash between appends: one file a line short",
       {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\n"},
       {{"Delete File", "a", "1", "Win32"}},
       3},
      {"a torn bitness line skips its entry",
       {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx6"},
       {{"Delete File", "a", "1", "Win32"}},
       4},
      {"one file missing", {two, "a\r\nb\r\n", "", "Win32\r\nWin32\r\n"}, {}, 6},
      {"blank lines added at the end of every file",
       {two + "\r\n", "a\r\nb\r\n\r\n", "1\r\n2\r\n\r\n", "Win32\r\nWin32\r\n\r\n"},
       {{"Delete File", "a", "1", "Win32"}, {"Delete File", "b", "2", "Win32"}},
       4},
      {"weights that are not numbers, bitness names in another case",
       {two + "Delete File\r\nDelete File\r\n", "a\r\nb\r\nc\r\nd\r\n", "abc\r\n-5\r\n$400\r\n99999999999\r\n",
        "win32\r\n X64 \r\nIA64\r\nWin32\r\n"},
       {{"Delete File", "a", "0", "Win32"},
        {"Delete File", "b", "0", "x64"},
        {"Delete File", "c", "1024", "ia64"},
        {"Delete File", "d", "0", "Win32"}},
       0},
      {"a NUL in a line skips its entry",
       {two, std::string("C:\\a\0b\r\nc\r\n", 11), "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {{"Delete File", "c", "2", "Win32"}},
       4},
      {"an unknown bitness skips its entry",
       {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win64\r\nWin32\r\n"},
       {{"Delete File", "b", "2", "Win32"}},
       4},
      {"UTF-8 with a byte-order mark",
       {"\xEF\xBB\xBF" + two,
        "\xEF\xBB\xBF"
        "C:\\Caf\xC3\xA9\r\nC:\\\xE2\x82\xAC\r\n",
        "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {{"Delete File", "C:\\Caf\xE9", "1", "Win32"}, {"Delete File", "C:\\\x80", "2", "Win32"}},
       0},
      {"UTF-8 that has no ANSI form or is invalid",
       {two,
        "\xEF\xBB\xBF"
        "C:\\\xE4\xB8\xAD\r\nC:\\\xC3(\r\n",
        "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {},
       8},
      {"UTF-16 in both byte orders",
       {Utf16Le(u"Delete File\r\nDelete File\r\n"), Utf16Be(u"C:\\Caf\u00E9\r\nb"), "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {{"Delete File", "C:\\Caf\xE9", "1", "Win32"}, {"Delete File", "b", "2", "Win32"}},
       0},
      {"UTF-16 with a character without an ANSI form, and a torn last character",
       {two, Utf16Le(u"C:\\\u4E2D\r\nb") + "x", "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {},
       8},
      {"UTF-16 without its mark is binary garbage",
       {two, Utf16Le(u"a\r\nb\r\n", false), "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {},
       11},
      {"a mark only at the start counts",
       {two,
        "a\r\n\xEF\xBB\xBF"
        "b\r\n",
        "1\r\n2\r\n", "Win32\r\nWin32\r\n"},
       {{"Delete File", "a", "1", "Win32"},
        {"Delete File",
         "\xEF\xBB\xBF"
         "b",
         "2", "Win32"}},
       0},
  };
  // The sentinel 12345 shows each call writes the count. For unmarked UTF-16,
  // "a\0\r\0\n\0b\0\r\0\n\0" splits at each CR and LF byte into "a\0", "\0", "\0b\0", "\0" and
  // "\0", all holding a NUL. Against 2-line files that drops 3 extra lines, plus 8 for the two
  // skipped entries: 11.
  for (const auto& c : cases) {
    size_t incomplete = 12345;
    EXPECT_EQ(ParseUndoLogFiles(c.texts, &incomplete), c.entries) << c.what;
    EXPECT_EQ(incomplete, c.incomplete) << c.what;
  }
}

TEST(UndoLogFiles, RepairsFilesBeforeLinesAreAppendedToThem) {
  const std::string two = "Delete File\r\nDelete File\r\n";
  const std::array<std::string, 4> sound = {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx64\r\n"};
  std::array<std::string, 4> texts = sound;
  // Texts in step, unmarked, undamaged and ending in a break are left as they stand.
  EXPECT_FALSE(RepairUndoLogFiles(texts));
  EXPECT_EQ(texts, sound);
  std::array<std::string, 4> none;
  // Four empty texts count as sound too.
  EXPECT_FALSE(RepairUndoLogFiles(none));

  const std::array<std::string, 4> damaged[] = {
      {two + "Delete File\r\n", "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx64\r\n"},  // out of step
      {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nx6"},                           // a torn last line
      {two, "a\r\nb", "1\r\n2\r\n", "Win32\r\nx64\r\n"},                          // a last line without its ending
      {two,
       "\xEF\xBB\xBF"
       "a\r\nb\r\n",
       "1\r\n2\r\n", "Win32\r\nx64\r\n"},                       // a byte-order mark
      {two, "a\r\nb\r\n", "1\r\n2\r\n", "Win32\r\nWin64\r\n"},  // a damaged entry
  };
  const std::vector<UndoLogEntry> more = {{"Delete Folder", "C:\\new", "1024", "ia64"}};
  std::array<std::string, 4> appended;
  // The lines one later flush appends to each file.
  ASSERT_TRUE(FormatUndoLogLines(more, appended));
  for (const auto& d : damaged) {
    texts = d;
    // The entries the damaged texts already yield are the ones the repair must keep.
    std::vector<UndoLogEntry> kept = ParseUndoLogFiles(d);
    EXPECT_TRUE(RepairUndoLogFiles(texts)) << d[1] << d[3];
    // Without repair, in the out-of-step case the new elements line would be the fourth while the
    // new data line is the third, so the new data would pair with the wrong operation.
    for (size_t k = 0; k < 4; ++k) texts[k] += appended[k];
    size_t incomplete = 9;
    kept.insert(kept.end(), more.begin(), more.end());
    EXPECT_EQ(ParseUndoLogFiles(texts, &incomplete), kept) << d[1] << d[3];
    // After repair no line is dropped, including the appended ones.
    EXPECT_EQ(incomplete, 0u);
  }
}

TEST(UndoLogFiles, UnwrapsTheDataOfTheOperationsThatStoreItWrapped) {
  // inner holds six items; once and twice wrap it in one and two further levels of single-item
  // comma text.
  const std::string inner =
      ToCommaText({"-2147483647", "Environment", "PATH", "C:\\M;", "2", "FALSE"}, CommaRules::Records);
  const std::string once = ToCommaText({inner}, CommaRules::Records);
  const std::string twice = ToCommaText({once}, CommaRules::Records);
  const TextList items = {"-2147483647", "Environment", "PATH", "C:\\M;", "2", "FALSE"};
  struct Case {
    std::string operation, data;
    TextList items;
  } cases[] = {
      {"Delete Environment", inner, items},
      {"Delete Environment", once, items},
      {"Delete Environment", twice, items},
      {"Remove INI Entry", once, items},
      {"Remove ODBC DSN", once, items},
      {"Delete ODBC Driver", once, items},
      {"Delete Registry", twice, items},
      // other operations keep their one item, even when it reads as a list
      {"Delete File", once, {inner}},
      {"Delete Folder", "\"C:\\a b\"", {"C:\\a b"}},
      // one item that reads back as itself stays
      {"Remove INI Entry", "C:\\x.ini", {"C:\\x.ini"}},
      {"Delete Registry", "\"\"", {""}},
      {"Delete Registry", "", {}},
      {"Delete Registry", "\"\"\"\"\"\"", {""}},  // an empty item is no list
      {"Delete Registry", "\"unterminated", {"unterminated"}},
  };
  // Only the five listed operations unwrap, and each must reach the inner items whatever the
  // wrapping depth.
  for (const auto& c : cases) EXPECT_EQ(UndoEntryItems({c.operation, c.data, "1", "Win32"}), c.items) << c.data;
}

}  // namespace
}  // namespace vornik
