// libFuzzer target: any bytes given to the reader end in an ArchiveError or a clean
// extraction, never in a crash, a leak or a hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/sevenzip/path_safety.h"
#include "formats/sevenzip/reader.h"

namespace {

using namespace vornik::sevenzip;

// Drops the data; stops archives that inflate beyond what a fuzzing run should decode.
class CountingSink : public ExtractSink {
 public:
  void Begin(size_t, const Entry& entry) override {
    std::vector<std::u16string> parts;
    std::string reason;
    SplitEntryPath(entry.name, &parts, &reason);
  }
  void Write(const uint8_t*, size_t size) override {
    total_ += size;
    if (total_ > (uint64_t(64) << 20)) Fail(ErrorKind::kLimit, "enough");
  }
  void End(size_t, const Entry&) override {}
  void Abort(size_t, const Entry&) override {}

 private:
  uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryInStream in(std::string_view(reinterpret_cast<const char*>(data), size));
  ReaderOptions options;
  options.limits.maxDictionary = uint64_t(64) << 20;
  options.limits.maxHeaderSize = uint64_t(4) << 20;
  options.limits.maxKeyRoundsPower = 12;
  options.password = [] { return std::optional<std::u16string>(u"Secret123"); };
  try {
    Reader reader(in, options);
    try {
      reader.CheckPassword();
    } catch (const ArchiveError&) {
    }
    CountingSink sink;
    reader.Extract({}, sink);
  } catch (const ArchiveError&) {
  }
  return 0;
}
