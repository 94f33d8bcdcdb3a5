#include "engine/media/media_workers.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/common/wide_text.h"
#include "engine/install/engine_cache.h"
#include "engine/media/archive_library.h"
#include "engine/media/extract_statement.h"
#include "engine/media/web_media.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/progress.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/worker.h"

namespace vornik {

namespace {

constexpr int kTextPercentComplete = 21;

void WakeOwner() {
  if (HWND owner = MainWindowHandle()) PostMessageA(owner, WM_NULL, 0, 0);
}

std::string WorkFolder() { return IncludeTrailingBackslash(Engine().TempFolder) + "vesk\\"; }

bool HasDrivePart(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.compare(0, 2, "\\\\") == 0;
}

// A copy of `file` into `folder` for COPYWEBLOCK: only to a path with a drive part, and only
// when the copy there differs in size.
void CopyToWebBlockFolder(const std::string& file, const std::string& folder) {
  if (folder.empty()) return;
  const std::string destination = IncludeTrailingBackslash(folder) + ExtractFileName(file);
  if (!HasDrivePart(destination) || FileSize(destination) == FileSize(file)) return;
  ForceDirectories(ExtractFileDir(destination));
  ApplyCacheCompression(ExtractFileDir(destination));
  CopyFileA(file.c_str(), destination.c_str(), FALSE);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  SetFileAttributesA(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(to.c_str());
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

// Every file below `from` moved into the same place below `to`.
bool MoveTree(const std::string& from, const std::string& to) {
  if (!ForceDirectories(to)) return false;
  TextList files, subfolders;
  FolderEntries(from + "\\", &files, &subfolders);
  for (const std::string& name : subfolders)
    if (!MoveTree(from + "\\" + name, to + "\\" + name)) return false;
  for (const std::string& name : files)
    if (!ReplaceFile(from + "\\" + name, to + "\\" + name)) return false;
  return true;
}

// The wide-character forms for names the ANSI code page cannot hold.
std::wstring LongWide(const std::string& path) { return L"\\\\?\\" + WideText(path); }

bool ReplaceFileW(const std::wstring& from, const std::wstring& to) {
  SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(to.c_str());
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
}

bool ForceDirectoriesW(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const size_t slash = path.find_last_of(L'\\');
  if (slash != std::wstring::npos && slash > 2 && path[slash - 1] != L':' && !ForceDirectoriesW(path.substr(0, slash)))
    return false;
  return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// MoveTree over wide "\\?\" paths: it reaches the names an ANSI listing shows only as "?",
// and removes each emptied source folder.
bool MoveTreeW(const std::wstring& from, const std::wstring& to) {
  if (!ForceDirectoriesW(to)) return false;
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileW((from + L"\\*").c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = d.cFileName;
    if (name == L"." || name == L"..") continue;
    ok = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? MoveTreeW(from + L"\\" + name, to + L"\\" + name)
                                                         : ReplaceFileW(from + L"\\" + name, to + L"\\" + name);
  } while (ok && FindNextFileW(find, &d));
  FindClose(find);
  return ok && RemoveDirectoryW(from.c_str());
}

// A relative path that stays inside the folder it is joined to.
bool StaysInside(const std::string& relative) {
  if (relative.empty()) return true;
  if (relative[0] == '\\' || relative[0] == '/' || relative.find(':') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t end = relative.find_first_of("\\/", start);
    std::string part = relative.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return false;
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

struct MediaFile {
  std::string path, relative;  // the folder relative to the listing's start, trailing backslash
  bool shortName;              // the path reaches a name the code page cannot hold by its short name
};

// Every file below `folder` (trailing backslash), its files before its sub-folders. A file or
// folder whose name the code page cannot hold is reached by its short name.
void ListFiles(const std::string& folder, const std::string& relative, bool shortName, std::vector<MediaFile>& files) {
  std::vector<std::pair<std::string, bool>> subfolders;
  WIN32_FIND_DATAA d;
  UniqueFind find(FindFirstFileA((folder + "*").c_str(), &d));
  if (!find) return;
  do {
    std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    // the code page's form of such a name ("?" or a look-alike letter) does not reach it
    const bool reachable = GetFileAttributesA((folder + name).c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool unheld = !reachable && d.cAlternateFileName[0];
    if (unheld) name = d.cAlternateFileName;
    // a folder out of reach (no short name) is listed as a file that cannot be placed: the
    // copy fails rather than leave its files behind
    if ((d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (reachable || unheld))
      subfolders.emplace_back(name, shortName || unheld);
    else
      files.push_back({folder + name, relative, shortName || unheld});
  } while (FindNextFileA(find.get(), &d));
  for (const auto& s : subfolders) ListFiles(folder + s.first + "\\", relative + s.first + "\\", s.second, files);
}

// The long form of a path that holds short names: the system's long-path lookup, else a
// directory search for the file's own name.
std::wstring LongWidePath(const std::string& path) {
  const std::wstring shortPath = WideText(path);
  const DWORD size = GetLongPathNameW(shortPath.c_str(), nullptr, 0);
  std::wstring longPath(size, L'\0');
  const DWORD n = size ? GetLongPathNameW(shortPath.c_str(), &longPath[0], size) : 0;
  if (n && n < size) return longPath.substr(0, n);
  WIN32_FIND_DATAW d;
  HANDLE find = FindFirstFileW(shortPath.c_str(), &d);
  if (find == INVALID_HANDLE_VALUE) return shortPath;
  FindClose(find);
  return shortPath.substr(0, shortPath.find_last_of(L'\\') + 1) + d.cFileName;
}

// The last `count` names of a path.
std::wstring LastNames(const std::wstring& path, size_t count) {
  size_t start = path.size();
  while (count-- && start != std::wstring::npos && start > 0) start = path.find_last_of(L'\\', start - 1);
  return start == std::wstring::npos ? path : path.substr(start + 1);
}

// Copies or moves (copying when the move fails) a file reached by short names to `base` + its
// relative folder and name in their long forms; a copy never overwrites. True when the target exists.
bool PlaceShortNamed(const MediaFile& file, const std::string& base, bool copy) {
  const size_t depth = size_t(std::count(file.relative.begin(), file.relative.end(), '\\')) + 1;
  const std::wstring from = WideText(file.path), to = WideText(base) + LastNames(LongWidePath(file.path), depth);
  ForceDirectoriesW(to.substr(0, to.find_last_of(L'\\')));
  if (GetFileAttributesW(to.c_str()) == INVALID_FILE_ATTRIBUTES)
    if (copy || !MoveFileW(from.c_str(), to.c_str())) CopyFileW(from.c_str(), to.c_str(), TRUE);
  return GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool RunMediaWorker(const std::function<void(const TWorkerThread&)>& body) {
  TWorkerThread worker(body);
  return worker.Start() && CancellableWait(worker, true) && worker.Finished();
}

void FolderEntries(const std::string& folder, TextList* files, TextList* subfolders) {
  WIN32_FIND_DATAA d;
  UniqueFind find(FindFirstFileA((folder + "*").c_str(), &d));
  if (!find) return;
  do {
    const std::string name = d.cFileName;
    if (name == "." || name == "..") continue;
    TextList* into = (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? subfolders : files;
    if (into) into->push_back(name);
  } while (FindNextFileA(find.get(), &d));
}

void TGrabMedia::Run(const TWorkerThread& thread) {
  if (target.empty()) return;
  ForceDirectories(ExtractFileDir(target));
  DownloadProgress progress = [&](int32_t percent, const std::string& text) {
    PostThreadProgress(header + "\r" + text, 0, 100, percent);
    return !thread.TerminateRequested();
  };
  for (const std::string& url : urls) {
    if (thread.TerminateRequested()) return;
    if (DownloadFile(url, target, proxy, progress, resume)) {
      succeeded = true;
      return;
    }
  }
}

void TExtractMedia::Run(const TWorkerThread& thread) {
  const std::string work = WorkFolder();
  ForceDirectories(work);
  ForceDirectories(target);
  ExtractProgress progress = [&](const std::string& file, uint64_t done, uint64_t total) {
    const int32_t percent = ExtractPercent(done, total);
    PostThreadProgress(header + "\r" + ExtractProgressText(ExtractFileName(file), percent), 0, 100, percent);
    WakeOwner();
    return !thread.TerminateRequested();
  };
  std::string base = ExtractFileName(archive);
  if (size_t dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  const std::string extracted = work + base;
  std::string error;
  // what an earlier, broken attempt left behind is not mixed into this one
  DeleteFolderTree(extracted);
  const bool ok = ExtractArchiveFiles(archive, password, work, progress, nullptr, true, true, error);
  cannotOpen = error == kArchiveCannotOpenText;
  auto finish = [&](bool result) {
    if (!result) DeleteFolderTree(extracted);
    RemoveDirectoryA(work.c_str());
    succeeded = result;
    WakeOwner();
  };
  if (!ok || thread.TerminateRequested()) return finish(false);
  CopyToWebBlockFolder(archive, GetVariable("COPYWEBLOCK"));
  if (!keepArchive) DeleteFileA(archive.c_str());

  // the files the web media file map places elsewhere; a source placed twice is copied back
  // from its first place for the second
  const HashedList& map = GlobalLists().webMediaFileMap;
  std::vector<std::pair<std::string, std::string>> moved;  // lower-cased source, target
  bool wide = false;
  for (size_t n = 0; n + 2 < map.size(); n += 3) {
    if (!EqualsNoCase(map[n], base)) continue;
    const std::string& path = map[n + 1];
    const std::string& sub = map[n + 2];
    if (!StaysInside(path) || !StaysInside(sub)) return finish(false);
    const std::string folder = IncludeTrailingBackslash(target + sub);
    ForceDirectories(folder);
    const std::string file = folder + ExtractFileName(path), source = extracted + "\\" + path;
    std::string earlier;  // where an earlier triple moved the same source
    for (const auto& m : moved)
      if (m.first == ToLowerAZ(source)) {
        earlier = m.second;
        break;
      }
    if (!wide) {
      SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA(file.c_str());
      if (!FileExists(source) && !earlier.empty()) CopyFileA(earlier.c_str(), source.c_str(), FALSE);
      wide = !ReplaceFile(source, file);
    }
    // once a move fails, this and every later file go by the wide-character functions
    if (wide) {
      const std::wstring wideSource = WideText(source);
      if (GetFileAttributesW(wideSource.c_str()) == INVALID_FILE_ATTRIBUTES && !earlier.empty())
        CopyFileW(WideText(earlier).c_str(), wideSource.c_str(), FALSE);
      if (!ReplaceFileW(wideSource, WideText(file))) {
        succeeded = false;  // the extracted files stay for a look at what failed
        WakeOwner();
        return;
      }
    }
    moved.emplace_back(ToLowerAZ(source), file);
  }
  // the rest of the tree into the block's folder
  if (FolderExists(extracted)) {
    if (MoveTree(extracted, target + base)) {
      DeleteFolderTree(extracted);
    } else if (!MoveTreeW(LongWide(extracted), LongWide(target + base))) {
      return finish(false);
    }
  }
  finish(true);
}

void TCopyMedia::Run(const TWorkerThread& thread) {
  PostThreadProgress("$IGNORE$", 0, 100, 0);
  std::string from = source;
  if (!FolderExists(from + "offline") && !FolderExists(from + "mergemod"))
    from = ExtractFilePath(ExcludeTrailingBackslash(from));
  std::vector<MediaFile> files;
  ListFiles(from + "offline\\", "", false, files);
  const size_t offlineCount = files.size();
  ListFiles(from + "mergemod\\", "", false, files);
  const bool cacheSources =
      EqualsNoCase(GetBuildSetting(GlobalLists().buildSettings.Lines(), "#CACHESOURCES#"), "TRUE");
  for (size_t i = 0; i < files.size(); ++i) {
    const int32_t percent = int32_t(std::min<size_t>(i * 100 / files.size() + 1, 100));
    PostThreadProgress("$IGNORE$", 0, 100, percent);
    if (thread.TerminateRequested()) return;
    const std::string& file = files[i].path;
    const std::string base = i < offlineCount ? target + "offline\\" : target;
    const std::string folder = base + files[i].relative;
    const std::string name = ExtractFileName(file);
    PostThreadProgress(name + ", " + std::to_string(percent) + EngineText(kTextPercentComplete), 0, 100, percent);
    if (files[i].shortName) {
      if (!PlaceShortNamed(files[i], base, cacheSources)) return;
      WakeOwner();
      continue;
    }
    ForceDirectories(folder);
    const std::string destination = folder + name;
    if (!FileExists(destination)) {
      if (cacheSources || !MoveFileA(file.c_str(), destination.c_str()))
        CopyFileA(file.c_str(), destination.c_str(), TRUE);
      if (compress) ApplyCacheCompression(destination);
    }
    if (!FileExists(destination)) return;
    WakeOwner();
  }
  const std::string sfxFile = GetVariable("SFXFILE");
  if (!sfxFile.empty()) {
    char longPath[MAX_PATH] = {};
    const std::string sfxPath = IncludeTrailingBackslash(GetVariable("SFXPATH"));
    DWORD n = GetLongPathNameA(sfxPath.c_str(), longPath, MAX_PATH);
    CopyToWebBlockFolder(IncludeTrailingBackslash(n && n < MAX_PATH ? longPath : sfxPath) + sfxFile,
                         GetVariable("COPYWEBLOCK"));
  }
  succeeded = true;
  WakeOwner();
}

}  // namespace vornik
