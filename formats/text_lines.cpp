/*
 * Splits an in-memory text into lines, joins lines with CR LF, and reads or writes whole files as
 * bytes through C stdio. LineReader keeps a cursor that each Next moves past one line and its
 * break, and SplitLines drains a reader. A unique_ptr with an fclose deleter closes each opened
 * file on every return.
 */
#include "formats/text_lines.h"

#include <cstdio>
#include <memory>

namespace vornik {

std::string LineReader::Next() {
  if (AtEnd()) return std::string();
  size_t b = pos_;
  size_t e = text_.find_first_of("\r\n", b);
  if (e == std::string_view::npos) {
    pos_ = text_.size();
    return std::string(text_.substr(b));
  }
  pos_ = e + 1;
  // CR LF counts as one break, so "a\r\nb" gives "a" then "b", with no empty line between them.
  if (text_[e] == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return std::string(text_.substr(b, e - b));
}

TextList SplitLines(std::string_view text) {
  TextList lines;
  // A final break leaves the cursor at the end, so it adds no empty line after the last one.
  LineReader r(text);
  while (!r.AtEnd()) lines.push_back(r.Next());
  return lines;
}

std::string JoinLinesCrLf(const TextList& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

namespace {
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;
}  // namespace

bool ReadFileBytes(const std::string& path, std::string& out) {
  FilePtr f(std::fopen(path.c_str(), "rb"));
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, n);
  // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
  return !std::ferror(f.get());
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  FilePtr f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size()) return false;
  return std::fflush(f.get()) == 0;
}

}  // namespace vornik
