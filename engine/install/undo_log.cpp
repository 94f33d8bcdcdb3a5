#include "engine/install/undo_log.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/engine_cache.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik {

void UndoEntries::Append(const std::string& operation, const std::string& itemData, const std::string& weight,
                         const std::string& bitnessMode) {
  operations.push_back(operation);
  data.push_back(itemData);
  weights.push_back(weight);
  bitness.push_back(bitnessMode);
}

void UndoEntries::Clear() {
  operations.clear();
  data.clear();
  weights.clear();
  bitness.clear();
}

UndoEntries& PendingUndoEntries() {
  static UndoEntries entries;
  return entries;
}

bool UndoLogFilesPresent(const std::string& base, bool create) {
  int present = 0;
  for (const char* s : kUndoLogSuffixes) present += FileExists(base + s) ? 1 : 0;
  if (present == 4) return true;
  if (!create || present != 0) return false;
  for (size_t k = 0; k < 4; ++k) {
    UniqueFile f(CreateFileA((base + kUndoLogSuffixes[k]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
      while (k-- > 0) DeleteFileA((base + kUndoLogSuffixes[k]).c_str());
      return false;
    }
  }
  return true;
}

namespace {

// One log file opened for appending, able to go back to what it was.
struct AppendedFile {
  std::string path;
  UniqueFile file;
  LARGE_INTEGER size{};
  bool created = false;

  bool Open(const std::string& p) {
    path = p;
    file.reset(
        CreateFileA(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    LARGE_INTEGER zero{};
    return GetFileSizeEx(file.get(), &size) && SetFilePointerEx(file.get(), zero, nullptr, FILE_END);
  }
  bool Write(const TextList& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left), written = 0;
      if (!WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }
  void Undo() {
    if (!file) return;
    SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    file.reset();
    if (created) DeleteFileA(path.c_str());
  }
};

// A crash between appends (files out of step, a torn last line), a hand edit (a byte-order
// mark, a last line without its break) or a damaged entry would pair the lines appended next
// with the wrong entries: such files are written anew from their sound entries first, the
// bitness file last. Files in step stay untouched. False when they could not be written.
// What a pass over one file in pieces tells of it, without holding it whole: its lines
// (CR LF, LF and CR end one), whether it is sound to append to (no byte-order mark, no NUL,
// a line break at its end) and, for the bitness file, whether every name is one the reader
// takes.
struct FileScan {
  bool exists = false, sound = true;
  size_t lines = 0;
};

// False when the file is there but cannot be read.
bool ScanLogFile(const std::string& path, bool bitness, FileScan& scan) {
  scan = FileScan();
  UniqueFile f(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return !FileExists(path);
  scan.exists = true;
  std::vector<char> buffer(64 * 1024);
  std::string line, head;
  char prev = '\n';
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(f.get(), buffer.data(), DWORD(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    if (head.size() < 3) head.append(buffer.data(), std::min<size_t>(got, 3 - head.size()));
    for (DWORD i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (c == '\0') scan.sound = false;
      const bool ends = c == '\r' || (c == '\n' && prev != '\r');
      if (ends) ++scan.lines;
      if (bitness && scan.sound) {
        if (c == '\r' || c == '\n') {
          if (ends && CanonicalUndoLogBitness(line).empty()) scan.sound = false;
          line.clear();
        } else if (line.size() < 64) {
          line += c;
        } else {
          scan.sound = false;  // no bitness name is that long
        }
      }
      prev = c;
    }
  }
  if (!head.empty() &&
      (head.rfind("\xEF\xBB\xBF", 0) == 0 || head.rfind("\xFF\xFE", 0) == 0 || head.rfind("\xFE\xFF", 0) == 0))
    scan.sound = false;
  if (!head.empty() && prev != '\r' && prev != '\n') scan.sound = false;  // a torn or unended last line
  return true;
}

bool RepairLogFiles(const std::string& base) {
  // the usual case, files in step, is told apart in pieces: the log is not read into memory
  // for every flush
  std::array<FileScan, 4> scans;
  bool sound = true;
  for (size_t k = 0; k < 4; ++k) {
    if (!ScanLogFile(base + kUndoLogSuffixes[k], k == 3, scans[k])) return false;
    sound = sound && scans[k].sound && scans[k].lines == scans[0].lines;
  }
  if (sound) return true;
  std::array<std::string, 4> texts;
  bool any = false;
  for (size_t k = 0; k < 4; ++k) {
    const std::string path = base + kUndoLogSuffixes[k];
    if (ReadFileBytes(path, texts[k])) {
      any = true;
    } else {
      // a file that is there but cannot be read is not an empty one: nothing is written
      if (FileExists(path)) return false;
      texts[k].clear();
    }
  }
  if (!any || !RepairUndoLogFiles(texts)) return true;
  for (size_t k = 0; k < 4; ++k)
    if (!WriteFileBytes(base + kUndoLogSuffixes[k], texts[k])) return false;
  return true;
}

}  // namespace

namespace {
struct RunLog;
RunLog& Run();
void CloseJournal(RunLog& run, bool remove);
void RebaseRunJournal(const std::string& base);
}  // namespace

std::string FlushUndoLog(const std::string& base) {
  UndoEntries& pending = PendingUndoEntries();
  if (pending.Empty()) {
    CloseJournal(Run(), true);  // an empty journal (its entries were all dropped)
    return std::string();
  }
  std::string created;
  std::string folder = ExtractFileDir(base);
  if (!folder.empty() && !FolderExists(folder)) {
    if (!ForceDirectories(folder)) return std::string();
    created = folder;
  }
  if (!RepairLogFiles(base)) return created;
  const TextList* lists[4] = {&pending.operations, &pending.data, &pending.weights, &pending.bitness};
  std::array<AppendedFile, 4> files;
  // the bitness file last: a crash between the appends leaves it the shortest, and a torn
  // bitness name is refused by the reader
  for (size_t k = 0; k < 4; ++k) {
    if (!files[k].Open(base + kUndoLogSuffixes[k]) || !files[k].Write(*lists[k])) {
      for (auto& f : files) f.Undo();
      return created;
    }
  }
  pending.Clear();
  CloseJournal(Run(), true);
  RebaseRunJournal(base);
  return created;
}

std::string UndoLogBase() {
  std::string logging = GetVariable("NATIVE_LOGGING");
  if (!logging.empty() && !EqualsNoCase(logging, "FALSE") && FolderExists(ExtractFileDir(logging)) &&
      UndoLogFilesPresent(logging, false))
    return logging;
  return DataFileCacheFolder() + Engine().ProductCode;
}

// ---- Entries of the running installation, and their journal ----

namespace {

struct RunLog {
  std::string base;                        // the journal's base ("" until the first entry)
  std::string createdFolder;               // the log folder this run had to create
  std::vector<std::string> createdLevels;  // every level it created, deepest first
  bool logExisted = false;                 // the four files were there when the run began
  std::string logging;                     // NATIVE_LOGGING when the base was chosen
  bool cancelLines = false;                // lines after the entries (cancels, settles) must stay
  TextList temporaries;                    // journaled temporary files not yet settled
  UniqueFile journal;
  std::vector<LARGE_INTEGER> offsets;  // the journal's length before each pending entry
  size_t entries = 0;
};

RunLog& Run() {
  static RunLog run;
  return run;
}

bool LoggingOff() { return EqualsNoCase(GetVariable("NATIVE_LOGGING"), "FALSE"); }

struct Request {
  const char* request;
  const char* operation;
  uint64_t weight;
  bool wrapped;
};
const Request kRequests[] = {
    {"Create File", "Delete File", 1024, false},
    {"Register File", "Unregister File", 102400, false},
    {"Share File", "Unshare File", 512, false},
    {"Share Self Registering File", "Unshare Self Registering File", 102912, false},
    {"Install Assembly", "Remove Assembly", 102400, false},
    {"Create Service", "Delete Service", 5120, false},
    {"Install ODBC Driver", "Delete ODBC Driver", 10240, true},
    {"Set Environment", "Delete Environment", 1024, true},
    {"Edit INI File", "Remove INI Entry", 10240, true},
    {"Create ODBC DSN", "Remove ODBC DSN", 5120, true},
};

bool KeyExists(HKEY root, const std::string& key) {
  UniqueKey k;
  return RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE | RegistryView(), k.put()) == ERROR_SUCCESS;
}

HKEY RootOfHandleText(const std::string& text) {
  auto v = ParseInt64(text);
  if (!v) return nullptr;
  uint32_t h = uint32_t(*v);
  if (h < 0x80000000u || h > 0x80000003u) return nullptr;
  return reinterpret_cast<HKEY>(uintptr_t(int32_t(h)));
}

std::string JournalLine(const std::string& op, const std::string& data, const std::string& weight,
                        const std::string& bitness) {
  return ToCommaText({op, data, weight, bitness}, CommaRules::Records) + "\r\n";
}

bool OpenJournal(RunLog& run) {
  if (run.journal) return true;
  run.journal.reset(CreateFileA(UndoJournalPath(run.base).c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!run.journal) return false;
  LARGE_INTEGER zero{};
  return SetFilePointerEx(run.journal.get(), zero, nullptr, FILE_END);
}

// A line that cancels the entry whose line starts at `at`.
void CancelJournalEntry(RunLog& run, LARGE_INTEGER at) {
  std::string line = ToCommaText({"-", std::to_string(at.QuadPart)}, CommaRules::Records) + "\r\n";
  LARGE_INTEGER zero{};
  SetFilePointerEx(run.journal.get(), zero, nullptr, FILE_END);
  DWORD written = 0;
  WriteFile(run.journal.get(), line.data(), DWORD(line.size()), &written, nullptr);
  FlushFileBuffers(run.journal.get());
  run.cancelLines = true;
}

void CloseJournal(RunLog& run, bool remove) {
  run.journal.reset();
  run.offsets.clear();
  run.cancelLines = false;
  run.temporaries.clear();
  if (remove && !run.base.empty()) DeleteFileA(UndoJournalPath(run.base).c_str());
}

// The log moved (NATIVE_LOGGING changed): later entries journal at its new place.
void RebaseRunJournal(const std::string& base) {
  RunLog& run = Run();
  if (!run.base.empty() && !EqualsNoCase(run.base, base)) run.base.clear();
}

}  // namespace

std::string UndoJournalPath(const std::string& base) { return base + ".native.journal.log"; }

std::string RunLogBase() {
  RunLog& run = Run();
  // NATIVE_LOGGING changed since (its flush came first): the journal moves with the log
  const std::string logging = GetVariable("NATIVE_LOGGING");
  if (!run.base.empty() && logging != run.logging && PendingUndoEntries().Empty()) {
    CloseJournal(run, true);
    run.base.clear();
  }
  if (!run.base.empty()) return run.base;
  run.logging = logging;
  std::string base = UndoLogBase();
  std::string folder = ExtractFileDir(base);
  for (std::string d = folder; !d.empty() && !FolderExists(d); d = ExtractFileDir(d)) {
    run.createdLevels.push_back(d);
    if (ExtractFileDir(d) == d) break;
  }
  if (!folder.empty() && !ForceDirectories(folder)) {
    run.createdLevels.clear();
    return std::string();
  }
  if (!run.createdLevels.empty()) run.createdFolder = folder;
  // a journal left by a run that ended without flushing belongs to the log
  RecoverUndoJournal(base);
  run.logExisted = UndoLogFilesPresent(base, false);
  run.base = base;
  return base;
}

namespace {

struct NewEntry {
  std::string operation, data, weight, bitness;
};

// The entry a request stands for; false when it needs none (a folder that exists).
bool MakeEntry(const std::string& request, const std::string& data, NewEntry& entry) {
  std::string operation = request, itemData;
  uint64_t weight = 0;
  const Request* known = nullptr;
  for (const Request& r : kRequests)
    if (request == r.request) known = &r;
  if (known) {
    operation = known->operation;
    weight = known->weight;
    itemData = ToCommaText({data}, CommaRules::Records);
  } else if (request == "Create Folder") {
    TextList folders;
    std::string f = ExcludeTrailingBackslash(data);
    while (!f.empty() && !FolderExists(f)) {
      folders.push_back(f);
      weight += 1024;
      std::string parent = ExtractFileDir(f);
      if (parent == f) break;
      f = parent;
    }
    if (folders.empty()) return false;
    operation = "Delete Folder";
    itemData = ToCommaText(folders, CommaRules::Records);
  } else if (request == "Write Registry") {
    TextList items = FromCommaText(data);
    items.resize(3);
    weight = 512;
    HKEY root = RootOfHandleText(items[0]);
    std::string key = ExcludeTrailingBackslash(items[1]);
    while (root && !key.empty() && !KeyExists(root, key)) {
      items.push_back(key);
      weight += 512;
      size_t cut = key.rfind('\\');
      if (cut == std::string::npos) break;
      key = key.substr(0, cut);
    }
    operation = "Delete Registry";
    itemData = ToCommaText(items, CommaRules::Records);
  } else {
    itemData = ToCommaText({data}, CommaRules::Records);
  }
  entry = {operation, itemData, std::to_string(weight), BitnessMode()};
  return true;
}

// Appends entries: to the journal in one write, on disk before the changes are made, then
// to the pending lists. The temporary files come first in that write: a line dropped later
// cuts the journal at its entry and must not take them along.
void AppendEntries(const std::vector<NewEntry>& entries, const TextList& temporaries = {}) {
  if (entries.empty() && temporaries.empty()) return;
  RunLog& run = Run();
  LARGE_INTEGER size{}, start{};
  size.QuadPart = -1;  // not in a journal
  std::string lines;
  std::vector<LARGE_INTEGER> offsets;
  const bool journal = !RunLogBase().empty() && OpenJournal(run);
  if (journal) {
    LARGE_INTEGER zero{};
    SetFilePointerEx(run.journal.get(), zero, &size, FILE_END);
    start = size;
    for (const std::string& t : temporaries) {
      std::string line = ToCommaText({"~", t}, CommaRules::Records) + "\r\n";
      size.QuadPart += LONGLONG(line.size());
      lines += line;
    }
  }
  for (const NewEntry& e : entries) {
    offsets.push_back(size);
    std::string line = JournalLine(e.operation, e.data, e.weight, e.bitness);
    if (journal) size.QuadPart += LONGLONG(line.size());
    lines += line;
  }
  if (journal) {
    DWORD written = 0;
    if (WriteFile(run.journal.get(), lines.data(), DWORD(lines.size()), &written, nullptr) && written == lines.size()) {
      FlushFileBuffers(run.journal.get());
      run.temporaries.insert(run.temporaries.end(), temporaries.begin(), temporaries.end());
    } else {
      SetFilePointerEx(run.journal.get(), start, nullptr, FILE_BEGIN);
      SetEndOfFile(run.journal.get());
      for (auto& o : offsets) o.QuadPart = -1;
    }
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    const NewEntry& e = entries[k];
    PendingUndoEntries().Append(e.operation, e.data, e.weight, e.bitness);
    run.offsets.push_back(offsets[k]);
    ++run.entries;
  }
}

}  // namespace

void AppendUndoEntry(const std::string& request, const std::string& data) {
  if (LoggingOff()) return;
  NewEntry e;
  if (MakeEntry(request, data, e)) AppendEntries({e});
}

void AppendUndoEntries(const std::string& request, const TextList& data, const TextList& temporaries) {
  if (LoggingOff()) return;
  std::vector<NewEntry> entries;
  for (const std::string& d : data) {
    NewEntry e;
    if (MakeEntry(request, d, e)) entries.push_back(std::move(e));
  }
  AppendEntries(entries, temporaries);
}

void SettleTemporaryFiles() {
  RunLog& run = Run();
  if (run.temporaries.empty()) return;
  run.temporaries.clear();
  if (!run.journal) return;
  // no wait for the disk: a settle line lost with the power only makes the next run look for
  // files that are not there
  const std::string line = "+\r\n";
  LARGE_INTEGER zero{};
  DWORD written = 0;
  if (SetFilePointerEx(run.journal.get(), zero, nullptr, FILE_END))
    WriteFile(run.journal.get(), line.data(), DWORD(line.size()), &written, nullptr);
  run.cancelLines = true;
}

void RemoveTemporaryFiles() {
  RunLog& run = Run();
  for (const std::string& t : run.temporaries) {
    SetFileAttributesA(t.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(t.c_str());
  }
  SettleTemporaryFiles();
}

void DropLastUndoEntry() {
  if (LoggingOff()) return;
  UndoEntries& p = PendingUndoEntries();
  if (p.Empty()) return;
  p.operations.pop_back();
  p.data.pop_back();
  p.weights.pop_back();
  p.bitness.pop_back();
  RunLog& run = Run();
  if (run.entries) --run.entries;
  if (!run.offsets.empty()) {
    if (run.journal && run.offsets.back().QuadPart >= 0) {
      if (run.cancelLines) {
        // lines that cancel earlier entries follow it: they must stay
        CancelJournalEntry(run, run.offsets.back());
      } else {
        SetFilePointerEx(run.journal.get(), run.offsets.back(), nullptr, FILE_BEGIN);
        SetEndOfFile(run.journal.get());
        FlushFileBuffers(run.journal.get());
      }
    }
    run.offsets.pop_back();
  }
}

void DropUndoEntryAt(size_t index) {
  if (LoggingOff()) return;
  UndoEntries& p = PendingUndoEntries();
  if (index >= p.Size()) return;
  if (index + 1 == p.Size()) {
    DropLastUndoEntry();
    return;
  }
  p.operations.erase(p.operations.begin() + long(index));
  p.data.erase(p.data.begin() + long(index));
  p.weights.erase(p.weights.begin() + long(index));
  p.bitness.erase(p.bitness.begin() + long(index));
  RunLog& run = Run();
  if (run.entries) --run.entries;
  if (index < run.offsets.size()) {
    // a later line of the journal cancels the entry that starts at this offset
    LARGE_INTEGER at = run.offsets[index];
    run.offsets.erase(run.offsets.begin() + long(index));
    if (run.journal && at.QuadPart >= 0) CancelJournalEntry(run, at);
  }
}

void RecoverUndoJournal(const std::string& base) {
  RunLog& run = Run();
  if (run.journal && run.base == base) return;  // this run's own journal
  const std::string path = UndoJournalPath(base);
  std::string text;
  if (!ReadFileBytes(path, text)) return;
  // complete lines; a line "-",N cancels the entry whose line starts at offset N
  std::vector<std::pair<size_t, TextList>> lines;
  std::set<size_t> cancelled;
  TextList temporaries;  // not settled by a later "+" line
  size_t start = 0;
  for (size_t p = text.find('\n'); p != std::string::npos; start = p + 1, p = text.find('\n', start)) {
    std::string line = text.substr(start, p - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    TextList items = FromCommaText(line);
    if (items.size() == 2 && items[0] == "-") {
      if (auto at = ParseInt64(items[1])) cancelled.insert(size_t(*at));
    } else if (items.size() == 2 && items[0] == "~") {
      temporaries.push_back(items[1]);
    } else if (items.size() == 1 && items[0] == "+") {
      temporaries.clear();
    } else if (items.size() == 4 && !items[0].empty() && items[0] != "-") {
      lines.emplace_back(start, std::move(items));
    }  // anything else is a damaged line
  }
  // a copy the killed run had not put in place: a part of a file, or a whole one that never
  // replaced its target
  for (const std::string& t : temporaries) {
    // only names the engine gives its temporary files: a damaged line never names another
    const std::string name = ExtractFileName(t);
    if (!StartsWithNoCase(name, "~zel") && !StartsWithNoCase(name, "move.")) continue;
    SetFileAttributesA(t.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(t.c_str());
  }
  UndoEntries recovered;
  for (const auto& [at, items] : lines)
    if (!cancelled.count(at)) recovered.Append(items[0], items[1], items[2], items[3]);
  // the killed run's entries go first, before anything this run has pending
  UndoEntries& pending = PendingUndoEntries();
  UndoEntries ours = pending;
  pending = recovered;
  if (!pending.Empty()) FlushUndoLog(base);
  if (pending.Empty()) {
    DeleteFileA(path.c_str());
    DeleteFolderTree(base + ".backup\\");
  } else {
    pending.Clear();  // could not be written: the journal stays for a later run
  }
  pending = ours;
}

void RemoveRunLogTraces(const std::string& base) {
  RunLog& run = Run();
  CloseJournal(run, true);
  DeleteFileA(UndoJournalPath(base).c_str());
  if (!run.logExisted) {
    bool empty = true;
    for (const char* s : kUndoLogSuffixes) empty = empty && FileSize(base + s) <= 0;
    if (empty)
      for (const char* s : kUndoLogSuffixes) DeleteFileA((base + s).c_str());
  }
  for (const std::string& level : run.createdLevels) RemoveDirectoryA(level.c_str());
}

size_t RunUndoEntryCount() { return Run().entries; }
void ForgetRunUndoEntries() { Run().entries = 0; }
const std::string& RunCreatedLogFolder() { return Run().createdFolder; }

void ResetRunUndoState() {
  RunLog& run = Run();
  CloseJournal(run, false);
  run = RunLog();
}

namespace {

// Where every `blockLines`-th line starts, and the text's end, fed a piece at a time: line
// ends as the reader takes them (CR LF, LF, CR).
class BlockStarts {
 public:
  explicit BlockStarts(size_t blockLines) : blockLines_(blockLines) {}
  bool Start() const { return at_ == 0; }
  void Feed(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i, ++at_) {
      if (afterCr_) {
        afterCr_ = false;
        if (p[i] == '\n') {
          LineEnds(at_ + 1);
          continue;
        }
        LineEnds(at_);
      }
      if (p[i] == '\r')
        afterCr_ = true;
      else if (p[i] == '\n')
        LineEnds(at_ + 1);
    }
  }
  std::vector<uint64_t> Finish() {
    if (afterCr_) LineEnds(at_);
    afterCr_ = false;
    if (starts_.size() > 1 && starts_.back() == at_) starts_.pop_back();  // no line after the last end
    starts_.push_back(at_);
    return std::move(starts_);
  }

 private:
  void LineEnds(uint64_t next) {
    if (++lines_ % blockLines_ == 0) starts_.push_back(next);
  }
  size_t blockLines_;
  uint64_t at_ = 0, lines_ = 0;
  bool afterCr_ = false;
  std::vector<uint64_t> starts_{0};
};

bool MarkedText(const std::string& t) {
  return t.rfind("\xEF\xBB\xBF", 0) == 0 || t.rfind("\xFF\xFE", 0) == 0 || t.rfind("\xFE\xFF", 0) == 0;
}

}  // namespace

namespace {

// The blocks between `starts` of the four files, each file's slice given by `slice`.
void ForEachBlock(const std::array<std::vector<uint64_t>, 4>& starts, bool reverse,
                  const std::function<std::string(size_t, uint64_t, uint64_t)>& slice,
                  const std::function<void(std::vector<UndoLogEntry>&)>& fn) {
  size_t blocks = 0;
  for (const auto& s : starts) blocks = std::max(blocks, s.size() - 1);
  for (size_t n = 0; n < blocks; ++n) {
    const size_t b = reverse ? blocks - 1 - n : n;
    // a file with fewer blocks than another has nothing for the later ones: the reader drops
    // their lines as it drops the lines past the shortest file
    std::array<std::string, 4> texts;
    for (size_t k = 0; k < 4; ++k)
      if (b + 1 < starts[k].size()) texts[k] = slice(k, starts[k][b], starts[k][b + 1]);
    std::vector<UndoLogEntry> entries = ParseUndoLogFiles(texts);
    fn(entries);
  }
}

struct CloseFile {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void ForEachUndoLogBlock(const std::array<std::string, 4>& texts, size_t blockLines, bool reverse,
                         const std::function<void(std::vector<UndoLogEntry>&)>& fn) {
  bool marked = false;
  for (const auto& t : texts) marked = marked || MarkedText(t);
  if (marked || blockLines == 0) {
    std::vector<UndoLogEntry> all = ParseUndoLogFiles(texts);
    fn(all);
    return;
  }
  std::array<std::vector<uint64_t>, 4> starts;
  for (size_t k = 0; k < 4; ++k) {
    BlockStarts s(blockLines);
    s.Feed(texts[k].data(), texts[k].size());
    starts[k] = s.Finish();
  }
  ForEachBlock(
      starts, reverse,
      [&](size_t k, uint64_t from, uint64_t to) { return texts[k].substr(size_t(from), size_t(to - from)); }, fn);
}

void ForEachUndoLogFileBlock(const std::string& base, size_t blockLines, bool reverse,
                             const std::function<void(std::vector<UndoLogEntry>&)>& fn) {
  std::array<std::unique_ptr<FILE, CloseFile>, 4> files;
  std::array<std::vector<uint64_t>, 4> starts;
  bool marked = blockLines == 0;
  for (size_t k = 0; k < 4; ++k) {
    files[k].reset(std::fopen((base + kUndoLogSuffixes[k]).c_str(), "rb"));
    BlockStarts s(blockLines ? blockLines : 1);
    if (FILE* f = files[k].get()) {
      std::vector<char> piece(65536);
      for (size_t n; (n = std::fread(piece.data(), 1, piece.size(), f)) > 0;) {
        if (s.Start()) marked = marked || MarkedText(std::string(piece.data(), std::min<size_t>(n, 3)));
        s.Feed(piece.data(), n);
      }
    }
    starts[k] = s.Finish();
  }
  if (marked) {  // the reader converts a marked file as a whole
    std::array<std::string, 4> texts;
    for (size_t k = 0; k < 4; ++k) ReadFileBytes(base + kUndoLogSuffixes[k], texts[k]);
    ForEachUndoLogBlock(texts, 0, reverse, fn);
    return;
  }
  ForEachBlock(
      starts, reverse,
      [&](size_t k, uint64_t from, uint64_t to) {
        std::string text(size_t(to - from), '\0');
        FILE* f = files[k].get();
        if (!f || _fseeki64(f, int64_t(from), SEEK_SET) != 0) return std::string();
        text.resize(std::fread(&text[0], 1, text.size(), f));
        return text;
      },
      fn);
}

namespace {
UndoEntries& LoadedLog() {
  static UndoEntries loaded;
  return loaded;
}
}  // namespace

void LoadUndoLog() {
  UndoEntries& l = LoadedLog();
  l.Clear();
  std::array<std::string, 4> texts;
  const std::string base = UndoLogBase();
  for (size_t k = 0; k < 4; ++k) ReadFileBytes(base + kUndoLogSuffixes[k], texts[k]);
  for (const UndoLogEntry& e : ParseUndoLogFiles(texts)) l.Append(e.operation, e.data, e.weight, e.bitness);
}

void SaveUndoLog() {
  const std::string base = UndoLogBase();
  ForceDirectories(ExtractFileDir(base));
  std::vector<UndoLogEntry> entries;
  const UndoEntries& l = LoadedLog();
  for (size_t i = 0; i < l.Size(); ++i) entries.push_back({l.operations[i], l.data[i], l.weights[i], l.bitness[i]});
  std::array<std::string, 4> texts;
  if (!FormatUndoLogLines(entries, texts)) return;
  for (size_t k = 0; k < 4; ++k) WriteFileBytes(base + kUndoLogSuffixes[k], texts[k]);
}

bool UndoLogBelongsToProduct() {
  if (!UndoLogFilesPresent(UndoLogBase(), false)) return false;
  std::string ident = IdentCacheFolder();
  if (ident.empty()) return false;
  return ExtractFileName(ExcludeTrailingBackslash(ident)) == GetVariable("REVISIONCODE");
}

}  // namespace vornik
