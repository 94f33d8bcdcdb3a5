/*
 * Builds file tables with AppendFileTableGroup and checks that each header's group reads back its
 * own pairs, whether copied or viewed. Groups are found regardless of letter case. It also checks
 * that command headers resolve statement indices.
 */
#include "formats/file_table.h"

#include <gtest/gtest.h>

namespace vornik {

// Declared in vornik so that EXPECT_EQ finds it for FileTablePair by argument-dependent lookup.
bool operator==(const FileTablePair& a, const FileTablePair& b) { return a.source == b.source && a.second == b.second; }

namespace {

TEST(FileTable, EachHeaderReadsBackItsOwnPairs) {
  TextList lines;
  AppendFileTableGroup(lines, "FILES2", {{"FILES2\\a.txt", ""}, {"FILES2\\bin\\b.dll", "bin"}});
  AppendFileTableGroup(lines, "FILES5", {});
  // a second text that happens to equal a later header does not open its group
  AppendFileTableGroup(lines, "FILES7", {{"FILES7\\c", "FILES9"}, {"FILES9", "x"}});
  AppendFileTableGroup(lines, "FILES9", {{"FILES9\\d", "deep\\er"}});
  // Each group adds its header pair plus two lines per pair: 6 + 2 + 6 + 4 = 18.
  EXPECT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[0], "FILES2");
  EXPECT_EQ(lines[1], "NEWHEADER");
  HashedList table(lines);
  EXPECT_EQ(FileTableGroup(table, "FILES2"),
            (std::vector<FileTablePair>{{"FILES2\\a.txt", ""}, {"FILES2\\bin\\b.dll", "bin"}}));
  EXPECT_EQ(FileTableGroup(table, "files2").size(), 2u);  // letter case ignored
  EXPECT_TRUE(FileTableGroup(table, "FILES5").empty());
  EXPECT_EQ(FileTableGroup(table, "FILES7"), (std::vector<FileTablePair>{{"FILES7\\c", "FILES9"}, {"FILES9", "x"}}));
  EXPECT_EQ(FileTableGroup(table, "FILES9"), (std::vector<FileTablePair>{{"FILES9\\d", "deep\\er"}}));
  EXPECT_TRUE(FileTableGroup(table, "FILES3").empty());
  // the view reads the same pairs without copying them
  for (const char* header : {"FILES2", "files5", "FILES7", "FILES9", "FILES3"}) {
    std::vector<FileTablePair> viewed;
    for (const auto& v : FileTableGroupView(table, header)) {
      EXPECT_GE(&v.source, &table.Lines().front());
      EXPECT_LE(&v.second, &table.Lines().back());
      viewed.push_back({v.source, v.second});
    }
    EXPECT_EQ(viewed, FileTableGroup(table, header)) << header;
  }
  EXPECT_TRUE(FileTableGroup(HashedList(), "FILES2").empty());
  // a table cut short after its opening pair
  EXPECT_TRUE(FileTableGroup(HashedList({"FILES2", "NEWHEADER", "dangling"}), "FILES2").empty());
}

TEST(FileTable, TheHeaderIsTheEntryBeforeTheStatementIndex) {
  HashedList headers({"FILES2", "2", "FILES12", "12"});
  EXPECT_EQ(CommandHeaderOf(headers, 2), "FILES2");
  EXPECT_EQ(CommandHeaderOf(headers, 12), "FILES12");
  EXPECT_EQ(CommandHeaderOf(headers, 1), "");
  // Only the second entries are compared with the index. A lone "12" sits in the header position
  // and is never matched.
  EXPECT_EQ(CommandHeaderOf(HashedList({"12"}), 12), "");
}

}  // namespace
}  // namespace vornik
