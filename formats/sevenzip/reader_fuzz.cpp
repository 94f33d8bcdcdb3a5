// libFuzzer target: any bytes given to the reader end in an ArchiveError or a clean
// extraction, never in a crash, a leak or a hang; and the extraction on two threads does
// what the one on one thread does (the same entries, bytes and failure).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/sevenzip/path_safety.h"
#include "formats/sevenzip/reader.h"

namespace {

using namespace vornik::sevenzip;

// Records what it is given (as a running hash of the bytes); stops archives that inflate
// beyond what a fuzzing run should decode.
class RecordingSink : public ExtractSink {
 public:
  void Begin(size_t index, const Entry& entry) override {
    std::vector<std::u16string> parts;
    std::string reason;
    SplitEntryPath(entry.name, &parts, &reason);
    log += "B" + std::to_string(index);
  }
  void Write(const uint8_t* data, size_t size) override {
    for (size_t i = 0; i < size; ++i) hash_ = (hash_ ^ data[i]) * 1099511628211ull;
    total_ += size;
    if (total_ > (uint64_t(64) << 20)) Fail(ErrorKind::kLimit, "enough");
  }
  void End(size_t, const Entry&) override { log += "E" + std::to_string(hash_) + ";"; }
  void Abort(size_t, const Entry&) override { log += "A" + std::to_string(hash_) + ";"; }

  std::string log;

 private:
  uint64_t total_ = 0;
  uint64_t hash_ = 14695981039346656037ull;
};

std::string Extract(const uint8_t* data, size_t size, unsigned threads) {
  MemoryInStream in(std::string_view(reinterpret_cast<const char*>(data), size));
  ReaderOptions options;
  options.limits.maxDictionary = uint64_t(64) << 20;
  options.limits.maxHeaderSize = uint64_t(4) << 20;
  options.limits.maxKeyRoundsPower = 12;
  options.password = [] { return std::optional<std::u16string>(u"Secret123"); };
  options.threads = threads;
  RecordingSink sink;
  try {
    Reader reader(in, options);
    try {
      reader.CheckPassword();
    } catch (const ArchiveError&) {
    }
    reader.Extract({}, sink);
  } catch (const ArchiveError& e) {
    sink.log += "error " + std::to_string(int(e.kind())) + ": " + e.what();
  }
  return sink.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string one = Extract(data, size, 1);
  const std::string two = Extract(data, size, 2);
  if (one != two) {
    std::fprintf(stderr, "one thread:\n%s\ntwo threads:\n%s\n", one.c_str(), two.c_str());
    std::abort();
  }
  return 0;
}
