// Failures of the 7z reader and writer. Every failure is thrown as an ArchiveError whose
// kind tells the caller what went wrong; the message names the entry or the structure.
#pragma once

#include <stdexcept>
#include <string>

namespace vornik::sevenzip {

enum class ErrorKind {
  kNotArchive,     // no 7z signature, or the headers are damaged
  kUnsupported,    // a method or header feature this reader does not implement
  kWrongPassword,  // encrypted data and no password, or a password that does not fit
  kCorrupt,        // damaged or truncated data: decoder error, CRC mismatch, short stream
  kUnsafePath,     // an entry path that would leave the target folder
  kCancelled,      // the caller asked to stop
  kReadFailed,     // an input file could not be opened or read
  kWriteFailed,    // an output file or folder could not be created or written
  kLimit,          // a size beyond the reader's memory limits
};

class ArchiveError : public std::runtime_error {
 public:
  ArchiveError(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  ErrorKind kind() const { return kind_; }

 private:
  ErrorKind kind_;
};

[[noreturn]] inline void Fail(ErrorKind kind, const std::string& message) { throw ArchiveError(kind, message); }

}  // namespace vornik::sevenzip
