// "Read from Text File" and "Write to Text File". The engine keeps at most one text file open
// for reading, from statement to statement, so that consecutive reads of the same path give
// consecutive lines. A file read to its end is closed; its path stays the reader's, so that
// a further read of it reports the end again, until another file is read or the file is
// written. Lines end at CR LF, a lone CR or a lone LF; the bytes are the ANSI code
// page's, taken as they are.
#include <windows.h>

#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/script/compiled_script.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/statements/file_statements.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// The open reader: a buffered view of the file, so reading line n costs what line 1 does.
class TextFileReader {
 public:
  // The reader's file (open, or read to its end).
  bool Holds(const std::string& path) const { return !path_.empty() && EqualsNoCase(path_, path); }

  bool Open(const std::string& path) {
    Close();
    file_.reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file_) return false;
    path_ = path;
    return true;
  }
  // Closes the file read to its end; its path stays.
  void Finish() {
    file_.reset();
    buffer_.clear();
    pos_ = 0;
  }
  void Close() {
    file_.reset();
    path_.clear();
    buffer_.clear();
    pos_ = 0;
    failed_ = false;
  }

  // At the end of the file (or a read error, which ends it as well).
  bool AtEnd() { return !Fill(); }

  // The next line without its break.
  std::string ReadLine() {
    std::string line;
    while (Fill()) {
      const char* start = buffer_.data() + pos_;
      const char* end = buffer_.data() + buffer_.size();
      const char* p = start;
      while (p < end && *p != '\r' && *p != '\n') ++p;
      line.append(start, p);
      pos_ += size_t(p - start);
      if (p == end) continue;  // the line goes on in the next block
      const char c = buffer_[pos_++];
      if (c == '\r' && Fill() && buffer_[pos_] == '\n') ++pos_;
      break;
    }
    return line;
  }

 private:
  // True while unread bytes are left.
  bool Fill() {
    if (pos_ < buffer_.size()) return true;
    if (!file_ || failed_) return false;
    buffer_.resize(kBlock);
    DWORD read = 0;
    if (!ReadFile(file_.get(), buffer_.data(), kBlock, &read, nullptr)) {
      failed_ = true;
      read = 0;
    }
    buffer_.resize(read);
    pos_ = 0;
    return read > 0;
  }

  static constexpr DWORD kBlock = 1 << 16;
  std::string path_;
  UniqueFile file_;
  std::vector<char> buffer_;
  size_t pos_ = 0;
  bool failed_ = false;
};

TextFileReader& Reader() {
  static TextFileReader reader;
  return reader;
}

const char kReadAll[] = "#READALL\\";

void ReadFromTextFile(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string origin = ActionOrigin(s, i);
  const std::string lineName = RawParameter(s, i, 2), endName = RawParameter(s, i, 3);
  DefineFirst(lineName, origin);
  if (!endName.empty()) DefineFirst(endName, origin);
  std::string path = ExpandPathText(ExpandedParameter(s, i, 1));
  const bool all = StartsWithNoCase(path, kReadAll);
  if (all) path.erase(0, sizeof kReadAll - 1);

  TextFileReader& reader = Reader();
  if (!reader.Holds(path) && !reader.Open(path)) {
    if (!endName.empty()) AssignVariable(endName, "TRUE", origin);
    return;
  }
  if (!reader.AtEnd()) {
    if (all) {
      std::string text = reader.ReadLine();
      while (!reader.AtEnd()) text += "$NEWLINE$" + reader.ReadLine();
      AssignVariable(lineName, text, origin);
    } else {
      AssignVariable(lineName, reader.ReadLine(), origin);
    }
  }
  const bool atEnd = reader.AtEnd();
  if (atEnd) reader.Finish();
  if (!endName.empty()) AssignVariable(endName, atEnd ? "TRUE" : "FALSE", origin);
}

// Saves all lines through a temporary file beside the target, which then replaces it: a
// failure halfway leaves the file as it was, never cut short.
void SaveLines(const std::string& path, const TextList& lines) {
  std::string folder = ExtractFileDir(path);
  if (folder.empty()) folder = ".";
  char temp[MAX_PATH] = {};
  if (!GetTempFileNameA(folder.c_str(), "zel", 0, temp)) return;
  if (WriteFileBytes(temp, JoinLinesCrLf(lines))) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExA(temp, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return;
  }
  DeleteFileA(temp);
}

void WriteToTextFile(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string path = ExpandPathText(ExpandedParameter(s, i, 1));
  const std::string line = ExpandedParameter(s, i, 2);
  const bool first = ToBool(ExpandedParameter(s, i, 3));
  TextFileReader& reader = Reader();
  if (reader.Holds(path)) reader.Close();

  std::string bytes;
  TextList lines;
  if (ReadFileBytes(path, bytes))
    lines = SplitLines(bytes);
  else if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
    return;  // there but unreadable: saving "no lines" over it would lose what it holds
  TextList added = SplitLines(line);
  if (added.empty() || (!line.empty() && (line.back() == '\n' || line.back() == '\r'))) added.push_back("");
  lines.insert(first ? lines.begin() : lines.end(), added.begin(), added.end());
  SaveLines(path, lines);
}

}  // namespace

void RegisterTextFileStatements() {
  RegisterReadingStatement("Read from Text File", ReadFromTextFile);
  RegisterStatement("Write to Text File", WriteToTextFile);
}

}  // namespace vornik
