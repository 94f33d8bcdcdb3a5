#include "engine/install/file_copy.h"

#include <gtest/gtest.h>

#include "engine/install/restart_ops.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

FILETIME WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a);
  return a.ftLastWriteTime;
}

TEST(FileCopy, CopiesInChunksKeepingTimesAndAttributes) {
  test::ScratchFolder dir("file-copy");
  const std::string source = dir / "big.bin", dest = dir / "copy.bin";
  std::string bytes(3 * kCopyChunk + 12345, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
  ASSERT_TRUE(WriteFileBytes(source, bytes));
  FILETIME old{0x12345678u, 0x01c00000u};
  HANDLE h = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  // an existing read-only target is replaced
  ASSERT_TRUE(WriteFileBytes(dest, "old"));
  SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_READONLY);

  uint64_t reported = 0;
  int calls = 0;
  ASSERT_EQ(CopyFileChunked(source, dest,
                            [&](uint64_t n) {
                              reported += n;
                              ++calls;
                              return true;
                            }),
            0u);
  std::string copied;
  ASSERT_TRUE(ReadFileBytes(dest, copied));
  EXPECT_EQ(copied, bytes);
  EXPECT_EQ(reported, bytes.size());
  EXPECT_EQ(calls, 4);
  FILETIME copiedTime = WriteTime(dest);
  EXPECT_EQ(CompareFileTime(&old, &copiedTime), 0);
  EXPECT_EQ(GetFileAttributesA(dest.c_str()) & FILE_ATTRIBUTE_HIDDEN, DWORD(FILE_ATTRIBUTE_HIDDEN));

  // cancelled after the first chunk: nothing left
  SetFileAttributesA(dest.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(dest.c_str());
  EXPECT_EQ(CopyFileChunked(source, dest, [](uint64_t) { return false; }), DWORD(ERROR_REQUEST_ABORTED));
  EXPECT_FALSE(Exists(dest));
  // a missing source
  EXPECT_EQ(CopyFileChunked(dir / "none", dest, nullptr), DWORD(ERROR_FILE_NOT_FOUND));
  // a folder where the file must go
  ASSERT_TRUE(CreateDirectoryA((dir / "folder").c_str(), nullptr));
  EXPECT_NE(CopyFileChunked(source, dir / "folder", nullptr), 0u);
  // a move on the same volume renames
  EXPECT_EQ(MoveFileChunked(source, dir / "moved.bin", nullptr), 0u);
  EXPECT_FALSE(Exists(source));
  EXPECT_TRUE(Exists(dir / "moved.bin"));
}

TEST(RestartOps, TargetsInUseAndReplacementFiles) {
  test::ScratchFolder dir("restart-ops");
  bool moved = true;
  EXPECT_FALSE(ClearExistingTarget(dir / "missing", true, moved));
  EXPECT_FALSE(moved);
  // a free file is deleted
  ASSERT_TRUE(WriteFileBytes(dir / "free.txt", "x"));
  EXPECT_FALSE(ClearExistingTarget(dir / "free.txt", true, moved));
  EXPECT_FALSE(Exists(dir / "free.txt"));
  // a file held without sharing stays in use
  ASSERT_TRUE(WriteFileBytes(dir / "held.txt", "x"));
  HANDLE held = CreateFileA((dir / "held.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ClearExistingTarget(dir / "held.txt", false, moved));
  EXPECT_TRUE(Exists(dir / "held.txt"));
  CloseHandle(held);
  // one held with every sharing is moved aside
  held = CreateFileA((dir / "held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  bool inUse = ClearExistingTarget(dir / "held.txt", true, moved);
  CloseHandle(held);
  EXPECT_FALSE(inUse && !moved);

  DefineVariable("ENGINECACHE", dir / "cache\\", "test");
  EXPECT_EQ(NewReplacementFile(), dir / "cache\\move.0");
  EXPECT_EQ(NewReplacementFile(), dir / "cache\\move.1");

  EXPECT_TRUE(IsImage64(test::BuildFile("tests/e2e/versioned_v1.exe")));
  ASSERT_TRUE(WriteFileBytes(dir / "fake.exe", "MZ not an image"));
  EXPECT_FALSE(IsImage64(dir / "fake.exe"));
  EXPECT_FALSE(IsImage64(dir / "missing.exe"));
}

}  // namespace
}  // namespace vornik
