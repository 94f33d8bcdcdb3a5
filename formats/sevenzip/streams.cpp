/*
 * Byte streams over archive files and memory: positioned reads for the archive, sequential sources
 * for coder chains, and a sequential writer that can rewrite its first bytes afterwards.
 * PackedSource cuts a byte range out of an InStream, and BufferedSource gives byte-by-byte access
 * to any ByteSource through a buffer that is allocated on first use. Every failure, whether a
 * short read, an I/O error or a failed allocation, is raised as an ArchiveError with its own
 * ErrorKind instead of being returned. AllocateBuffer backs the large coder buffers, rounding them
 * up to huge pages on Linux.
 */
#include "formats/sevenzip/streams.h"

#include <algorithm>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

bool SeekFile(std::FILE* f, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

// Leaves the file position at the end; a failed seek or a negative tell gives a length of 0.
uint64_t FileLength(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return 0;
  long long n = _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  off_t n = ftello(f);
#endif
  return n < 0 ? 0 : uint64_t(n);
}

}  // namespace

void ReadExactAt(InStream& in, uint64_t offset, void* buf, size_t size) {
  if (in.ReadAt(offset, buf, size) != size) Fail(ErrorKind::kCorrupt, "The archive ends unexpectedly");
}

// The view is not owned, so the viewed bytes must outlive the stream; an offset at or past the end
// returns 0.
size_t MemoryInStream::ReadAt(uint64_t offset, void* buf, size_t size) {
  if (offset >= data_.size()) return 0;
  size_t n = size_t(std::min<uint64_t>(size, data_.size() - offset));
  std::memcpy(buf, data_.data() + offset, n);
  return n;
}

FileInStream::FileInStream(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
  if (!file_) Fail(ErrorKind::kReadFailed, "Cannot open \"" + path + "\"");
  // reads are large and positioned: the C library's own buffer would only add a copy
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);
  // The size is taken once; reads never go past it, even if the file grows afterwards.
  size_ = FileLength(file_.get());
  // FileLength left the C file position at the end, and pos_ must mirror that position so ReadAt
  // knows when it can skip the seek.
  pos_ = size_;
}

size_t FileInStream::ReadAt(uint64_t offset, void* buf, size_t size) {
  if (offset >= size_) return 0;
  // Sequential reads continue exactly where the previous one stopped, so they skip the seek
  // entirely.
  if (offset != pos_ && !SeekFile(file_.get(), offset)) Fail(ErrorKind::kReadFailed, "Cannot read the archive");
  size_t n = std::fread(buf, 1, size, file_.get());
  // A short count without a stream error means end of file and is returned; only a real error
  // throws.
  if (n < size && std::ferror(file_.get())) Fail(ErrorKind::kReadFailed, "Cannot read the archive");
  // A short read still leaves the C file position at offset + n, so pos_ stays accurate.
  pos_ = offset + n;
  return n;
}

FileOutStream::FileOutStream(const std::string& path) : path_(path), file_(std::fopen(path.c_str(), "wb")) {
  if (!file_) Fail(ErrorKind::kWriteFailed, "Cannot create \"" + path + "\"");
}

void FileOutStream::Write(const void* data, size_t size) {
  if (size && std::fwrite(data, 1, size, file_.get()) != size)
    Fail(ErrorKind::kWriteFailed, "Cannot write \"" + path_ + "\"");
  pos_ += size;
}

void FileOutStream::WriteAtStart(const void* data, size_t size) {
  // The seek back to pos_ lets later Write calls append where they left off; pos_ itself does not
  // change.
  if (!SeekFile(file_.get(), 0) || std::fwrite(data, 1, size, file_.get()) != size || !SeekFile(file_.get(), pos_))
    Fail(ErrorKind::kWriteFailed, "Cannot write \"" + path_ + "\"");
}

void FileOutStream::Close() {
  // The pointer is released before fclose, so the unique_ptr cannot close the file a second time
  // even when fclose fails.
  std::FILE* f = file_.release();
  if (f && std::fclose(f) != 0) Fail(ErrorKind::kWriteFailed, "Cannot write \"" + path_ + "\"");
}

bool BufferedSource::Fill() {
  // Refills only once every buffered byte has been consumed; after the source ends, len_ stays 0
  // and every call returns false.
  if (pos_ < len_) return true;
  if (!buf_) buf_ = AllocateBuffer(size_, "input buffer");
  pos_ = 0;
  len_ = source_->Read(buf_.get(), size_);
  return len_ > 0;
}

uint8_t BufferedSource::Next() {
  if (!Fill()) Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
  return buf_[pos_++];
}

size_t PackedSource::Read(uint8_t* buf, size_t size) {
  // The range limit left_ caps each read; once the range is used up, 0 marks the end of this
  // source.
  size_t want = size_t(std::min<uint64_t>(size, left_));
  if (want == 0) return 0;
  size_t n = in_.ReadAt(pos_, buf, want);
  // A 0 from the archive while bytes of the range remain means the file is shorter than its header
  // claims.
  if (n == 0) Fail(ErrorKind::kCorrupt, "The archive ends unexpectedly");
  pos_ += n;
  left_ -= n;
  return n;
}

RawBuffer AllocateBuffer(size_t size, const char* what) {
#ifdef __linux__
  // Large buffers (dictionaries, PPMd models, BZip2 blocks) are read all over: on 2 MB pages
  // where the kernel has them, they cost far fewer TLB misses.
  constexpr size_t kHugePage = size_t(2) << 20;
  if (size >= kHugePage) {
    // Rounds up to a whole number of huge pages; for example, 3 MB becomes 4 MB. The check whole <
    // size catches a wrap-around for sizes near SIZE_MAX.
    const size_t whole = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* p = nullptr;
    if (whole < size || posix_memalign(&p, kHugePage, whole) != 0)
      Fail(ErrorKind::kLimit, std::string("Not enough memory for the ") + what);
    // Only a hint: its result is ignored, and the memory works on ordinary pages when the kernel
    // declines.
    madvise(p, whole, MADV_HUGEPAGE);
    // Memory from posix_memalign may be released with free, so FreeDeleter handles both allocation
    // paths.
    return RawBuffer(static_cast<uint8_t*>(p));
  }
#endif
  // A request for 0 bytes asks for 1, so a null pointer always means allocation failure.
  RawBuffer b(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
  if (!b) Fail(ErrorKind::kLimit, std::string("Not enough memory for the ") + what);
  return b;
}

}  // namespace vornik::sevenzip
