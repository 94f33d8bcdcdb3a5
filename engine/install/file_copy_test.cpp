/*
 * Exercises the copy step and the restart operations on real files in scratch folders. The chunked
 * copy must keep the bytes, the write time and the hidden attribute, and must leave nothing behind
 * when cancelled or when its checksum differs. The temporary name must sit beside its target, and
 * one rename must put the file in place. Targets in use are probed, cleared or moved aside. The
 * last test sets ENGINECACHE, under which replacement file names are numbered.
 */
#include "engine/install/file_copy.h"

#include <gtest/gtest.h>

#include "engine/install/restart_ops.h"
#include "engine/script/variables.h"
#include "formats/sevenzip/crc32.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

// A folder counts as existing too: only a failed attribute lookup means missing.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A zero time when the lookup fails, since the result is not checked and the data starts zeroed.
FILETIME WriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a);
  return a.ftLastWriteTime;
}

TEST(FileCopy, CopiesInChunksKeepingTimesAndAttributes) {
  test::ScratchFolder dir("file-copy");
  const std::string source = dir / "big.bin", dest = dir / "copy.bin";
  // Three full chunks plus 12345 bytes gives four reads with data, so four progress calls; the
  // fifth read returns 0 and ends the loop without a call.
  std::string bytes(3 * kCopyChunk + 12345, '\0');
  // The i / 4096 term shifts the pattern every 4096 bytes, so the chunks are not copies of one
  // another.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
  ASSERT_TRUE(WriteFileBytes(source, bytes));
  // Only the last write time is set; the copy must carry it over from the source handle.
  FILETIME old{0x12345678u, 0x01c00000u};
  HANDLE h = CreateFileA(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &old);
  CloseHandle(h);
  // HIDDEN is among the attributes the copy restores on dest, together with ARCHIVE.
  SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
  // an existing read-only target is replaced
  ASSERT_TRUE(WriteFileBytes(dest, "old"));
  // A read-only dest makes the first CREATE_ALWAYS fail with access denied; the copy then clears
  // its attributes and creates it again.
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
  // The callback refuses after the first chunk, so the copy stops with ERROR_REQUEST_ABORTED and
  // deletes what it had written.
  EXPECT_EQ(CopyFileChunked(source, dest, [](uint64_t) { return false; }), DWORD(ERROR_REQUEST_ABORTED));
  EXPECT_FALSE(Exists(dest));
  // a missing source
  EXPECT_EQ(CopyFileChunked(dir / "none", dest, nullptr), DWORD(ERROR_FILE_NOT_FOUND));
  // a folder where the file must go
  ASSERT_TRUE(CreateDirectoryA((dir / "folder").c_str(), nullptr));
  // Opening a folder for writing fails, and the attribute retry skips directories, so an error
  // comes back.
  EXPECT_NE(CopyFileChunked(source, dir / "folder", nullptr), 0u);
}

TEST(FileCopy, AChecksumThatDiffersLeavesNothing) {
  test::ScratchFolder dir("file-copy-crc");
  const std::string source = dir / "data.bin", dest = dir / "copy.bin";
  std::string bytes(kCopyChunk + 777, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 13);
  ASSERT_TRUE(WriteFileBytes(source, bytes));
  // The copy computes its CRC chunk by chunk over the bytes it reads, so it must equal this CRC of
  // the whole buffer.
  uint32_t crc = sevenzip::Crc32(bytes.data(), bytes.size());
  ASSERT_EQ(CopyFileChunked(source, dest, nullptr, &crc), 0u);
  std::string copied;
  ASSERT_TRUE(ReadFileBytes(dest, copied));
  EXPECT_EQ(copied, bytes);
  // one byte changed in the last chunk: found on the bytes the copy read, nothing kept
  ASSERT_TRUE(DeleteFileA(dest.c_str()));
  // This byte lies in the second read of 777 bytes. The mismatch shows only after every byte is
  // written, and dest is then deleted.
  bytes[bytes.size() - 5] ^= 0x40;
  ASSERT_TRUE(WriteFileBytes(source, bytes));
  EXPECT_EQ(CopyFileChunked(source, dest, nullptr, &crc), DWORD(ERROR_CRC));
  EXPECT_FALSE(Exists(dest));
}

TEST(FileCopy, ACompleteFileTakesItsPlaceInOneRename) {
  test::ScratchFolder dir("file-copy-place");
  const std::string target = dir / "app.dll";
  const std::string temp = TemporaryCopyName(target);
  // beside the target, one name per target whatever its letter case, another on request
  EXPECT_EQ(ExtractFilePath(temp), ExtractFilePath(target));
  EXPECT_EQ(ExtractFileName(temp).substr(0, 4), "~zel");
  // "~zel" and eight hexadecimal digits make 12 characters.
  EXPECT_EQ(ExtractFileName(temp).size(), 12u);
  // The path is upper-cased before the CRC, so letter case gives the same name.
  EXPECT_EQ(TemporaryCopyName(dir / "APP.DLL"), temp);
  // Attempt 1 adds "*1" to the key, which gives a different CRC and so a different name.
  EXPECT_NE(TemporaryCopyName(target, 1), temp);
  EXPECT_NE(TemporaryCopyName(dir / "other.dll"), temp);
  // a read-only, hidden target is replaced
  ASSERT_TRUE(WriteFileBytes(target, "old"));
  // The first rename is refused; RenameOverTarget clears these attributes and renames again.
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(WriteFileBytes(temp, "new"));
  EXPECT_EQ(RenameOverTarget(temp, target), 0u);
  std::string now;
  ASSERT_TRUE(ReadFileBytes(target, now));
  EXPECT_EQ(now, "new");
  EXPECT_FALSE(Exists(temp));
  // a target held without sharing keeps its place, and the new file stays where it was
  ASSERT_TRUE(WriteFileBytes(temp, "newer"));
  // Held without sharing, the target refuses the rename. Its attributes are normal now, so
  // RenameOverTarget returns the first error and makes no second attempt.
  HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_NE(RenameOverTarget(temp, target), 0u);
  CloseHandle(held);
  EXPECT_TRUE(Exists(temp));
  ASSERT_TRUE(ReadFileBytes(target, now));
  EXPECT_EQ(now, "new");
  FlushVolumesOf({target, temp});  // where the volume cannot be flushed, nothing happens
}

TEST(RestartOps, TargetsInUseAndReplacementFiles) {
  test::ScratchFolder dir("restart-ops");
  bool moved = true;
  // moved starts true, so the test shows the call sets it false for a missing file.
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
  // Either outcome is accepted, freed or moved aside; only in use and not moved fails.
  EXPECT_FALSE(inUse && !moved);

  // what a write meets, found without changing anything
  EXPECT_EQ(ProbeTarget(dir / "missing"), TargetState::kAbsent);
  ASSERT_TRUE(WriteFileBytes(dir / "probe.txt", "x"));
  EXPECT_EQ(ProbeTarget(dir / "probe.txt"), TargetState::kFree);
  SetFileAttributesA((dir / "probe.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ProbeTarget(dir / "probe.txt"), TargetState::kFree) << "read-only is not in use";
  SetFileAttributesA((dir / "probe.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  held = CreateFileA((dir / "probe.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(ProbeTarget(dir / "probe.txt"), TargetState::kInUseMovable);
  CloseHandle(held);
  held = CreateFileA((dir / "probe.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(ProbeTarget(dir / "probe.txt"), TargetState::kInUseLocked);
  CloseHandle(held);
  std::string contents;
  ASSERT_TRUE(ReadFileBytes(dir / "probe.txt", contents));
  EXPECT_EQ(contents, "x");

  DefineVariable("ENGINECACHE", dir / "cache\\", "test");
  // Successive calls give successive numbers under ENGINECACHE.
  EXPECT_EQ(NewReplacementFile(), dir / "cache\\move.0");
  EXPECT_EQ(NewReplacementFile(), dir / "cache\\move.1");

  EXPECT_TRUE(IsImage64(test::BuildFile("tests/e2e/versioned_v1.exe")));
  // An MZ header alone does not make an image.
  ASSERT_TRUE(WriteFileBytes(dir / "fake.exe", "MZ not an image"));
  EXPECT_FALSE(IsImage64(dir / "fake.exe"));
  EXPECT_FALSE(IsImage64(dir / "missing.exe"));
}

}  // namespace
}  // namespace vornik
