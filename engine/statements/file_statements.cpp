// "Does File/Folder Exist", "Find All Files", "Delete Files Recursive", "Check Disk Space",
// "Get File Version" and "Check File Version". Each runs with file-system redirection off
// (the search worker turns it off for its own thread).
#include "engine/statements/file_statements.h"

#include <windows.h>

#include <array>
#include <memory>
#include <mutex>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/version_calls.h"
#include "engine/install/rollback.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/progress.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"
#include "engine/ui/worker.h"

namespace vornik {

namespace {

// FindFirstFileEx without the short names and with large fetches where the system has them
// (Windows 7 on); the plain call elsewhere.
HANDLE FindFirst(const std::string& path, WIN32_FIND_DATAA& d) {
  static bool extended = true;
  if (extended) {
    HANDLE h =
        FindFirstFileExA(path.c_str(), FindExInfoBasic, &d, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_INVALID_PARAMETER) return h;
    extended = false;
  }
  return FindFirstFileA(path.c_str(), &d);
}

bool IsDots(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

void Search(const std::string& folder, const std::string& mask, bool subfolders, bool folders, TextList& out,
            const FileSearchHooks* hooks) {
  if (hooks && hooks->stop && hooks->stop()) return;
  if (hooks && hooks->folderVisited) hooks->folderVisited();
  auto add = [&](std::string item) {
    if (hooks && hooks->found)
      hooks->found(std::move(item));
    else
      out.push_back(std::move(item));
  };
  // a mask that matches every name needs one listing of the folder, not two
  const bool everything = mask == "*" || mask == "*.*";
  TextList files;
  WIN32_FIND_DATAA d;
  {
    UniqueFind find(FindFirst(folder + "*.*", d));
    if (find) do {
        if (IsDots(d.cFileName)) continue;
        if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          std::string sub = folder + d.cFileName;
          if (subfolders && !(d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            Search(sub + "\\", mask, subfolders, folders, out, hooks);
          if (folders) add(sub);
          if (hooks && hooks->stop && hooks->stop()) return;
        } else if (everything) {
          files.push_back(folder + d.cFileName);
        }
      } while (FindNextFileA(find.get(), &d));
  }
  if (!everything && !mask.empty()) {
    UniqueFind find(FindFirst(folder + mask, d));
    if (find) do {
        if (!IsDots(d.cFileName) && !(d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
          files.push_back(folder + d.cFileName);
      } while (FindNextFileA(find.get(), &d));
  }
  for (std::string& f : files) add(std::move(f));
}

void DoesFileFolderExist(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string path = ExpandPathText(ExpandedParameter(s, i, 2));
  const bool exists = BoolParameter(s, i, 3) ? FileExists(path) : FolderExists(path);
  AssignVariable(RawParameter(s, i, 1), exists ? "TRUE" : "FALSE", ActionOrigin(s, i));
}

// What the search worker and the statement share; the statement reads the items only once
// the worker has finished (or through the lock, when the watchdog gave the worker up).
struct TFindAllFilesThread {
  std::string pattern;
  bool subfolders = false, folders = false;
  std::mutex lock;
  TextList items;

  void Run(const TWorkerThread& self) {
    WorkerFsRedirection redirection;
    int position = 0;
    FileSearchHooks hooks;
    hooks.stop = [&] { return self.TerminateRequested(); };
    hooks.folderVisited = [&] {
      PostThreadProgress("$IGNORE$", 0, 100, position);
      position = position == 100 ? 0 : position + 1;
    };
    // the items go into the shared list as they come: a worker given up leaves what it found
    hooks.found = [&](std::string&& item) {
      PostThreadProgress(item, 0, 100, -1);
      std::lock_guard<std::mutex> g(lock);
      items.push_back(std::move(item));
    };
    TextList unused;
    SearchFiles(pattern, subfolders, folders, unused, &hooks);
  }
};

void FindAllFiles(const CompiledScript& s, int32_t i) {
  auto search = std::make_shared<TFindAllFilesThread>();
  search->pattern = ExpandPathText(ExpandedParameter(s, i, 1));
  search->subfolders = BoolParameter(s, i, 2);
  search->folders = BoolParameter(s, i, 3);
  const std::string name = PlainOrWrappedName(RawParameter(s, i, 4)), origin = ActionOrigin(s, i);

  Engine().ProgressRefreshActive = true;
  TWorkerThread worker([search](const TWorkerThread& self) { search->Run(self); });
  if (worker.Start()) {
    CancellableWait(worker, true);
    // the items found so far are still the result, also when the script ends here
    if (ToBool(GetVariable("VESK_IsCancelled"))) AnswerCancelledWait("Cancel at Find-Files Time");
  }
  Engine().ProgressRefreshActive = false;
  TextList items;
  {
    std::lock_guard<std::mutex> g(search->lock);
    items = search->items;
  }
  DefineFirst(name, origin);
  AssignVariable(name, JoinFoundItems(items), origin);
}

// A folder below a drive or a network share, named in full (after "." and ".." are
// resolved). A pattern whose variable was empty ("$APP$\*.*" becomes "\*.*") would
// otherwise empty the root of the current drive.
bool SafeToEmpty(const std::string& folder) {
  if (folder.size() < 3) return false;
  std::string f(MAX_PATH * 4, '\0');
  const DWORD n = GetFullPathNameA(folder.c_str(), DWORD(f.size()), &f[0], nullptr);
  if (n == 0 || n >= f.size()) return false;
  f = ExcludeTrailingBackslash(f.substr(0, n));
  if (folder[1] == ':' && folder[2] == '\\') return f.size() > 3 && f[1] == ':' && f[2] == '\\';
  if (folder.rfind("\\\\", 0) != 0 || f.rfind("\\\\", 0) != 0) return false;
  // \\server\share\folder: three names after the leading pair
  size_t names = 0;
  for (size_t p = 2; p != std::string::npos; p = f.find('\\', p + 1)) ++names;
  return names >= 3;
}

void DeleteFilesRecursive(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string pattern = ExpandPathText(RawParameter(s, i, 1));
  if (!SafeToEmpty(ExtractFilePath(pattern))) return;
  TextList entries;
  SearchFiles(pattern, true, true, entries);
  for (;;) {
    const size_t n = entries.size();
    for (size_t k = n; k-- > 0;) {
      SetFileAttributesA(entries[k].c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(entries[k].c_str());
    }
    for (size_t k = n; k-- > 0;) RemoveDirectoryA(entries[k].c_str());
    entries.clear();
    SearchFiles(pattern, true, true, entries);
    if (entries.size() == n) break;
  }
}

void CheckDiskSpace(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string name = PlainOrWrappedName(RawParameter(s, i, 1)), origin = ActionOrigin(s, i);
  const std::string path = ExpandPathText(RawParameter(s, i, 2));
  ULARGE_INTEGER available{}, total{};
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, &total, nullptr)) available.QuadPart = total.QuadPart = 0;
  DefineFirst(name, origin);
  AssignVariable(name, std::to_string(BoolParameter(s, i, 3) ? available.QuadPart : total.QuadPart), origin);
}

std::array<uint32_t, 4> FileVersion(const std::string& path) {
  FileVersionInfo info = ReadFileVersionInfo(path);
  return info.ok ? info.version : std::array<uint32_t, 4>{};
}

void GetFileVersion(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::array<uint32_t, 4> v = FileVersion(ExpandPathText(ExpandedParameter(s, i, 1)));
  std::string text;
  for (uint32_t part : v) text += (text.empty() ? "" : ".") + std::to_string(part);
  DefineResult(PlainOrWrappedName(RawParameter(s, i, 2)), text, ActionOrigin(s, i));
}

// A version text as up to four numbers: each part before a dot must be a number (else a
// runtime error), the last part counts as 0 when it is not one, missing parts are 0.
std::array<uint32_t, 4> VersionOfText(std::string text) {
  std::array<uint32_t, 4> v{};
  for (uint32_t& part : v) {
    if (text.empty()) break;
    const size_t dot = text.find('.');
    if (dot == std::string::npos) {
      auto n = ParseInt64(text);
      part = n ? static_cast<uint32_t>(*n) : 0;
      text.clear();
    } else {
      part = static_cast<uint32_t>(IntegerOrError(text.substr(0, dot)));
      text.erase(0, dot + 1);
    }
  }
  return v;
}

void CheckFileVersion(const CompiledScript& s, int32_t i) {
  FsRedirectionOff redirection;
  const std::string name = RawParameter(s, i, 1), origin = ActionOrigin(s, i);
  const std::array<uint32_t, 4> a = FileVersion(ExpandPathText(ExpandedParameter(s, i, 2)));
  const std::array<uint32_t, 4> b = BoolParameter(s, i, 3) ? FileVersion(ExpandPathText(ExpandedParameter(s, i, 4)))
                                                           : VersionOfText(ExpandedParameter(s, i, 5));
  AssignVariable(name, a > b ? "TRUE" : "FALSE", origin);
}

}  // namespace

void SearchFiles(const std::string& pattern, bool subfolders, bool folders, TextList& out,
                 const FileSearchHooks* hooks) {
  Search(ExtractFilePath(pattern), ExtractFileName(pattern), subfolders, folders, out, hooks);
}

std::string JoinFoundItems(const TextList& items) {
  std::string out;
  for (size_t k = 0; k < items.size(); ++k) {
    const std::string& item = items[k];
    if (k) out += '|';
    bool quote = false;
    for (unsigned char c : item)
      if (c <= ' ' || c == '"' || c == '|') quote = true;
    if (!quote) {
      out += item;
      continue;
    }
    out += '"';
    for (char c : item) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

void RegisterFileStatements() {
  RegisterReadingStatement("Does File/Folder Exist", DoesFileFolderExist);
  RegisterReadingStatement("Find All Files", FindAllFiles);
  RegisterStatement("Delete Files Recursive", DeleteFilesRecursive);
  RegisterReadingStatement("Check Disk Space", CheckDiskSpace);
  RegisterReadingStatement("Get File Version", GetFileVersion);
  RegisterReadingStatement("Check File Version", CheckFileVersion);
  RegisterTextFileStatements();
  RegisterRegistryStatements();
  RegisterXmlStatements();
}

}  // namespace vornik
