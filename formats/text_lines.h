// Line-oriented text files (payload, message files, undo logs): lines end in CR LF; a lone
// LF or CR also ends a line, and a last line without its break still counts.
#pragma once

#include <string>
#include <string_view>

#include "formats/text.h"

namespace vornik {

// Reads lines one at a time from a text held in memory.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Where the next line starts.
  size_t Position() const { return pos_; }
  // The next line without its break; the empty text at the end.
  std::string Next();

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

TextList SplitLines(std::string_view text);
std::string JoinLinesCrLf(const TextList& lines);  // every line followed by CR LF

// Whole-file helpers; false when the file cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& out);
bool WriteFileBytes(const std::string& path, std::string_view bytes);

}  // namespace vornik
