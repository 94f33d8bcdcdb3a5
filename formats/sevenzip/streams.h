// The byte streams the 7z reader and writer work on: random-access input (the archive),
// sequential sources between the coders of a folder, and plain files on disk.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace vornik::sevenzip {

// Raw memory for large buffers (dictionaries, I/O chunks): not zero-filled, and an
// allocation failure becomes ArchiveError kLimit instead of ending a 32-bit process.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using RawBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;
RawBuffer AllocateBuffer(size_t size, const char* what);

// Random-access input.
class InStream {
 public:
  virtual ~InStream() = default;
  virtual uint64_t Size() const = 0;
  // Reads up to `size` bytes at `offset`; fewer only at the end of the stream.
  virtual size_t ReadAt(uint64_t offset, void* buf, size_t size) = 0;
};

// Exactly `size` bytes at `offset`, or an ArchiveError (kCorrupt: the archive ends early).
void ReadExactAt(InStream& in, uint64_t offset, void* buf, size_t size);

class MemoryInStream : public InStream {
 public:
  explicit MemoryInStream(std::string_view data) : data_(data) {}
  uint64_t Size() const override { return data_.size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t size) override;

 private:
  std::string_view data_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using UniqueStdFile = std::unique_ptr<std::FILE, FileCloser>;

// A file on disk through the C library (portable: the builder and the native tools).
class FileInStream : public InStream {
 public:
  explicit FileInStream(const std::string& path);  // ArchiveError kReadFailed when it cannot be opened
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buf, size_t size) override;

 private:
  UniqueStdFile file_;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
};

// A file written sequentially, with one seek back to the start (the archive's start header).
class FileOutStream {
 public:
  explicit FileOutStream(const std::string& path);  // kWriteFailed when it cannot be created
  void Write(const void* data, size_t size);
  void WriteAtStart(const void* data, size_t size);  // overwrites the first bytes
  void Close();                                       // flushes; kWriteFailed on failure
  uint64_t Position() const { return pos_; }

 private:
  std::string path_;
  UniqueStdFile file_;
  uint64_t pos_ = 0;
};

// Sequential bytes: the output of a coder, or a packed stream of the archive.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes; 0 only at the end of the stream.
  virtual size_t Read(uint8_t* buf, size_t size) = 0;
  // The same without a copy where the source holds the bytes itself: *data points into
  // its buffer (valid until the next call), or into `scratch` (at least `size` bytes).
  virtual size_t ReadView(const uint8_t** data, size_t size, uint8_t* scratch) {
    *data = scratch;
    return Read(scratch, size);
  }
};

// Byte access to a source through a buffer of its own (allocated on first use).
class BufferedSource {
 public:
  BufferedSource(std::unique_ptr<ByteSource> source, size_t bufferSize)
      : source_(std::move(source)), size_(bufferSize) {}
  // Makes bytes available; false at the source's end.
  bool Fill();
  // The next byte; ArchiveError kCorrupt at the end.
  uint8_t Next();
  const uint8_t* Data() const { return buf_.get() + pos_; }
  size_t Available() const { return len_ - pos_; }
  void Skip(size_t n) { pos_ += n; }

 private:
  std::unique_ptr<ByteSource> source_;
  size_t size_;
  RawBuffer buf_;
  size_t pos_ = 0, len_ = 0;
};

// A range of the archive.
class PackedSource : public ByteSource {
 public:
  PackedSource(InStream& in, uint64_t offset, uint64_t size) : in_(in), pos_(offset), left_(size) {}
  size_t Read(uint8_t* buf, size_t size) override;

 private:
  InStream& in_;
  uint64_t pos_;
  uint64_t left_;
};

}  // namespace vornik::sevenzip
