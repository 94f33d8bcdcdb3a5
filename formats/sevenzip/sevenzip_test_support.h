// Shared pieces of the 7z tests: the archives made by 7zz at build time, scratch folders,
// and a sink that keeps extracted entries in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/sevenzip/reader.h"

namespace vornik::sevenzip::test {

std::string TestData(const std::string& name);  // a file of the build tree's test archives
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
extern const char* const kPassword;               // of the encrypted test archives
extern const char* const kNonAsciiPassword;       // UTF-8

ReaderOptions WithPassword(const std::string& utf8);

// Files and folders by relative path ('/'-separated): a file's size and CRC (a failed
// comparison stays readable), "<folder>" for a folder.
using Tree = std::map<std::string, std::string>;
std::string Summary(const std::string& content);
Tree TreeOf(const std::string& folder);
Tree FilesOnly(const Tree& tree);
// Modification time of a file as a FILETIME.
uint64_t ModifiedFileTime(const std::string& path);

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The kind of ArchiveError f throws (kCancelled, and a test failure, when it throws none).
ErrorKind KindOf(const std::function<void()>& f);

// A source over a string.
class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string s) : s_(std::move(s)) {}
  size_t Read(uint8_t* buf, size_t size) override;

 private:
  std::string s_;
  size_t pos_ = 0;
};

// Keeps every extracted entry, summarised as TreeOf does.
class MemorySink : public ExtractSink {
 public:
  void Begin(size_t, const Entry& entry) override;
  void Write(const uint8_t* data, size_t size) override { current_ += std::string(data, data + size); }
  void End(size_t, const Entry& entry) override;
  void Abort(size_t, const Entry&) override { ++aborted; }

  Tree entries;
  std::vector<std::string> order;
  int aborted = 0;

 private:
  std::string current_;
};

}  // namespace vornik::sevenzip::test
