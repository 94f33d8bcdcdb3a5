/*
 * Wraps the zel.lib archive library found in the engine folder: Library() loads it and resolves
 * its four entry points, ListArchive copies out an archive's entry paths, and ExtractArchiveFiles
 * writes entries below a folder. The library's callbacks take no context, so the password to
 * offer, the overwrite answer and the progress function sit in globals that g_callMutex guards for
 * the length of each public call. Extraction without a name list first lists the archive under the
 * same lock, then passes those names on. Listing failures map the library's code to a fixed text,
 * extraction failures give "#" plus the code, and thrown exceptions give their message.
 */
#include "engine/media/archive_library.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "archive/zel_archive.h"
#include "engine/common/handles.h"
#include "engine/common/system_library.h"
#include "engine/script/engine_state.h"

namespace vornik {

// Texts for the listing error codes that ListingErrorText recognises; the tests compare against
// these exact strings.
const char* const kArchiveNotFoundText = "The archive file was not found";
const char* const kArchiveIllegalPathText = "Illegal path used in a wildcard expression";
const char* const kArchiveCannotOpenText = "The archive cannot be opened: unsupported archive or incorrect password";
const char* const kArchiveGeneralFailureText = "General failure opening archive";

namespace {

// One loaded copy of zel.lib. Its path decides whether Library() can reuse it, and once Library()
// has returned it, all four function pointers are non-null.
struct ArchiveLibrary {
  std::string path;
  UniqueModule module;
  ZelOpenListArchive open = nullptr;
  ZelCloseListArchive close = nullptr;
  ZelExtractArchive extract = nullptr;
  ZelGetLastArchiveError lastError = nullptr;
};

// Looks up an export by name and casts it to the function pointer type F, going through void* for
// the conversion; the result is null when the export is absent.
template <typename F>
F Proc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// One call at a time; the state the callbacks read lives here while it runs.
std::mutex g_callMutex;
ArchiveLibrary g_library;
std::string g_pendingPassword;
bool g_overwrite = true;
const ExtractProgress* g_progress = nullptr;

// The engine folder's zel.lib, loaded on first use (and again should the folder change).
const ArchiveLibrary& Library() {
  // The path is rebuilt on each call, so a changed EngineFolder makes the next call load the
  // library from the new folder.
  std::string path = Engine().EngineFolder + "zel.lib";
  if (g_library.module && g_library.path == path) return g_library;
  // The new copy is filled in a local first, so if loading or a lookup throws, g_library still
  // holds the previous library.
  ArchiveLibrary lib;
  lib.path = path;
  lib.module.reset(LoadLibraryFromPath(path));
  if (!lib.module) throw std::runtime_error("Cannot load the archive library \"" + path + "\"");
  lib.open = Proc<ZelOpenListArchive>(lib.module.get(), "OpenListArchive");
  lib.close = Proc<ZelCloseListArchive>(lib.module.get(), "CloseListArchive");
  lib.extract = Proc<ZelExtractArchive>(lib.module.get(), "ExtractArchive");
  lib.lastError = Proc<ZelGetLastArchiveError>(lib.module.get(), "GetLastArchiveError");
  if (!lib.open || !lib.close || !lib.extract || !lib.lastError)
    throw std::runtime_error("The archive library \"" + path + "\" lacks its functions");
  g_library = std::move(lib);
  return g_library;
}

// Offers the pending password once and then clears it, so a second request, as after a wrong
// password, gets 0 instead of the same text again. A longer password is cut to
// kZelPasswordBufferSize - 1 characters plus the terminator.
int WINAPI PasswordCallback(char* buffer) {
  if (g_pendingPassword.empty()) return 0;
  size_t n = std::min(g_pendingPassword.size(), kZelPasswordBufferSize - 1);
  std::memcpy(buffer, g_pendingPassword.data(), n);
  buffer[n] = '\0';
  g_pendingPassword.clear();
  return 1;
}

int WINAPI DefaultProgressCallback(const char*, uint64_t, uint64_t) { return 1; }

// Installed only when the caller gave a progress function, so g_progress is set whenever the
// library calls this. A false answer or any exception becomes 0, which stops the extraction.
int WINAPI ProgressCallback(const char* fileName, uint64_t done, uint64_t total) {
  try {
    return (*g_progress)(fileName ? fileName : "", done, total) ? 1 : 0;
  } catch (...) {
    return 0;  // nothing may pass back into the library
  }
}

int WINAPI FileDoneCallback(int32_t, int32_t) { return 1; }

// Ignores the details of both files and answers every existing file the same way, from the
// overwrite flag of the current extraction.
int WINAPI OverwriteCallback(const char*, uint32_t, uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint32_t,
                             uint32_t, uint32_t) {
  return g_overwrite ? kZelOverwrite : kZelOverwriteKeep;
}

std::string ListingErrorText(int32_t code) {
  switch (code) {
    case kZelErrorNotFound: return kArchiveNotFoundText;
    case kZelErrorIllegalPath: return kArchiveIllegalPathText;
    case kZelErrorCannotOpen: return kArchiveCannotOpenText;
    default: return kArchiveGeneralFailureText;
  }
}

// Expects g_callMutex to be held; ExtractArchiveFiles calls it under its own lock, since one
// thread cannot lock a std::mutex twice. Both outputs are cleared first, so a failure never leaves
// stale names.
bool ListLocked(const std::string& archive, const std::string& password, TextList& names, std::string& errorText) {
  names.clear();
  errorText.clear();
  try {
    const ArchiveLibrary& lib = Library();
    g_pendingPassword = password;
    ZelListEntry* entries = nullptr;
    int32_t count = 0;
    // The password goes both as an argument and as the pending answer of PasswordCallback.
    void* handle = lib.open(archive.c_str(), 0, PasswordCallback, 0, 0, 0, password.c_str(), &entries, &count);
    if (!handle) {
      errorText = ListingErrorText(lib.lastError());
      return false;
    }
    // Copies each of the count entry paths, in the library's order, before the handle is closed.
    for (int32_t i = 0; i < count; ++i) names.emplace_back(entries[i].path);
    lib.close(handle);
    return true;
  } catch (const std::exception& e) {
    // Library() throws when zel.lib is missing or lacks a function; the message becomes the error
    // text.
    names.clear();
    errorText = e.what();
    return false;
  }
}

}  // namespace

bool ListArchive(const std::string& archive, const std::string& password, TextList& names, std::string& errorText) {
  std::lock_guard<std::mutex> lock(g_callMutex);
  return ListLocked(archive, password, names, errorText);
}

bool ExtractArchiveFiles(const std::string& archive, const std::string& password, const std::string& targetFolder,
                         const ExtractProgress& progress, const TextList* names, bool overwrite, bool modeFlag,
                         std::string& errorText) {
  std::lock_guard<std::mutex> lock(g_callMutex);
  errorText.clear();
  try {
    TextList listed;
    if (!names) {
      if (!ListLocked(archive, password, listed, errorText)) return false;
      names = &listed;
    }
    // The library takes char* names, so the names are copied into owned strings. Their data()
    // pointers stay valid for the whole call because storage is never resized after the pointers
    // are taken.
    std::vector<std::string> storage(names->begin(), names->end());
    std::vector<char*> pointers;
    for (std::string& name : storage) pointers.push_back(name.data());
    ZelFileList list{pointers.data(), int32_t(pointers.size())};

    const ArchiveLibrary& lib = Library();
    g_pendingPassword = password;
    g_overwrite = overwrite;
    // An empty std::function counts as no progress; DefaultProgressCallback then always answers
    // continue.
    g_progress = progress ? &progress : nullptr;
    // The flag is inverted here: modeFlag true, which restores attributes and times, passes 0.
    int32_t ok = lib.extract(archive.c_str(), 1, targetFolder.c_str(), &list, modeFlag ? 0 : 1, password.c_str(),
                             PasswordCallback, progress ? ProgressCallback : DefaultProgressCallback, FileDoneCallback,
                             OverwriteCallback);
    // Cleared on both the return and the exception path, so the global never points at a caller's
    // function after the call.
    g_progress = nullptr;
    if (!ok) {
      // Unlike listing, extraction failures carry only the numeric code; for example, the tests
      // expect "#1010" when a requested name is not in the archive.
      errorText = "#" + std::to_string(lib.lastError());
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    g_progress = nullptr;
    errorText = e.what();
    return false;
  }
}

}  // namespace vornik
