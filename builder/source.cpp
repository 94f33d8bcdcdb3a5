/*
 * Turns script source files into a SourceScript. The Parser reads the main file line by line,
 * converts each UTF-8 line to Windows-1252 and follows @include directives recursively. Each line
 * is sorted into a directive (leading '@'), a statement (a name, then tokens after ':'), a comment
 * or a blank line. Errors are collected instead of thrown, and a line with an error is left out.
 * The stack of files being parsed catches include cycles and limits nesting, while Recorded gives
 * every file its name relative to the main script, with backslashes.
 */
#include "builder/source.h"

#include <set>

#include "formats/ansi.h"
#include "formats/text.h"
#include "formats/text_lines.h"

namespace vornik {

// For example, pos {"a.zel", 3, 7} with a message gives "a.zel:3:7: error: message".
std::string BuildError::Text() const {
  return pos.file + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.column) +
         (warning ? ": warning: " : ": error: ") + message;
}

// what() gives the first error's full text, or "build failed" when the list is empty.
BuildErrors::BuildErrors(std::vector<BuildError> errors)
    : std::runtime_error(errors.empty() ? "build failed" : errors.front().Text()), errors_(std::move(errors)) {}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Folder part and name part of a path with "/" or "\" separators.
std::string FolderOf(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// Examples: "a/b/../c" becomes "a/c", and "a/../../b" becomes "../b". An absolute path drops a
// ".." it cannot climb, so "/../x" becomes "/x". Backslashes come out as '/'.
std::string Normalise(const std::string& path) {
  // a/b/../c -> a/c ; ./x -> x (for include cycles and recorded names)
  std::vector<std::string> parts;
  std::string cur;
  bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
  // The loop runs one step past the end so that the last part is flushed like the others.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (cur == "..") {
        if (!parts.empty() && parts.back() != "..")
          parts.pop_back();
        else if (!absolute)
          parts.push_back(cur);
      } else if (!cur.empty() && cur != ".") {
        parts.push_back(cur);
      }
      cur.clear();
    } else {
      cur.push_back(path[i]);
    }
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

class Parser {
 public:
  explicit Parser(const SourceReader& read) : read_(read) {}

  SourceScript Run(const std::string& path) {
    mainFolder_ = FolderOf(Normalise(path));
    script_.mainFile = Recorded(Normalise(path));
    // The main file is parsed with an empty position, which makes a read failure point at the file
    // itself rather than at an include line.
    ParseFile(Normalise(path), SourcePos{});
    script_.errors = std::move(errors_);
    return std::move(script_);
  }

 private:
  std::string Recorded(const std::string& path) const {
    // the file as the payload records it: relative to the main script, Windows separators
    std::string r = path;
    // For example, with mainFolder_ "scripts/", the path "scripts/lib/x.zel" becomes "lib\x.zel";
    // a path outside the main folder keeps its whole text.
    if (!mainFolder_.empty() && r.compare(0, mainFolder_.size(), mainFolder_) == 0) r = r.substr(mainFolder_.size());
    for (char& c : r)
      if (c == '/') c = '\\';
    return r;
  }

  void Error(const SourcePos& pos, std::string message) { errors_.push_back(BuildError{pos, std::move(message)}); }

  void ParseFile(const std::string& path, const SourcePos& includedFrom) {
    // stack_ holds only the files still being parsed. A file may be included twice one after the
    // other; only an include of a file that is already open is an error.
    if (stack_.count(path)) {
      Error(includedFrom, "\"" + Recorded(path) + "\" includes itself");
      return;
    }
    if (stack_.size() >= 32) {
      Error(includedFrom, "includes nest deeper than 32 files");
      return;
    }
    std::string bytes;
    // The file is recorded before the read is tried, so an unreadable file still has an entry;
    // emplace keeps the first path given for a name.
    script_.readFrom.emplace(Recorded(path), path);
    if (!read_(path, bytes)) {
      Error(includedFrom.file.empty() ? SourcePos{Recorded(path), 0, 0} : includedFrom,
            "cannot read \"" + Recorded(path) + "\"");
      return;
    }
    stack_.insert(path);
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    LineReader reader(bytes);
    int lineNo = 0;
    while (!reader.AtEnd()) {
      std::string utf8 = reader.Next();
      ++lineNo;
      SourcePos pos{Recorded(path), lineNo, 1};
      std::string line;
      // A line that cannot be converted is skipped; its error has already been recorded.
      if (!ToCodePage(utf8, pos, line)) continue;
      ParseLine(path, line, pos);
    }
    // The file leaves the stack once it is done, so later sibling includes of it are allowed.
    stack_.erase(path);
  }

  bool ToCodePage(const std::string& utf8, const SourcePos& pos, std::string& out) {
    std::string message;
    int column = Utf8LineToCp1252(utf8, out, &message);
    if (column == 0) return true;
    Error(SourcePos{pos.file, pos.line, column}, message);
    return false;
  }

  void ParseLine(const std::string& path, const std::string& line, SourcePos pos) {
    size_t p = 0;
    while (p < line.size() && IsBlank(line[p])) ++p;
    // '#' starts a comment only as the line's first non-blank character.
    if (p == line.size() || line[p] == '#') return;  // blank or comment
    pos.column = int(p) + 1;
    if (line[p] == '@') {
      ParseDirective(path, line, p, pos);
      return;
    }
    SourceStatement st;
    st.pos = pos;
    if (line[p] == '~') {
      st.disabled = true;
      ++p;
      while (p < line.size() && IsBlank(line[p])) ++p;
      st.pos.column = int(p) + 1;
    }
    size_t colon = line.find(':', p);
    // The name runs up to the first ':'; a line without a colon is all name and has no tokens.
    std::string name = TrimBlanks(line.substr(p, colon == std::string::npos ? std::string::npos : colon - p));
    if (name.empty()) {
      Error(st.pos, "a statement name is missing");
      return;
    }
    st.name = name;
    size_t last = line.find_last_not_of(" \t");
    // For "Beep" at column 1, last is 3, and the result is 3 + 1 + 1 = 5, the column just after
    // the "p".
    st.endColumn = int(last == std::string::npos ? p : last + 1) + 1;
    size_t before = errors_.size();
    // colon + 2 is the 1-based column of the first character after the colon.
    if (colon != std::string::npos) st.tokens = Tokenize(line.substr(colon + 1), int(colon) + 2, pos, errors_);
    // The statement is dropped only when its own tokens added errors; earlier errors do not count.
    if (errors_.size() == before) script_.statements.push_back(std::move(st));
  }

  void ParseDirective(const std::string& path, const std::string& line, size_t at, const SourcePos& pos) {
    size_t p = at + 1;
    size_t b = p;
    while (p < line.size() && !IsBlank(line[p])) ++p;
    SourceDirective d;
    d.name = line.substr(b, p - b);
    d.pos = pos;
    while (p < line.size() && IsBlank(line[p])) ++p;
    d.value = TrimBlanks(line.substr(p));
    // The tokens start at column p + 1, the 1-based column of the first character after the
    // blanks.
    d.args = Tokenize(line.substr(p), int(p) + 1, pos, errors_);
    if (d.name == "include") {
      if (d.args.size() != 1) {
        Error(pos, "@include takes one file name (in double quotes when it holds blanks)");
        return;
      }
      // the included path is relative to the including file
      std::string target = d.args[0].text;
      for (char& c : target)
        if (c == '\\') c = '/';
      // Backslashes are turned into '/' first, so a name starting with either separator counts as
      // absolute.
      std::string full = (!target.empty() && target[0] == '/') ? target : FolderOf(path) + target;
      SourcePos from = pos;
      // The include's position points at the file name, so a cycle or a read error is reported
      // there.
      from.column = d.args[0].column;
      ParseFile(Normalise(full), from);
      return;
    }
    // An @include is consumed here and never stored among the directives.
    script_.directives.push_back(std::move(d));
  }

  const SourceReader& read_;
  std::string mainFolder_;
  std::set<std::string> stack_;
  SourceScript script_;
  std::vector<BuildError> errors_;
};

}  // namespace

std::vector<SourceToken> Tokenize(const std::string& text, int column, const SourcePos& line,
                                  std::vector<BuildError>& errors) {
  std::vector<SourceToken> tokens;
  size_t p = 0;
  auto err = [&](size_t at, std::string message) {
    errors.push_back(BuildError{SourcePos{line.file, line.line, column + int(at)}, std::move(message)});
  };
  while (true) {
    while (p < text.size() && IsBlank(text[p])) ++p;
    if (p >= text.size()) break;
    SourceToken t;
    t.column = column + int(p);
    // an explicit parameter number: N=value
    size_t d = p;
    while (d < text.size() && d - p < 3 && text[d] >= '0' && text[d] <= '9') ++d;
    if (d > p && d < text.size() && text[d] == '=' && text[p] != '0') {
      t.index = std::stoi(text.substr(p, d - p));
      p = d + 1;
    }
    if (p < text.size() && text[p] == '"') {
      size_t open = p++;
      t.quoted = true;
      bool closed = false;
      while (p < text.size()) {
        if (text[p] == '"') {
          // A doubled quote inside quotes stands for one quote: "say ""hi""" gives: say "hi".
          if (p + 1 < text.size() && text[p + 1] == '"') {
            t.text.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          closed = true;
          break;
        }
        t.text.push_back(text[p++]);
      }
      if (!closed) {
        err(open, "the quoted parameter has no closing double quote");
        // An unclosed quote ends tokenizing; the open token is not added, and the rest of the text
        // is not read.
        break;
      }
      if (p < text.size() && !IsBlank(text[p])) {
        // The text stuck to the quote is skipped, and the quoted token is still added.
        err(p, "a blank must follow the closing double quote");
        while (p < text.size() && !IsBlank(text[p])) ++p;
      }
    } else {
      size_t b = p;
      while (p < text.size() && !IsBlank(text[p])) ++p;
      t.text = text.substr(b, p - b);
    }
    tokens.push_back(std::move(t));
  }
  return tokens;
}

SourceScript ParseScriptSource(const std::string& path, const SourceReader& read) { return Parser(read).Run(path); }

int Utf8LineToCp1252(const std::string& utf8, std::string& out, std::string* message) {
  std::u16string w = Utf8ToUtf16(utf8);
  bool lossless = true;
  out = Utf16ToCp1252(w, &lossless);
  // Any U+FFFD in the decoded line is reported as invalid UTF-8, even when the conversion itself
  // lost nothing.
  if (lossless && w.find(u'\uFFFD') == std::u16string::npos) return 0;
  // the column of the first character that has no place in the code page
  for (size_t i = 0; i < w.size(); ++i) {
    bool ok = true;
    Utf16ToCp1252(w.substr(i, 1), &ok);
    if (!ok || w[i] == u'\uFFFD') {
      *message = w[i] == u'\uFFFD' ? "the line is not valid UTF-8"
                                   : "a character that Windows-1252 cannot represent (setups are written in it)";
      return int(i) + 1;
    }
  }
  return 0;
}

}  // namespace vornik
