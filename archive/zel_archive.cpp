// The four exports of zel.lib. Every failure becomes an error code for
// GetLastArchiveError: no exception leaves the library.
#include "archive/zel_archive.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>

#include "archive/selection.h"
#include "archive/win_extract.h"
#include "archive/win_files.h"
#include "formats/sevenzip/reader.h"

namespace vornik {

namespace {

using sevenzip::ArchiveError;
using sevenzip::ErrorKind;

// Shared by all threads and calls; each failure overwrites it, and a success never resets it.
std::atomic<int32_t> g_lastError{0};

// Argument errors found before the archive is read.
struct CallFailure {
  // One of the kZelError codes.
  int32_t code;
};

struct Listing {
  // In archive order, without anti entries; the pointer given to the caller points into this
  // vector.
  std::vector<ZelListEntry> entries;
  std::deque<std::string> paths;  // stable storage for the entries' path pointers
};

// Guards g_listings, the handles still open, so CloseListArchive can ignore unknown or repeated
// handles.
std::mutex g_listingsMutex;
std::set<Listing*> g_listings;

int32_t CodeOf(ErrorKind kind, bool opening) {
  switch (kind) {
    case ErrorKind::kLimit: return kZelErrorOutOfMemory;
    case ErrorKind::kWriteFailed: return kZelErrorWrite;
    case ErrorKind::kCancelled: return kZelErrorCancelled;
    case ErrorKind::kUnsafePath: return kZelErrorUnsafeEntry;
    case ErrorKind::kCorrupt:
    // Read and corrupt-data failures give 1003 while opening and 1004 once extraction has begun;
    // kinds not listed here give 1003.
    case ErrorKind::kReadFailed: return opening ? kZelErrorCannotOpen : kZelErrorDamaged;
    default: return kZelErrorCannotOpen;
  }
}

// Runs an export's body; failures set the last error and give `failed`.
template <typename T>
T Guarded(T failed, const std::function<T(bool& opening)>& body) {
  bool opening = true;  // until the headers and the password have been accepted
  try {
    // The body may set opening to false, which changes how later failures are coded.
    return body(opening);
  } catch (const CallFailure& f) {
    g_lastError = f.code;
  } catch (const ArchiveError& e) {
    g_lastError = CodeOf(e.kind(), opening);
  } catch (const std::bad_alloc&) {
    g_lastError = kZelErrorOutOfMemory;
  } catch (...) {
    // Any other exception follows the same opening rule.
    g_lastError = opening ? kZelErrorCannotOpen : kZelErrorDamaged;
  }
  return failed;
}

std::wstring CheckedArchivePath(const char* archive) {
  // A null or empty archive path fails with 1009.
  if (!archive || !*archive) throw CallFailure{kZelErrorBadArguments};
  // Wildcards in the archive path fail with 1002.
  if (std::strpbrk(archive, "*?")) throw CallFailure{kZelErrorIllegalPath};
  std::wstring path = FullPath(WideFromAnsi(archive));
  // A path that cannot be made absolute, is missing or is a folder fails with 1001.
  DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(LongPath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    throw CallFailure{kZelErrorNotFound};
  return path;
}

// The password text when there is one, else the callback's answer; asked only when the
// archive turns out to need it.
sevenzip::ReaderOptions PasswordOptions(const char* text, ZelPasswordCallback callback) {
  sevenzip::ReaderOptions options;
  std::string given = text ? text : "";
  // The reader calls this only when it needs a password; the given text is captured by value, so
  // the caller's pointer is not kept.
  options.password = [given, callback]() -> std::optional<std::u16string> {
    std::string password = given;
    if (password.empty()) {
      char buffer[kZelPasswordBufferSize] = {};
      // Only an answer of exactly 1 counts; no callback, or any other answer, gives no password.
      if (!callback || callback(buffer) != 1) return std::nullopt;
      // Forces a terminating NUL even when the callback filled the whole buffer.
      buffer[kZelPasswordBufferSize - 1] = '\0';
      password = buffer;
    }
    std::wstring wide = WideFromAnsi(password);
    return std::u16string(wide.begin(), wide.end());
  };
  return options;
}

// Opens the archive and checks what a listing promises: supported methods, and a password
// that decodes the encrypted data.
std::unique_ptr<sevenzip::Reader> OpenChecked(sevenzip::InStream& in, const char* password,
                                              ZelPasswordCallback callback) {
  auto reader = std::make_unique<sevenzip::Reader>(in, PasswordOptions(password, callback));
  // Both checks run while opening is still true, so their failures report 1003.
  reader->CheckMethods();
  reader->CheckPassword();
  return reader;
}

FILETIME FileTimeOf(const sevenzip::FileTime& t) {
  FILETIME f{};
  // An undefined time stays zero.
  if (t.defined) {
    f.dwLowDateTime = DWORD(t.value);
    f.dwHighDateTime = DWORD(t.value >> 32);
  }
  return f;
}

}  // namespace

}  // namespace vornik

using namespace vornik;

extern "C" __declspec(dllexport) void* WINAPI OpenListArchive(const char* archive, int32_t, ZelPasswordCallback
                                                              passwordCallback, int32_t, int32_t, int32_t,
                                                              const char* password, ZelListEntry** entries,
                                                              int32_t* count) {
  // The four unnamed integer arguments are ignored.
  return Guarded<void*>(nullptr, [&](bool&) -> void* {
    // Null outputs fail with 1009 before anything is written. After the reset below, a later
    // failure leaves the outputs at null and 0.
    if (!entries || !count) throw CallFailure{kZelErrorBadArguments};
    *entries = nullptr;
    *count = 0;
    Win32FileInStream in(CheckedArchivePath(archive));
    auto reader = OpenChecked(in, password, passwordCallback);
    auto listing = std::make_unique<Listing>();
    const auto& all = reader->Entries();
    for (size_t i = 0; i < all.size(); ++i) {
      const sevenzip::Entry& e = all[i];
      // Anti entries are not listed. The index field keeps the archive position, so indices can
      // skip numbers.
      if (e.isAnti) continue;
      listing->paths.push_back(AnsiEntryPath(e));
      ZelListEntry z{};
      // Points into the deque and stays valid until CloseListArchive.
      z.path = listing->paths.back().c_str();
      z.size = e.size;
      z.packedSize = e.packedSize;
      z.crc = e.crc;
      z.flags = (e.isDirectory ? kZelEntryFolder : 0) | (e.hasCrc ? kZelEntryHasCrc : 0) |
                (e.hasStream && reader->GetDatabase().folders[e.folder].IsEncrypted() ? kZelEntryEncrypted : 0);
      z.modified = FileTimeOf(e.modified);
      // Without archived attributes, folders still report FILE_ATTRIBUTE_DIRECTORY.
      z.attributes = e.hasAttributes ? e.attributes : (e.isDirectory ? FILE_ATTRIBUTE_DIRECTORY : 0);
      z.index = uint32_t(i);
      listing->entries.push_back(z);
    }
    *entries = listing->entries.empty() ? nullptr : listing->entries.data();
    *count = int32_t(listing->entries.size());
    // Registered under the lock before ownership passes to the caller.
    std::lock_guard<std::mutex> lock(g_listingsMutex);
    g_listings.insert(listing.get());
    return listing.release();
  });
}

extern "C" __declspec(dllexport) void WINAPI CloseListArchive(void* handle) {
  // Declared before the lock, so the listing is freed after the mutex is released.
  std::unique_ptr<Listing> listing;
  std::lock_guard<std::mutex> lock(g_listingsMutex);
  auto it = g_listings.find(static_cast<Listing*>(handle));
  // Unknown handles, null and already closed ones included, are ignored.
  if (it == g_listings.end()) return;
  listing.reset(*it);
  g_listings.erase(it);
}

extern "C" __declspec(dllexport) int32_t WINAPI ExtractArchive(const char* archive, int32_t withPaths,
                                                               const char* targetFolder, const ZelFileList* fileList,
                                                               BYTE mode, const char* password,
                                                               ZelPasswordCallback passwordCallback,
                                                               ZelProgressCallback progress,
                                                               ZelFileDoneCallback fileDone,
                                                               ZelOverwriteCallback overwrite) {
  // Returns 0 on failure and 1 on success.
  return Guarded<int32_t>(0, [&](bool& opening) -> int32_t {
    // A null or empty target, a negative count, or a missing names array fails with 1009.
    if (!targetFolder || !*targetFolder || (fileList && fileList->count > 0 && !fileList->names) ||
        (fileList && fileList->count < 0))
      throw CallFailure{kZelErrorBadArguments};
    std::vector<std::string> names;
    if (fileList)
      for (int32_t i = 0; i < fileList->count; ++i) {
        // A null name inside the list also fails with 1009.
        if (!fileList->names[i]) throw CallFailure{kZelErrorBadArguments};
        names.emplace_back(fileList->names[i]);
      }
    Win32FileInStream in(CheckedArchivePath(archive));
    // the same checks as the listing's, before anything is written
    auto reader = OpenChecked(in, password, passwordCallback);
    // From here on, read and corrupt-data failures report 1004.
    opening = false;

    std::vector<std::string> paths;
    // One path per reader entry, anti entries included, so the selection's indices match the
    // reader's.
    for (const auto& e : reader->Entries()) paths.push_back(AnsiEntryPath(e));
    std::vector<bool> selected;
    if (int32_t code = SelectEntries(names, paths, &selected)) throw CallFailure{code};

    ExtractRequest request;
    request.targetFolder = FullPath(WideFromAnsi(targetFolder));
    // A target that cannot be made absolute fails with 1005.
    if (request.targetFolder.empty()) throw CallFailure{kZelErrorWrite};
    request.withPaths = withPaths != 0;
    // Only mode 0 restores attributes and times; any other value leaves them normal.
    request.restoreAttributes = mode == 0;
    request.progress = progress;
    request.fileDone = fileDone;
    request.overwrite = overwrite;
    try {
      ExtractEntries(*reader, selected, request);
    } catch (const ArchiveError& e) {
      // a password that fails on the data is the same answer as at the listing
      if (e.kind() == ErrorKind::kWrongPassword) throw CallFailure{kZelErrorCannotOpen};
      // Other archive errors go on to Guarded to be coded.
      throw;
    }
    return 1;
  });
}

// Reads the shared code; it is 0 until some call has failed.
extern "C" __declspec(dllexport) int32_t WINAPI GetLastArchiveError() { return g_lastError; }
