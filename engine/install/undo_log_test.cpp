#include "engine/install/undo_log.h"

#include <gtest/gtest.h>

#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

std::string Contents(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, bytes) ? bytes : "<missing>";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(UndoLog, FilesPresentMakesAWholeLogOrNone) {
  test::ScratchFolder dir("undo-present");
  const std::string base = dir / "log";
  EXPECT_FALSE(UndoLogFilesPresent(base, false));
  EXPECT_FALSE(Exists(base + ".native.data.log"));
  EXPECT_TRUE(UndoLogFilesPresent(base, true));
  for (const char* s : kUndoLogSuffixes) EXPECT_EQ(Contents(base + s), "") << s;
  EXPECT_TRUE(UndoLogFilesPresent(base, false));

  // some of the four: never completed
  ASSERT_TRUE(DeleteFileA((base + ".native.weight.log").c_str()));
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
  pending.Clear();
  // nothing pending: nothing written, no folder made
  EXPECT_EQ(FlushUndoLog(dir / "sub\\log"), "");
  EXPECT_FALSE(Exists(dir / "sub"));

  pending.Append("Delete File", "C:\\App\\a.exe", "1024", "Win32");
  pending.Append("Delete Folder", "C:\\App\\x,C:\\App", "2048", "x64");
  EXPECT_EQ(FlushUndoLog(dir / "sub\\deeper\\log"), dir / "sub\\deeper");
  EXPECT_TRUE(pending.Empty());
  const std::string base = dir / "sub\\deeper\\log";
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\nDelete Folder\r\n");
  EXPECT_EQ(Contents(base + ".native.data.log"), "C:\\App\\a.exe\r\nC:\\App\\x,C:\\App\r\n");
  EXPECT_EQ(Contents(base + ".native.weight.log"), "1024\r\n2048\r\n");
  EXPECT_EQ(Contents(base + ".native.bitness.log"), "Win32\r\nx64\r\n");

  pending.Append("Delete Service", "svc", "5120", "Win32");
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
  HANDLE held = CreateFileA(weight.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  pending.Append("Delete File", "b", "1024", "Win32");
  FlushUndoLog(base);
  EXPECT_EQ(pending.Size(), 1u);  // still pending
  EXPECT_EQ(Contents(base + ".native.elements.log"), "Delete File\r\n");
  EXPECT_EQ(Contents(base + ".native.data.log"), "a\r\n");
  CloseHandle(held);
  FlushUndoLog(base);
  EXPECT_EQ(Contents(base + ".native.data.log"), "a\r\nb\r\n");
  EXPECT_EQ(Contents(base + ".native.bitness.log"), "Win32\r\nWin32\r\n");
  // files a failed flush had made are gone again
  pending.Append("Delete File", "c", "1024", "Win32");
  ASSERT_TRUE(CreateDirectoryA((dir / "fresh.native.data.log").c_str(), nullptr));
  FlushUndoLog(dir / "fresh");
  EXPECT_FALSE(Exists(dir / "fresh.native.elements.log"));
  pending.Clear();
}

}  // namespace
}  // namespace vornik
