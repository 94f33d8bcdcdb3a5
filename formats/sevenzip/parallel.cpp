/*
 * Lets worker threads fill numbered items in any order while one consumer reads them back in
 * order. Workers take fixed-size chunks from a bounded pool with Acquire, hand filled ones to
 * their item with Put and close the item with Finish. The consumer's Next waits for the item it is
 * on and drops earlier items. OrderedOutputSource turns this into a byte stream. All of
 * OrderedOutput's state sits under one mutex, and each change wakes every waiter.
 */
#include "formats/sevenzip/parallel.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace vornik::sevenzip {

namespace {

// The pool's last chunks, kept for the item the consumer is on.
constexpr size_t kHeadReserve = 2;

}  // namespace

// Zero asks for one thread per hardware thread; hardware_concurrency may report 0, hence the floor
// of one.
unsigned DecodeThreads(unsigned requested) {
  if (requested) return requested;
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned ThreadsWithin(unsigned threads, uint64_t perThread, uint64_t memoryLimit) {
  // A perThread of zero sets no memory cap. For example, 8 threads at 100 bytes each under a limit
  // of 350 give 3, and a limit below one thread's need still gives 1.
  uint64_t fit = perThread ? memoryLimit / perThread : threads;
  return unsigned(std::max<uint64_t>(1, std::min<uint64_t>(threads, fit)));
}

// At least kHeadReserve + 1 chunks, so an item that is not the head can still get one.
OrderedOutput::OrderedOutput(size_t maxChunks) : maxChunks_(std::max(maxChunks, kHeadReserve + 1)) {}

OrderedOutput::~OrderedOutput() = default;

OrderedOutput::Item& OrderedOutput::At(size_t item) {
  while (base_ + items_.size() <= item) items_.emplace_back();
  return items_[item - base_];
}

uint8_t* OrderedOutput::Acquire(size_t item) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopped_) return nullptr;
    // Items ahead of the consumer stop two chunks short, so workers running ahead cannot take
    // every chunk the awaited item needs.
    size_t limit = item == head_ ? maxChunks_ : maxChunks_ - kHeadReserve;
    if (inUse_ < limit) break;
    changed_.wait(lock);
  }
  ++inUse_;
  if (!free_.empty()) {
    uint8_t* chunk = free_.back();
    free_.pop_back();
    return chunk;
  }
  // The allocation runs unlocked; if it throws, the count is handed back and waiters are woken.
  lock.unlock();
  RawBuffer b;
  try {
    b = AllocateBuffer(kOutputChunk, "decoded output");
  } catch (...) {
    lock.lock();
    --inUse_;
    changed_.notify_all();
    throw;
  }
  lock.lock();
  all_.push_back(std::move(b));
  return all_.back().get();
}

// The caller holds mutex_.
void OrderedOutput::Recycle(uint8_t* chunk) {
  free_.push_back(chunk);
  --inUse_;
  changed_.notify_all();
}

void OrderedOutput::Put(size_t item, uint8_t* chunk, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Chunks that nobody will read go straight back to the pool.
  if (size == 0 || stopped_ || item < base_) {
    Recycle(chunk);
    return;
  }
  At(item).pieces.push_back({chunk, size});
  changed_.notify_all();
}

void OrderedOutput::Finish(size_t item, std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (item < base_) return;
  Item& it = At(item);
  it.finished = true;
  it.error = error;
  changed_.notify_all();
}

bool OrderedOutput::Next(size_t item, const uint8_t** data, size_t* size, std::exception_ptr* error) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The chunk handed out by the last call is free once the consumer asks again.
  if (held_) {
    Recycle(held_);
    held_ = nullptr;
  }
  // items before this one are done with
  while (base_ < item && !items_.empty()) {
    for (const Piece& p : items_.front().pieces) Recycle(p.data);
    items_.pop_front();
    ++base_;
  }
  if (items_.empty() && base_ < item) base_ = item;
  // The new head may now use the reserve, so blocked Acquire calls are woken.
  if (head_ != item) {
    head_ = item;
    changed_.notify_all();
  }
  Item& it = At(item);
  changed_.wait(lock, [&] { return stopped_ || !it.pieces.empty() || it.finished; });
  if (!it.pieces.empty()) {
    Piece p = it.pieces.front();
    it.pieces.pop_front();
    held_ = p.data;
    *data = p.data;
    *size = p.size;
    return true;
  }
  *error = it.error;
  return false;
}

void OrderedOutput::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

size_t OrderedOutputSource::Read(uint8_t* buf, size_t size) {
  const uint8_t* data;
  size_t n = ReadView(&data, size, buf);
  if (n && data != buf) std::memcpy(buf, data, n);
  return n;
}

size_t OrderedOutputSource::ReadView(const uint8_t** data, size_t size, uint8_t*) {
  size = size_t(std::min<uint64_t>(size, left_));
  if (size == 0) return 0;
  // An item that finishes with no error and no pieces left moves the read on to the next item.
  while (held_ == 0) {
    std::exception_ptr error;
    if (out_.Next(item_, &view_, &held_, &error)) break;
    if (error) std::rethrow_exception(error);
    ++item_;
  }
  size_t n = std::min(size, held_);
  *data = view_;
  view_ += n;
  held_ -= n;
  left_ -= n;
  return n;
}

bool OrderedOutput::Stopped() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopped_;
}

// A thread that fails to start ends the loop, so fewer than count threads may run, possibly none.
WorkerThreads::WorkerThreads(unsigned count, const std::function<void()>& work) {
  for (unsigned i = 0; i < count; ++i) {
    try {
      threads_.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer threads: the work is shared by those that run
    }
  }
}

void WorkerThreads::Join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

}  // namespace vornik::sevenzip
