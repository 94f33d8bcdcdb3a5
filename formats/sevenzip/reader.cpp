#include "formats/sevenzip/reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>

#include "formats/ansi.h"
#include "formats/sevenzip/crc32.h"
#include "formats/sevenzip/folder_decoder.h"

namespace vornik::sevenzip {

namespace {

constexpr size_t kChunk = size_t(1) << 20;
// How much of an encrypted folder a password check decodes at most.
constexpr uint64_t kCheckLimit = uint64_t(16) << 20;

void Discard(ByteSource& source, uint64_t size, uint8_t* buf) {
  while (size > 0) {
    const uint8_t* data;
    size_t n = source.ReadView(&data, size_t(std::min<uint64_t>(size, kChunk)), buf);
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
    size -= n;
  }
}

}  // namespace

Reader::Reader(InStream& in, ReaderOptions options) : in_(in), locked_(in), options_(std::move(options)) {
  db_ = ReadDatabase(in_, options_.limits, [this](const Folder& f, const uint64_t* offsets, const uint64_t* sizes) {
    return OpenFolder(in_, f, offsets, sizes, options_.limits, [this](const AesCoderProps& p) { return Key(p); });
  });
}

bool Reader::HasEncryptedData() const {
  return std::any_of(db_.folders.begin(), db_.folders.end(), [](const Folder& f) { return f.IsEncrypted(); });
}

void Reader::CheckMethods(const std::vector<bool>& selected) const {
  std::vector<bool> used(db_.folders.size(), selected.empty());
  for (size_t i = 0; i < db_.entries.size() && !selected.empty(); ++i)
    if (db_.entries[i].hasStream && IsSelected(selected, i)) used[db_.entries[i].folder] = true;
  for (size_t f = 0; f < db_.folders.size(); ++f)
    for (const Coder& c : db_.folders[f].coders)
      if (used[f] && !IsSupportedMethod(c.methodId))
        Fail(ErrorKind::kUnsupported, "Unsupported compression method " + MethodName(c.methodId));
}

AesKey Reader::Key(const AesCoderProps& props) {
  if (!passwordAsked_) {
    passwordAsked_ = true;
    if (options_.password) password_ = options_.password();
  }
  if (!password_) Fail(ErrorKind::kWrongPassword, "The archive is encrypted and no password was given");
  for (const auto& [p, key] : keys_)
    if (p.numCyclesPower == props.numCyclesPower && p.salt == props.salt) return key;
  AesKey key = DeriveAesKey(props, *password_);
  keys_.emplace_back(props, key);
  return key;
}

AesKey Reader::KnownKey(const AesCoderProps& props) const {
  for (const auto& [p, key] : keys_)
    if (p.numCyclesPower == props.numCyclesPower && p.salt == props.salt) return key;
  if (!password_) Fail(ErrorKind::kWrongPassword, "The archive is encrypted and no password was given");
  return DeriveAesKey(props, *password_);
}

SourcePtr Reader::Open(uint32_t folder, unsigned threads) {
  const Folder& f = db_.folders[folder];
  return OpenFolder(
      locked_, f, db_.packOffsets.data() + f.firstPackStream, db_.packSizes.data() + f.firstPackStream, options_.limits,
      [this](const AesCoderProps& p) { return Key(p); }, threads);
}

void Reader::CheckPassword() {
  for (uint32_t fi = 0; fi < db_.folders.size(); ++fi) {
    const Folder& f = db_.folders[fi];
    if (!f.IsEncrypted()) continue;
    const Entry* first = nullptr;
    for (const Entry& e : db_.entries)
      if (e.hasStream && e.folder == fi) {
        first = &e;
        break;
      }
    bool checkCrc = first && first->hasCrc && first->size > 0 && first->size <= kCheckLimit;
    uint64_t want = checkCrc ? first->size : std::min(f.UnpackSize(), uint64_t(1) << 20);
    try {
      SourcePtr source = Open(fi, 1);
      RawBuffer buf = AllocateBuffer(kChunk, "extraction buffer");
      uint32_t crc = 0;
      for (uint64_t left = want; left > 0;) {
        const uint8_t* data;
        size_t n = source->ReadView(&data, size_t(std::min<uint64_t>(left, kChunk)), buf.get());
        if (n == 0) Fail(ErrorKind::kCorrupt, "short");
        crc = Crc32Update(crc, data, n);
        left -= n;
      }
      if (checkCrc && crc != first->crc) Fail(ErrorKind::kCorrupt, "CRC");
    } catch (const ArchiveError& e) {
      if (e.kind() == ErrorKind::kCorrupt) Fail(ErrorKind::kWrongPassword, "Wrong password, or the data is damaged");
      throw;
    }
    return;
  }
}

// The bytes of the selected entries with data, entry by entry in archive order.
class Reader::EntryData {
 public:
  virtual ~EntryData() = default;
  // Goes to the data of entry i, the next selected entry with data.
  virtual void Start(size_t i) = 0;
  // Up to `size` bytes of it, at least one; ArchiveError when the data ends or is damaged.
  virtual size_t Read(const uint8_t** data, size_t size) = 0;
  // Entry i is complete.
  virtual void Done(size_t i) = 0;
};

// The folders one after the other, decoded as the bytes are asked for.
class Reader::SerialEntries : public Reader::EntryData {
 public:
  SerialEntries(const Database& db, const std::vector<size_t>& lastInFolder, std::function<SourcePtr(uint32_t)> open)
      : db_(db),
        lastInFolder_(lastInFolder),
        open_(std::move(open)),
        buf_(AllocateBuffer(kChunk, "extraction buffer")) {}

  void Start(size_t i) override {
    const Entry& e = db_.entries[i];
    if (!source_ || current_ != e.folder) {
      source_ = open_(e.folder);
      current_ = e.folder;
      pos_ = 0;
    }
    Discard(*source_, e.folderOffset - pos_, buf_.get());
    pos_ = e.folderOffset;
  }

  size_t Read(const uint8_t** data, size_t size) override {
    size_t n = source_->ReadView(data, std::min(size, kChunk), buf_.get());
    if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
    pos_ += n;
    return n;
  }

  void Done(size_t i) override {
    if (lastInFolder_[db_.entries[i].folder] == i) source_.reset();
  }

 private:
  const Database& db_;
  const std::vector<size_t>& lastInFolder_;
  std::function<SourcePtr(uint32_t)> open_;
  RawBuffer buf_;
  SourcePtr source_;
  uint32_t current_ = 0;
  uint64_t pos_ = 0;  // in the current folder's output
};

// Runs of entries of one folder (jobs) decoded by worker threads, each as SerialEntries
// decodes it (the same reads in the same sizes, so a failure comes at the same byte), into
// buffers that the caller's thread takes in order.
class Reader::ParallelEntries : public Reader::EntryData {
 public:
  // The largest job's folder is opened with `largestThreads` (its coders may decode parts of
  // it at once), the others with one.
  ParallelEntries(Reader& reader, std::vector<std::vector<size_t>> jobs, std::vector<size_t> jobOf,
                  const std::vector<size_t>& lastInFolder, unsigned threads, size_t largest, unsigned largestThreads)
      : reader_(reader),
        jobs_(std::move(jobs)),
        jobOf_(std::move(jobOf)),
        lastInFolder_(lastInFolder),
        largest_(largest),
        largestThreads_(largestThreads),
        out_(threads * (kOutputPerThread / kOutputChunk)) {
    workers_ = std::make_unique<WorkerThreads>(threads, [this] { Work(); });
  }
  ~ParallelEntries() override {
    out_.Stop();
    workers_.reset();
  }
  bool Running() const { return workers_->Count() > 0; }

  void Start(size_t i) override { job_ = jobOf_[i]; }

  size_t Read(const uint8_t** data, size_t size) override {
    if (left_ == 0) {
      std::exception_ptr error;
      if (!out_.Next(job_, &data_, &left_, &error)) {
        if (error) std::rethrow_exception(error);
        Fail(ErrorKind::kCorrupt, "Damaged data: the stream ends early");
      }
    }
    size_t n = std::min(size, left_);
    *data = data_;
    data_ += n;
    left_ -= n;
    return n;
  }

  void Done(size_t) override {}

 private:
  void Work() {
    for (size_t job; (job = next_.fetch_add(1)) < jobs_.size() && !out_.Stopped();) Run(job);
  }

  void Run(size_t job) {
    std::exception_ptr error;
    uint8_t* chunk = nullptr;
    size_t filled = 0;
    try {
      SerialEntries serial(reader_.db_, lastInFolder_, [this, job](uint32_t folder) {
        const Folder& f = reader_.db_.folders[folder];
        return OpenFolder(
            reader_.locked_, f, reader_.db_.packOffsets.data() + f.firstPackStream,
            reader_.db_.packSizes.data() + f.firstPackStream, reader_.options_.limits,
            [this](const AesCoderProps& p) { return reader_.KnownKey(p); }, job == largest_ ? largestThreads_ : 1);
      });
      for (size_t i : jobs_[job]) {
        serial.Start(i);
        for (uint64_t left = reader_.db_.entries[i].size; left > 0;) {
          const uint8_t* data;
          size_t n = serial.Read(&data, size_t(std::min<uint64_t>(left, kChunk)));
          left -= n;
          while (n > 0) {
            if (!chunk) {
              if (!(chunk = out_.Acquire(job))) return;  // stopped
              filled = 0;
            }
            size_t m = std::min(n, kOutputChunk - filled);
            std::memcpy(chunk + filled, data, m);
            filled += m;
            data += m;
            n -= m;
            if (filled == kOutputChunk) {
              out_.Put(job, chunk, filled);
              chunk = nullptr;
            }
          }
        }
        serial.Done(i);
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (chunk) out_.Put(job, chunk, filled);
    out_.Finish(job, error);
  }

  Reader& reader_;
  std::vector<std::vector<size_t>> jobs_;
  std::vector<size_t> jobOf_;
  const std::vector<size_t>& lastInFolder_;
  const size_t largest_;
  const unsigned largestThreads_;
  OrderedOutput out_;
  std::atomic<size_t> next_{0};
  std::unique_ptr<WorkerThreads> workers_;
  size_t job_ = 0;
  const uint8_t* data_ = nullptr;
  size_t left_ = 0;
};

void Reader::Extract(const std::vector<bool>& selected, ExtractSink& sink) {
  auto isSelected = [&](size_t i) { return !db_.entries[i].isAnti && IsSelected(selected, i); };
  CheckMethods(selected);  // before anything is written
  std::vector<size_t> lastInFolder(db_.folders.size(), SIZE_MAX);
  // runs of selected entries with data in one folder: what workers may decode at once
  std::vector<std::vector<size_t>> jobs;
  std::vector<size_t> jobOf(db_.entries.size(), SIZE_MAX);
  uint64_t memory = 0;
  for (size_t i = 0; i < db_.entries.size(); ++i) {
    const Entry& e = db_.entries[i];
    if (!e.hasStream || !isSelected(i)) continue;
    lastInFolder[e.folder] = i;
    if (jobs.empty() || db_.entries[jobs.back().back()].folder != e.folder) jobs.emplace_back();
    jobs.back().push_back(i);
    jobOf[i] = jobs.size() - 1;
    memory = std::max(memory, DecoderMemory(db_.folders[e.folder]));
  }

  const unsigned threads = DecodeThreads(options_.threads);
  std::unique_ptr<EntryData> data;
  const uint64_t perThread = memory + kMemoryPerThread;
  const unsigned workers =
      ThreadsWithin(unsigned(std::min<size_t>(threads, jobs.size())), perThread, options_.limits.maxMemory);
  // A folder larger than a worker's share decides the time when it is decoded on one
  // thread: its coders may decode parts of it at once, on threads of their own (within the
  // memory the other workers leave). A lone folder that cannot be split is decoded by its
  // worker ahead of the caller, who meanwhile checks and hands on the bytes before.
  size_t largest = 0;
  uint64_t total = 0, largestSize = 0;
  for (size_t j = 0; j < jobs.size(); ++j) {
    uint64_t size = 0;
    for (size_t i : jobs[j]) size += db_.entries[i].size;
    total += size;
    if (size > largestSize) largestSize = size, largest = j;
  }
  const unsigned room = ThreadsWithin(workers + threads - 1, perThread, options_.limits.maxMemory);
  unsigned largestThreads = 1;
  if (workers == 1 || largestSize > total / workers) largestThreads = room > workers ? room - workers + 1 : 1;
  if (threads > 1 && room > 1 && !jobs.empty()) {
    // the password is asked here, on the caller's thread, and the keys derived once
    for (const auto& job : jobs)
      for (const Coder& c : db_.folders[db_.entries[job[0]].folder].coders) {
        if (c.methodId != kMethodAes) continue;
        try {
          AesCoderProps props = ParseAesProps(c.props);
          if (props.numCyclesPower == 0x3F || props.numCyclesPower <= options_.limits.maxKeyRoundsPower) Key(props);
        } catch (const ArchiveError&) {
          // the worker meets it again where the single-threaded extraction would
        }
      }
    auto parallel = std::make_unique<ParallelEntries>(*this, std::move(jobs), std::move(jobOf), lastInFolder, workers,
                                                      largest, largestThreads);
    if (parallel->Running()) data = std::move(parallel);
  }
  if (!data)
    data = std::make_unique<SerialEntries>(db_, lastInFolder, [this](uint32_t folder) { return Open(folder, 1); });

  for (size_t i = 0; i < db_.entries.size(); ++i) {
    if (!isSelected(i)) continue;
    const Entry& e = db_.entries[i];
    if (!e.hasStream) {
      sink.Begin(i, e);
      sink.End(i, e);
      continue;
    }
    const bool encrypted = db_.folders[e.folder].IsEncrypted();
    sink.Begin(i, e);
    try {
      data->Start(i);
      uint32_t crc = 0;
      for (uint64_t left = e.size; left > 0;) {
        const uint8_t* bytes;
        size_t n = data->Read(&bytes, size_t(std::min<uint64_t>(left, kChunk)));
        crc = Crc32Update(crc, bytes, n);
        sink.Write(bytes, n);
        left -= n;
      }
      if (e.hasCrc && crc != e.crc) Fail(ErrorKind::kCorrupt, "CRC mismatch");
    } catch (const ArchiveError& err) {
      sink.Abort(i, e);
      if (encrypted && err.kind() == ErrorKind::kCorrupt)
        Fail(ErrorKind::kWrongPassword, "Wrong password, or the data of \"" + EntryNameUtf8(e) + "\" is damaged");
      if (err.kind() == ErrorKind::kCorrupt)
        Fail(ErrorKind::kCorrupt, std::string(err.what()) + " in \"" + EntryNameUtf8(e) + "\"");
      throw;
    } catch (...) {
      sink.Abort(i, e);
      throw;
    }
    sink.End(i, e);
    data->Done(i);
  }
}

std::string EntryNameUtf8(const Entry& entry) {
  std::u16string name = entry.name;
  std::replace(name.begin(), name.end(), u'\\', u'/');
  return Utf16ToUtf8(name);
}

}  // namespace vornik::sevenzip
