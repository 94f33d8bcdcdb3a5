// Reader of 7z archives as 7-Zip writes them: LZMA, LZMA2, stored data, the BCJ and BCJ2
// filters, AES-256 encrypted data and headers, solid and non-solid folders, empty files and
// folders, attributes and times. Data is decoded as a stream: nothing holds a whole file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "formats/sevenzip/archive_database.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/parallel.h"

namespace vornik::sevenzip {

struct ReaderOptions {
  DecodeLimits limits;
  // Threads that decode independent parts at once: the folders of an archive, the blocks of
  // BZip2, LZMA2 that restarts its dictionary. 0: one per core; 1: all on the caller's
  // thread. Fewer when limits.maxMemory cannot hold them. The sink is only ever called on
  // the caller's thread.
  unsigned threads = 0;
  // Asked at most once, when encrypted data or headers are met; nullopt: no password.
  std::function<std::optional<std::u16string>()> password;
};

// Receives extracted entries in archive order.
class ExtractSink {
 public:
  virtual ~ExtractSink() = default;
  // An entry begins; for a file with data, Write calls with its bytes follow.
  virtual void Begin(size_t index, const Entry& entry) = 0;
  virtual void Write(const uint8_t* data, size_t size) = 0;
  // The entry is complete and its CRC (when recorded) matched.
  virtual void End(size_t index, const Entry& entry) = 0;
  // The entry failed after Begin (damaged data, wrong password, or the sink's own
  // exception): whatever was written for it must go. The exception follows.
  virtual void Abort(size_t index, const Entry& entry) = 0;
};

class Reader {
 public:
  // Reads the headers; ArchiveError on failure (kWrongPassword for encrypted headers whose
  // password is missing or wrong).
  explicit Reader(InStream& in, ReaderOptions options = {});

  const std::vector<Entry>& Entries() const { return db_.entries; }
  const Database& GetDatabase() const { return db_; }
  bool HasEncryptedData() const;
  bool HeaderEncrypted() const { return db_.headerEncrypted; }
  // kUnsupported, naming the method, when a folder holding selected entries (every folder
  // when `selected` is empty) uses a method this reader cannot decode.
  void CheckMethods(const std::vector<bool>& selected = {}) const;

  // Decodes the start of the first encrypted folder (and checks the CRC of its first file
  // when that is small): kWrongPassword when the password is missing or does not fit.
  // Nothing to do for an archive without encrypted data.
  void CheckPassword();

  // Extracts the selected entries (every entry when `selected` is empty) in archive order.
  // Entries of a solid folder before a selected one are decoded and dropped; a folder is
  // left as soon as its last selected entry is done. Deletion markers are skipped.
  // With more than one thread, folders are decoded at once and their output handed to the
  // sink in order; a failure is reported as the single-threaded extraction reports it.
  void Extract(const std::vector<bool>& selected, ExtractSink& sink);

 private:
  class EntryData;
  class SerialEntries;
  class ParallelEntries;
  SourcePtr Open(uint32_t folder, unsigned threads);
  AesKey Key(const AesCoderProps& props);
  // For the workers: keys derived before they start, without asking or caching.
  AesKey KnownKey(const AesCoderProps& props) const;

  InStream& in_;
  LockedInStream locked_;  // what the decoders read: workers share it
  ReaderOptions options_;
  bool passwordAsked_ = false;
  std::optional<std::u16string> password_;
  std::vector<std::pair<AesCoderProps, AesKey>> keys_;
  Database db_;
};

// Whether entry `index` is in a selection (an empty selection holds every entry).
inline bool IsSelected(const std::vector<bool>& selected, size_t index) {
  return selected.empty() || (index < selected.size() && selected[index]);
}

// The entry's name with '/' for every separator, as UTF-8 (for messages and native paths).
std::string EntryNameUtf8(const Entry& entry);

}  // namespace vornik::sevenzip
