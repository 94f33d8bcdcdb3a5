// Decoding on several threads: independent parts (the folders of an archive, the blocks of a
// BZip2 stream) are decoded by worker threads into buffers and handed out in order on the
// caller's thread, which alone talks to the sink. A worker that runs ahead of the caller waits
// once the buffered output reaches its budget, so memory stays bounded.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/sevenzip/streams.h"

namespace vornik::sevenzip {

// Decoded output a thread may hold for its turn (besides its decoder's own memory).
constexpr uint64_t kOutputPerThread = uint64_t(20) << 20;
// What a decoding thread needs besides its decoder: the output above and its buffers.
constexpr uint64_t kMemoryPerThread = uint64_t(32) << 20;
constexpr size_t kOutputChunk = size_t(1) << 20;

// The threads to decode with: `requested`, or one per core when it is 0.
unsigned DecodeThreads(unsigned requested);
// At most `threads`, and no more than `memoryLimit` allows at `perThread` bytes each (one
// thread always).
unsigned ThreadsWithin(unsigned threads, uint64_t perThread, uint64_t memoryLimit);

// An InStream that several threads may read at once.
class LockedInStream : public InStream {
 public:
  explicit LockedInStream(InStream& in) : in_(in) {}
  uint64_t Size() const override { return in_.Size(); }
  size_t ReadAt(uint64_t offset, void* buf, size_t size) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return in_.ReadAt(offset, buf, size);
  }

 private:
  InStream& in_;
  std::mutex mutex_;
};

// The output of numbered items (0, 1, 2, ...), produced by workers in any order and taken by
// one consumer in order, in chunks of kOutputChunk bytes from a bounded pool. The item the
// consumer is on may always use the pool's last chunks, so the workers of later items cannot
// starve it.
class OrderedOutput {
 public:
  explicit OrderedOutput(size_t maxChunks);
  ~OrderedOutput();

  // Workers. Acquire waits for a free chunk; it returns nullptr once Stop() was called.
  uint8_t* Acquire(size_t item);
  void Put(size_t item, uint8_t* chunk, size_t size);
  // The item is complete; `error` (when set) is its failure, handed to the consumer after
  // the item's bytes.
  void Finish(size_t item, std::exception_ptr error = nullptr);

  // The consumer: the next bytes of `item` (items are taken in order). False at the item's
  // end, with its failure in *error. The bytes stay valid until the next call.
  bool Next(size_t item, const uint8_t** data, size_t* size, std::exception_ptr* error);
  // Wakes and ends the workers' waits; nothing more is produced.
  void Stop();
  bool Stopped();

 private:
  struct Piece {
    uint8_t* data;
    size_t size;
  };
  struct Item {
    std::deque<Piece> pieces;
    bool finished = false;
    std::exception_ptr error;
  };
  Item& At(size_t item);  // under the lock
  void Recycle(uint8_t* chunk);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> items_;  // items_[0] is item base_
  size_t base_ = 0;
  size_t head_ = 0;  // the consumer's item
  std::vector<RawBuffer> all_;
  std::vector<uint8_t*> free_;
  size_t maxChunks_;
  size_t inUse_ = 0;
  uint8_t* held_ = nullptr;  // the chunk the consumer reads
  bool stopped_ = false;
};

// The consumer's side of an OrderedOutput as a byte source: the items' bytes in order, an
// item's failure raised after its bytes. The subclass owns the workers that fill out_ and
// stops and joins them before its own members go.
class OrderedOutputSource : public ByteSource {
 public:
  size_t Read(uint8_t* buf, size_t size) override;
  size_t ReadView(const uint8_t** data, size_t size, uint8_t* scratch) override;

 protected:
  OrderedOutputSource(size_t maxChunks, uint64_t size) : out_(maxChunks), left_(size) {}
  OrderedOutput out_;

 private:
  uint64_t left_;
  size_t item_ = 0;  // the item the consumer takes bytes from
  const uint8_t* view_ = nullptr;
  size_t held_ = 0;
};

// Worker threads, joined on destruction. Starting may start fewer than asked (a system short
// of threads); Count() says how many run.
class WorkerThreads {
 public:
  WorkerThreads(unsigned count, const std::function<void()>& work);
  ~WorkerThreads() { Join(); }
  void Join();
  unsigned Count() const { return unsigned(threads_.size()); }

 private:
  std::vector<std::thread> threads_;
};

}  // namespace vornik::sevenzip
