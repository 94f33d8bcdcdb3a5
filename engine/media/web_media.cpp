/*
 * Fetches web media blocks into the data folder for the script. FetchStatementBlock and
 * FetchOfflineBlock go through FetchOrAbort to FetchMediaBlock, which picks the data folder and
 * skips a block whose revision marker exists. It copies the offline block with TCopyMedia; any
 * other block comes from a checked local archive or a TGrabMedia download and is unpacked with
 * TExtractMedia. The "Web Media Block" statement fills the shared WebMediaState with the URLs,
 * archive path and password that the next fetch reads. Failures travel as ScriptError through the
 * retry windows up to FetchOrAbort, which reports them and then aborts or flags the run.
 */
#include "engine/media/web_media.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/install/engine_cache.h"
#include "engine/install/integrity_checks.h"
#include "engine/install/rollback.h"
#include "engine/media/archive_library.h"
#include "engine/media/extract_statement.h"
#include "engine/media/media_workers.h"
#include "engine/media/retry_windows.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/interpreter.h"
#include "engine/script/run_outcome.h"
#include "engine/script/script_error.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/main_window.h"
#include "engine/ui/worker.h"
#include "formats/media_password.h"
#include "formats/payload.h"
#include "formats/sevenzip/crypto.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

constexpr int kTextCopyFailed = 12, kTextDownloading = 13, kTextDownloadFailed = 14, kTextExtracting = 15,
              kTextExtractFailed = 16;
// The number of extraction runs that may fail on an archive that cannot be opened before the retry
// window is shown.
constexpr int kCannotOpenAttempts = 10;
// Compared with == to the block name, so only this exact spelling, trailing backslash included,
// takes the offline path.
const char kOfflineBlock[] = "OFFLINE\\";

// The data folder of the fetches and the one before; the failed local copies.
struct MediaFolders {
  // In the shown code only failedLocalCopies is read and written under this lock; current and
  // previous are not.
  std::mutex lock;
  std::string current, previous;
  // Local archives refused by checksum or by a Download answer; they are not tried again in this
  // process.
  std::set<std::string> failedLocalCopies;  // upper-cased paths, for the process
};
MediaFolders& Folders() {
  static MediaFolders folders;
  return folders;
}

// FetchOrAbort catches the ScriptError, which carries the engine text.
[[noreturn]] void Raise(int line) { throw ScriptError(EngineText(line)); }

std::string WithoutBackslash(const std::string& block) { return ExcludeTrailingBackslash(block); }

// Sets ProgressRefreshActive for the length of a fetch.
struct RefreshActive {
  // The destructor clears the flag also when a Raise leaves the fetch.
  RefreshActive() { Engine().ProgressRefreshActive = true; }
  ~RefreshActive() { Engine().ProgressRefreshActive = false; }
};

// Step 2 of a fetch: the data folder of a web-media setup follows ALLUSERS; the blocks of
// the previous one move along.
std::string RecomputeDataFolder() {
  MediaFolders& f = Folders();
  // Outside mode 2 the folder is DATADIR as first seen, kept for all later fetches.
  if (f.current.empty()) f.current = IncludeTrailingBackslash(GetVariable("DATADIR"));
  if (GlobalLists().mediaMode != 2) return f.current;
  const std::string folder = EngineCacheFolder(ToBool(GetVariable("ALLUSERS")));
  if (!f.previous.empty() && f.previous != folder) {
    ForceDirectories(folder);
    ApplyCacheCompression(folder);
    TextList subfolders;
    // Each block folder of the previous data folder is moved, in reverse listing order; without
    // MOVEFILE_REPLACE_EXISTING a name already present in the new folder fails the move, the old
    // folder stays, and the failure is ignored.
    FolderEntries(f.previous, nullptr, &subfolders);
    for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
      MoveFileExA((f.previous + *it).c_str(), (folder + *it).c_str(), MOVEFILE_COPY_ALLOWED);
  }
  f.previous = folder;
  f.current = folder;
  // the statements that read the data folder read it where the blocks are
  AssignVariable("DATADIR", folder, "Web Media Folder");
  return folder;
}

std::string LocalCopyFolder() {
  // The first of these variables that is set and not FALSE names the folder where a local copy of
  // the archive may lie.
  for (const char* name : {"GPOPATH", "SFXPATH", "EXEDIR"}) {
    const std::string value = GetVariable(name);
    if (!value.empty() && !EqualsNoCase(value, "FALSE")) return IncludeTrailingBackslash(value);
  }
  return std::string();
}

bool MarkBlockComplete(const std::string& blockFolder) {
  ForceDirectories(blockFolder);
  ApplyCacheCompression(blockFolder);
  // An empty file named by the revision code; a block folder without the current revision's file
  // is emptied and fetched again.
  UniqueFile marker(CreateFileA((blockFolder + Engine().RevisionCode).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  return bool(marker);
}

TextList UrlLines(const TextList& urls) {
  TextList out;
  for (const std::string& u : urls) {
    const std::string t = TrimBlanks(u);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// Why a block's archive is not the one the setup was built with (its SHA-256 differs from the
// checksum record's); empty when it is. Blocks come over the network and are installed with
// the setup's rights: a tampered one is never extracted.
std::string ArchiveMismatch(const std::string& block, const std::string& archive) {
  // With integrity checks off, every archive is accepted.
  if (!IntegrityChecksOn()) return std::string();
  const std::string name = WithoutBackslash(block);
  // The record key is kRecordWebFolder, then the block name without its backslash, then ".7zip";
  // when no checksum comes out of the record, the block is refused.
  const auto recorded =
      ParseSha256Checksum(RecordedChecksum(GlobalLists(), std::string(kRecordWebFolder) + name + ".7zip"));
  if (!recorded) return "the setup's checksum record does not name the block \"" + name + "\"";
  sevenzip::Sha256 sha;
  if (!ReadFilePieces(archive, [&](const char* p, size_t n) { sha.Update(p, n); }))
    return "the archive of the block \"" + name + "\" (\"" + archive + "\") cannot be read";
  if (sha.Final() != *recorded)
    return "the archive of the block \"" + name + "\" (\"" + archive +
           "\") does not match the checksum recorded when the setup was built";
  return std::string();
}

// The error of a fetch whose archive is refused: the engine's text, then the reason.
[[noreturn]] void RaiseMismatch(int line, const std::string& mismatch) {
  throw ScriptError(EngineText(line) + ": " + mismatch);
}

void TraceMismatch(const std::string& mismatch) { WriteTrace("      <Checksum>" + mismatch + "</Checksum>"); }

void DownloadLoop(const std::string& block, const TextList& urls, const std::string& archive, bool& resume,
                  ProxyFields& proxy) {
  const std::string header = EngineText(kTextDownloading) + WithoutBackslash(block);
  for (;;) {
    // A fresh worker object for each attempt; resume and proxy carry whatever the last retry
    // window set.
    auto grab = std::make_shared<TGrabMedia>();
    grab->urls = UrlLines(urls);
    grab->target = archive;
    grab->proxy = proxy;
    grab->resume = resume;
    grab->header = header;
    std::string mismatch;
    if (RunMediaWorker([grab](const TWorkerThread& self) { grab->Run(self); }) && grab->succeeded) {
      mismatch = ArchiveMismatch(block, archive);
      if (mismatch.empty()) return;
      // a download that is not the block counts as a failed one; nothing of it is kept, so
      // the next attempt starts afresh
      TraceMismatch(mismatch);
      DeleteFileA(archive.c_str());
    }
    // the user's cancel is an answer already: no window asks again
    const bool retry = !ToBool(GetVariable("VESK_IsCancelled")) && !Engine().Silent &&
                       (MonikerDownloaderInUse() ? ShowRetryDownloadWindow(resume) : ShowRetryProxyWindow(proxy));
    // The moniker downloader asks only for resume or a new copy, the HTTP client asks for proxy
    // fields; either answer reaches the next attempt through the references.
    if (retry) continue;
    // mismatch is declared inside the loop, so the reason is added only when the last attempt
    // downloaded the wrong archive.
    if (!mismatch.empty()) RaiseMismatch(kTextDownloadFailed, mismatch);
    Raise(kTextDownloadFailed);
  }
}

bool OfflineProcedure(const std::string& dataFolder, const std::string& blockFolder) {
  ForceDirectories(blockFolder);
  ApplyCacheCompression(blockFolder);
  auto copy = std::make_shared<TCopyMedia>();
  copy->compress = ToBool(GetVariable("VESK_COMPRESS_INSTALLER_CACHE"));
  copy->source = IncludeTrailingBackslash(Engine().MediaFolder);
  copy->target = dataFolder;
  // A failed or cancelled copy removes the block folder, so no partial block and no marker remain.
  if (!RunMediaWorker([copy](const TWorkerThread& self) { copy->Run(self); }) || !copy->succeeded) {
    DeleteFolderTree(blockFolder);
    Raise(kTextCopyFailed);
  }
  MarkBlockComplete(blockFolder);
  return true;
}

}  // namespace

WebMediaState& RunWebMedia() {
  static WebMediaState state;
  return state;
}

std::string WebMediaFolder() {
  MediaFolders& f = Folders();
  // Before the first fetch, the folder is DATADIR with a trailing backslash.
  return f.current.empty() ? IncludeTrailingBackslash(GetVariable("DATADIR")) : f.current;
}

bool IsSafeBlockName(const std::string& name) {
  // Rejects any name that could reach outside one folder, such as "..", "a\b" or "C:x", and any
  // name with a control character.
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 32) return false;
  return true;
}

void WebMediaBlockStatement(const CompiledScript& s, int32_t i) {
  WebMediaState& state = RunWebMedia();
  const std::string name = RawParameter(s, i, 1);
  state.urls = SplitLines(ExpandedParameter(s, i, 2));
  state.archivePath = WebMediaFolder() + name + ".7zip";
  const Payload& lists = GlobalLists();
  // webMedia holds pairs of name and scrambled password; names match case-insensitively in the
  // user's locale, and the offline entry serves any block that has none of its own.
  auto lookup = [&](const std::string& key) {
    for (size_t n = 0; n + 1 < lists.webMedia.size(); n += 2)
      if (CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, lists.webMedia[n].c_str(), -1, key.c_str(), -1) ==
          CSTR_EQUAL)
        return lists.webMedia[n + 1];
    return std::string();
  };
  std::string scrambled = lookup(name);
  if (scrambled.empty()) scrambled = lookup("offline");
  state.password = DescrambleMediaPassword(scrambled);
}

bool FetchMediaBlock(const std::string& block, const TextList& urls, const std::string& archive, bool& resume,
                     ProxyFields& proxy, const std::string& password) {
  RefreshActive refresh;
  const std::string dataFolder = RecomputeDataFolder();
  // A removal needs no block, but the data folder above is still recomputed and DATADIR moved.
  if (ToBool(GetVariable("REMOVE"))) return true;
  // a block is one folder inside the data folder, never a path out of it
  if (!IsSafeBlockName(WithoutBackslash(block)) || block.back() != '\\') Raise(kTextDownloadFailed);
  const std::string blockFolder = dataFolder + block;
  if (FolderExists(blockFolder)) {
    if (FileExists(blockFolder + Engine().RevisionCode)) return true;
    // A folder without the revision marker is a partial or stale block; its contents are cleared
    // in three passes before it is fetched anew.
    for (int pass = 0; pass < 3; ++pass) DeleteFolderContents(blockFolder);
  }
  if (block == kOfflineBlock) return OfflineProcedure(dataFolder, blockFolder);

  // the archive goes into the data folder under its own name, whatever the state says
  if (archive.empty()) Raise(kTextDownloadFailed);
  const std::string localCopy = LocalCopyFolder() + ExtractFileName(archive);
  bool useLocal = false;
  {
    std::lock_guard<std::mutex> g(Folders().lock);
    useLocal = FileExists(localCopy) && Folders().failedLocalCopies.count(ToUpperAZ(localCopy)) == 0;
  }
  if (useLocal) {
    // a copy beside the setup that is not the block is never used: the block is downloaded
    const std::string mismatch = ArchiveMismatch(block, localCopy);
    if (!mismatch.empty()) {
      TraceMismatch(mismatch);
      std::lock_guard<std::mutex> g(Folders().lock);
      Folders().failedLocalCopies.insert(ToUpperAZ(localCopy));
      useLocal = false;
    }
  }
  if (!useLocal) {
    // a download that fails leaves none of the folders it made for the archive (while empty)
    TextList made;
    for (std::string d = ExcludeTrailingBackslash(dataFolder); !d.empty() && !FolderExists(d); d = ExtractFileDir(d)) {
      made.push_back(d);
      if (ExtractFileDir(d) == d) break;
    }
    try {
      DownloadLoop(block, urls, archive, resume, proxy);
    } catch (...) {
      for (const std::string& d : made) RemoveDirectoryA(d.c_str());
      throw;
    }
  }

  ForceDirectories(blockFolder);
  ApplyCacheCompression(blockFolder);
  // The same temp work folder that TExtractMedia unpacks into and removes once it is empty.
  const std::string work = IncludeTrailingBackslash(Engine().TempFolder) + "vesk\\";
  ForceDirectories(work);
  ApplyCacheCompression(work);
  const std::string header = EngineText(kTextExtracting) + WithoutBackslash(block);
  for (int attempts = 0;;) {
    auto extract = std::make_shared<TExtractMedia>();
    // A local copy is unpacked in place and kept; the worker deletes a downloaded archive once it
    // has been unpacked.
    extract->archive = useLocal ? localCopy : archive;
    extract->keepArchive = useLocal;
    extract->target = dataFolder;
    extract->password = password;
    extract->header = header;
    const bool finished = RunMediaWorker([extract](const TWorkerThread& self) { extract->Run(self); });
    // The cancel is read from the variable after the wait, so a cancel during a run that finished
    // still fails it.
    const bool cancelled = ToBool(GetVariable("VESK_IsCancelled"));
    if (finished && extract->succeeded && !cancelled) {
      MarkBlockComplete(blockFolder);
      return true;
    }
    // a failed extraction leaves no block folder, so no marker either
    DeleteFolderTree(blockFolder);
    // An archive that cannot be opened is re-extracted without asking; attempts starts at 0, so
    // the tenth such failure brings ++attempts to 10 and falls through to the window.
    if (!cancelled && finished && extract->cannotOpen && ++attempts < kCannotOpenAttempts) continue;
    if (cancelled) Raise(kTextExtractFailed);
    // A silent run never asks and is treated as Cancel.
    const RetryExtractAnswer answer = Engine().Silent ? RetryExtractAnswer::kCancel : ShowRetryExtractWindow();
    if (answer == RetryExtractAnswer::kCancel) {
      AssignVariable("VESK_IsCancelled", "TRUE", "GrabMediaEx Extract Failure Cancel Trickle");
      Raise(kTextExtractFailed);
    }
    if (answer == RetryExtractAnswer::kDownload) {
      // Download restarts the whole fetch: a local copy is barred for the process, a downloaded
      // archive is deleted, and resume false starts a fresh copy.
      if (useLocal) {
        std::lock_guard<std::mutex> g(Folders().lock);
        Folders().failedLocalCopies.insert(ToUpperAZ(localCopy));
      } else {
        DeleteFileA(archive.c_str());
      }
      resume = false;  // a fresh download
      return FetchMediaBlock(block, urls, archive, resume, proxy, password);
    }
  }
}

namespace {

// The callers' handling of a failed fetch.
bool FetchOrAbort(const std::string& block) {
  WebMediaState& state = RunWebMedia();
  try {
    // Only a ScriptError from the fetch is handled here; any other exception passes on.
    FetchMediaBlock(block, state.urls, state.archivePath, state.resume, state.proxy, state.password);
    return true;
  } catch (const ScriptError& e) {
    NoteRunOutcome(kExitFatalError, "the web media block " + block + " could not be fetched: " + e.what());
    if (!Engine().Silent) {
      SetTaskbarAlert(true, true, false);
      MessageBoxA(MainWindowHandle(), e.what(), WizardCaption().c_str(), MB_OK | MB_ICONERROR);
      SetTaskbarAlert(false, true, false);
    }
    // ABORTONERROR rolls back and ends the script; otherwise ABORTEDONERROR makes every later
    // fetch return true without fetching.
    if (ToBool(GetVariable("ABORTONERROR"))) {
      RollbackIfEnabled();
      if (Interpreter* in = CurrentInterpreter()) in->EndScript();
    } else {
      AssignVariable("ABORTEDONERROR", "TRUE", "Weblock Abort");
    }
    return false;
  }
}

}  // namespace

bool FetchStatementBlock(const CompiledScript& s, int32_t i) {
  // True means there is nothing to fetch: not web media mode, no block for the statement, or an
  // earlier failure.
  if (GlobalLists().mediaMode != 2) return true;
  const std::string block = s.Statement(i).mediaLocation;
  if (block.empty() || ToBool(GetVariable("ABORTEDONERROR"))) return true;
  return FetchOrAbort(block);
}

bool FetchOfflineBlock() {
  if (GlobalLists().mediaMode != 2 || ToBool(GetVariable("ABORTEDONERROR"))) return true;
  return FetchOrAbort(kOfflineBlock);
}

void RegisterWebMediaStatements() { RegisterStatement("Web Media Block", WebMediaBlockStatement); }

}  // namespace vornik
