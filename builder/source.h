// The readable script source: statements one per line, header directives, comments and
// includes. See docs/script-format.md.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vornik {

struct SourcePos {
  std::string file;  // as recorded in the payload: relative to the main script's folder
  int line = 0;      // 1-based
  int column = 0;    // 1-based
};

struct BuildError {
  SourcePos pos;
  std::string message;
  bool warning = false;      // reported, but the setup is still written
  std::string Text() const;  // "file:line:column: error: message" (or "warning:")
};

// Raised with every error found; nothing is written when it is thrown.
class BuildErrors : public std::runtime_error {
 public:
  explicit BuildErrors(std::vector<BuildError> errors);
  const std::vector<BuildError>& errors() const { return errors_; }

 private:
  std::vector<BuildError> errors_;
};

struct SourceToken {
  std::string text;  // in the setup's code page
  int column = 0;
  bool quoted = false;
  int index = 0;  // an explicit parameter number "N=value", else 0
};

struct SourceStatement {
  std::string name;
  bool disabled = false;  // written with a leading "~": kept, never run
  std::vector<SourceToken> tokens;
  SourcePos pos;
  int endColumn = 0;  // the column just after the statement's last character
};

struct SourceDirective {
  std::string name;               // without the "@"
  std::string value;              // the rest of the line, blanks trimmed
  std::vector<SourceToken> args;  // the rest of the line as tokens
  SourcePos pos;
};

struct SourceScript {
  std::vector<SourceStatement> statements;
  std::vector<SourceDirective> directives;
  std::vector<BuildError> errors;  // of reading and parsing; the compiler reports them with its own
  // each recorded file name (SourcePos::file) and the path it was read from, for messages
  std::map<std::string, std::string> readFrom;
  std::string mainFile;  // the main script's recorded name
};

// Converts one line of UTF-8 source to Windows-1252. Returns 0, or the 1-based column of the
// first character that is not valid UTF-8 or has no place in the code page (with `message`).
int Utf8LineToCp1252(const std::string& utf8, std::string& out, std::string* message);

// Reads a file's bytes; false when it cannot be read.
using SourceReader = std::function<bool(const std::string& path, std::string& bytes)>;

// Parses the script at `path` and the files it includes. Source files are UTF-8 (a byte
// order mark is allowed); texts are converted to Windows-1252. A line with an error is left
// out and the error recorded in the result.
SourceScript ParseScriptSource(const std::string& path, const SourceReader& read);

// Splits the text of one line (after a statement's ":") into tokens; `column` is the
// 1-based column of text[0]. Errors are appended to `errors`.
std::vector<SourceToken> Tokenize(const std::string& text, int column, const SourcePos& line,
                                  std::vector<BuildError>& errors);

}  // namespace vornik
