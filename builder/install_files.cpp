/*
 * Turns the "Install Files" statements of a setup script into the payload's file table and
 * data-file list. ReadInstallFilesTokens first splits a statement's tokens at "to". It keeps the
 * sources in an InstallFilesRequest and replaces the tokens with the target and one TRUE/FALSE
 * parameter per flag. ResolveInstallFiles then has a Resolver expand each source into files on the
 * build machine, relative to the script's folder, walking folders in sorted order and converting
 * every name to Windows-1252. It drops files named twice, refuses installed paths that collide,
 * and adds the file sizes and fixed weights of other recorded statements into the progress total.
 */
#include "builder/install_files.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "formats/ansi.h"
#include "formats/file_table.h"
#include "formats/text.h"

namespace vornik {

namespace fs = std::filesystem;

namespace {

// The statement's flags by their source words, and the parameter each one sets.
const std::pair<const char*, int> kFlags[] = {{"read-only", 4},  {"hidden", 5},         {"system", 6},
                                              {"required", 7},   {"self-register", 9},  {"shared", 10},
                                              {"permanent", 11}, {"only-if-absent", 12}};
// The usage text appended to every statement-form error.
const char kForm[] = "write \"Install Files: SOURCE... to FOLDER [options]\"";

// Progress weights of the recording statements whose weight is fixed; the installs count
// their bytes, "Copy/Move Local Files" counts what it finds on the target system.
const std::pair<const char*, int64_t> kWeights[] = {
    {"Write Registry", 512},    {"Control Service", 2097152}, {"Create Shortcut", 10240},
    {"Create File Type", 5120}, {"Create Folder", 1024},      {"Delete Files", 102400},
    {"Set Environment", 1024},  {"Edit INI File", 10240},     {"Create ODBC DSN", 5120}};

std::string ToUtf8(const std::string& cp1252) { return Utf16ToUtf8(Cp1252ToUtf16(cp1252)); }

// Takes either slash as separator, so "data\a.txt" and "data/a.txt" name the same file.
fs::path PathOf(const std::string& cp1252) {
  std::string s = ToUtf8(cp1252);
  std::replace(s.begin(), s.end(), '\\', '/');
  return fs::u8path(s);
}

// A name found on the build machine in the setup's code page; false when it has no place
// there or cannot be a Windows file name.
bool SetupName(const fs::path& name, std::string& out, std::string& why) {
  std::u16string w = Utf8ToUtf16(name.u8string());
  bool lossless = true;
  out = Utf16ToCp1252(w, &lossless);
  // A lossy conversion, or a U+FFFD in the decoded name, means the name cannot be written in the
  // setup.
  if (!lossless || w.find(u'\uFFFD') != std::u16string::npos) {
    why = "has characters outside the setup's code page (Windows-1252)";
    return false;
  }
  // This check runs on every name the walk meets, folders included.
  for (char c : out)
    if (static_cast<unsigned char>(c) < 32 || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) {
      why = "cannot be a Windows file name";
      return false;
    }
  return true;
}

// `subfolder` is relative to the walked folder, joined with backslashes, and empty for a file
// named directly.
struct Found {
  fs::path file;
  std::string subfolder, name;  // setup code page
  SourcePos at;                 // the source that named it
};

class Resolver {
 public:
  Resolver(const std::string& mainFolder, std::vector<BuildError>& errors) : main_(mainFolder), errors_(errors) {}

  // The files of one source token, appended to `found`.
  void Source(const InstallFilesRequest& r, const SourceToken& t, std::vector<Found>& found) {
    // Errors use the statement's position with the token's column.
    SourcePos at = r.pos;
    at.column = t.column;
    std::string text = t.text;
    std::replace(text.begin(), text.end(), '\\', '/');
    // For example, "data\*.txt" gives folderPart "data/" and last "*.txt"; "readme.txt" gives an
    // empty folderPart.
    size_t slash = text.find_last_of('/');
    std::string last = slash == std::string::npos ? text : text.substr(slash + 1);
    std::string folderPart = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    if (folderPart.find_first_of("*?") != std::string::npos) {
      Error(at, "\"" + t.text + "\": wildcards may only stand in the last part of a path");
      return;
    }
    // Sources are relative to the folder of the script file holding the statement, under the main
    // folder.
    fs::path base = main_ / PathOf(r.pos.file).parent_path();
    std::error_code ec;
    fs::path folder;
    std::string pattern;
    if (last.find_first_of("*?") != std::string::npos) {
      folder = base / PathOf(folderPart.empty() ? "." : folderPart);
      pattern = last;
      if (!fs::is_directory(folder, ec)) {
        Error(at, "no folder \"" + (folderPart.empty() ? std::string(".") : folderPart) + "\" on the build machine (" +
                      folder.u8string() + ")");
        return;
      }
    } else {
      fs::path path = base / PathOf(text);
      // A plain folder name takes all its files, as pattern "*".
      if (fs::is_directory(path, ec)) {
        folder = path;
        pattern = "*";
      } else if (fs::is_regular_file(path, ec)) {
        std::string name, why;
        if (!SetupName(path.filename(), name, why)) return Error(at, "the file name \"" + t.text + "\" " + why);
        found.push_back(Found{path, std::string(), name, at});
        return;
      } else {
        Error(at, "no file or folder \"" + t.text + "\" on the build machine (" + path.u8string() + ")");
        return;
      }
    }
    // `found` already holds earlier sources' files, so only growth tells whether this source
    // matched anything.
    size_t before = found.size();
    Walk(at, folder, folder, pattern, r.recursive, found);
    if (found.size() == before) Error(at, "\"" + t.text + "\" matches no file");
  }

  std::vector<BuildError>& errors() { return errors_; }

 private:
  void Error(const SourcePos& at, std::string message) { errors_.push_back(BuildError{at, std::move(message)}); }

  void Walk(const SourcePos& at, const fs::path& root, const fs::path& folder, const std::string& pattern,
            bool recursive, std::vector<Found>& found) {
    std::error_code ec;
    std::vector<fs::path> entries;
    // A listing error returns before any entry is used, so nothing comes from a half-read folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return Error(at, "cannot list the folder " + folder.u8string() + ": " + ec.message());
    // Sorting makes the file order, and so the table, independent of directory order.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      std::string name, why;
      // symlink_status does not follow links, so a link to a folder is never descended into; a
      // link to a file passes is_regular_file, which follows it.
      bool isFolder = fs::is_directory(fs::symlink_status(entry, ec));
      if (isFolder && !recursive) continue;
      if (!isFolder && !fs::is_regular_file(entry, ec)) continue;  // sockets, pipes, dangling links
      if (!SetupName(entry.filename(), name, why)) {
        // A bad name is reported for any folder, but for a file only when its raw name matches the
        // pattern, so unrelated files give no errors.
        if (isFolder || MatchesWildcard(entry.filename().u8string(), pattern))
          Error(at, "\"" + entry.u8string() + "\" " + why);
        continue;
      }
      if (isFolder) {
        Walk(at, root, entry, pattern, recursive, found);
      } else if (MatchesWildcard(name, pattern)) {
        std::string sub;
        // For the top folder lexically_relative gives ".", which is skipped; root/a/b gives "a\b".
        for (const auto& part : folder.lexically_relative(root)) {
          std::string piece;
          SetupName(part, piece, why);  // checked when the walk entered it
          if (piece == ".") continue;
          sub += (sub.empty() ? "" : "\\") + piece;
        }
        found.push_back(Found{entry, sub, name, at});
      }
    }
  }

  fs::path main_;
  std::vector<BuildError>& errors_;
};

}  // namespace

// "*.*" takes any name, even one without a dot. Otherwise "?" takes one character and "*" any run,
// with letters compared through FoldAZ. On a mismatch the last "*" takes one more character and
// matching resumes after it. For "abxc" against "a*c": "c" fails on "b", then on "x", then matches
// "c", so the result is true.
bool MatchesWildcard(const std::string& name, const std::string& pattern) {
  if (pattern == "*.*") return true;
  size_t n = 0, p = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldAZ(pattern[p]) == FoldAZ(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// On success `tokens` becomes the target, as parameter 3, followed by one parameter per flag in
// kFlags order. On failure it returns false with a single error at the first fault.
bool ReadInstallFilesTokens(const SourceStatement& st, std::vector<SourceToken>& tokens, InstallFilesRequest& request,
                            std::vector<BuildError>& errors) {
  auto error = [&](int column, std::string message) {
    errors.push_back(BuildError{SourcePos{st.pos.file, st.pos.line, column}, std::move(message)});
    return false;
  };
  for (const auto& t : tokens)
    if (t.index) return error(t.column, std::string("numbered parameters are not used here: ") + kForm);
  // The first unquoted "to" ends the sources; a quoted "to" is a file name.
  auto to =
      std::find_if(tokens.begin(), tokens.end(), [](const SourceToken& t) { return !t.quoted && t.text == "to"; });
  if (to == tokens.end()) return error(st.pos.column, std::string("no target folder: ") + kForm);
  if (to == tokens.begin()) return error(to->column, std::string("no files before \"to\": ") + kForm);
  if (to + 1 == tokens.end()) return error(to->column, std::string("no target folder after \"to\": ") + kForm);

  request.sources.assign(tokens.begin(), to);
  request.pos = st.pos;
  request.recursive = false;
  std::vector<SourceToken> params;
  SourceToken target = *(to + 1);
  target.index = 3;
  params.push_back(target);
  // A word given twice keeps the column of its last occurrence.
  std::map<int, int> set;  // parameter -> column of its word
  for (auto it = to + 2; it != tokens.end(); ++it) {
    if (!it->quoted && it->text == "recursive") {
      request.recursive = true;
      continue;
    }
    auto flag = std::find_if(std::begin(kFlags), std::end(kFlags),
                             [&](const auto& f) { return !it->quoted && it->text == f.first; });
    if (flag == std::end(kFlags)) {
      std::string words = "recursive";
      for (const auto& f : kFlags) words += std::string(", ") + f.first;
      return error(it->column, "unknown option \"" + it->text + "\" (" + words + ")");
    }
    set[flag->second] = it->column;
  }
  // Every flag is written, TRUE at its word's column or FALSE at the statement's column, so the
  // list always holds nine parameters.
  for (const auto& f : kFlags) {
    auto s = set.find(f.second);
    params.push_back(
        SourceToken{s != set.end() ? "TRUE" : "FALSE", s != set.end() ? s->second : st.pos.column, false, f.second});
  }
  tokens = std::move(params);
  return true;
}

// Each request gets a "FILES<statement>" group and a header pair even when nothing resolves. With
// a null mainFolder no source is looked up and every group is empty.
void ResolveInstallFiles(const std::vector<InstallFilesRequest>& requests, const std::string* mainFolder,
                         Payload& payload, std::vector<DataFile>& dataFiles, std::vector<BuildError>& errors,
                         std::vector<int64_t>* requestBytes) {
  Resolver resolver(mainFolder ? *mainFolder : std::string(), errors);
  TextList headers, table;
  int64_t total = 0;
  for (const auto& r : requests) {
    std::vector<Found> found;
    if (mainFolder)
      for (const auto& t : r.sources) resolver.Source(r, t, found);
    const std::string header = "FILES" + std::to_string(r.statement);
    std::vector<FileTablePair> pairs;
    // Keys are lowered with ToLowerAZ, so "A.txt" and "a.TXT" from two sources clash, and the file
    // found first is named first.
    std::map<std::string, fs::path> targets;  // installed path, letter case ignored -> its source
    std::set<fs::path> seen;
    int64_t bytes = 0;
    for (const auto& f : found) {
      std::error_code ec;
      fs::path canonical = fs::weakly_canonical(f.file, ec);
      // When weakly_canonical fails the raw path is used, so duplicates are then caught only by
      // identical spelling.
      if (!seen.insert(ec ? f.file : canonical).second) continue;  // named twice by overlapping sources
      std::string installed = f.subfolder.empty() ? f.name : f.subfolder + "\\" + f.name;
      auto clash = targets.emplace(ToLowerAZ(installed), f.file);
      if (!clash.second) {
        errors.push_back(BuildError{f.at, "\"" + clash.first->second.u8string() + "\" and \"" + f.file.u8string() +
                                              "\" would both be installed as \"" + installed + "\""});
        continue;
      }
      if (f.subfolder == "$") {
        errors.push_back(BuildError{f.at, "a folder named \"$\" cannot be carried in the setup"});
        continue;
      }
      uintmax_t size = fs::file_size(f.file, ec);
      if (ec) {
        errors.push_back(BuildError{f.at, "cannot read \"" + f.file.u8string() + "\": " + ec.message()});
        continue;
      }
      // Only files that pass every check count toward the bytes.
      bytes += static_cast<int64_t>(size);
      // a subfolder that reads as the group opener is written with its trailing backslash
      // (the same folder to the engine): else it would end the statement's files there
      std::string second = f.subfolder == kNewHeader ? f.subfolder + "\\" : f.subfolder;
      if (r.secondKind == InstallFilesRequest::Second::kFixed) second = r.second;
      // For example, "setup.ini" gives "setup"; a name without a dot stays whole, since
      // find_last_of returns npos.
      if (r.secondKind == InstallFilesRequest::Second::kNameOrStem)
        second = !r.second.empty() ? r.second : f.name.substr(0, f.name.find_last_of('.'));
      pairs.push_back(FileTablePair{header + "\\" + installed, second});
      dataFiles.push_back(DataFile{f.file.u8string(), header + "\\" + installed});
    }
    total += bytes;
    // One entry per request, in request order.
    if (requestBytes) requestBytes->push_back(bytes);
    headers.push_back(header);
    // The headers alternate group name and statement number.
    headers.push_back(std::to_string(r.statement));
    AppendFileTableGroup(table, header, pairs);
  }
  // Each payload name found in kWeights adds its weight once, unless that entry is flagged "C".
  for (size_t i = 0; i < payload.names.size(); ++i) {
    if (i < payload.flags.size() && payload.flags[i] == "C") continue;
    for (const auto& w : kWeights)
      if (payload.names[i] == w.first) total += w.second;
  }
  payload.commandHeaders = HashedList(std::move(headers));
  payload.payloadFiles = HashedList(std::move(table));
  payload.nativeProgressTotal = total;
}

}  // namespace vornik
