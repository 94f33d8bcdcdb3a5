// The extractor's folder for one run: %TEMP%\vornik-<random>, readable by the current user
// alone, with a lock file held open while the run lasts. A folder whose lock file nobody holds
// is left over from a run that was killed, and the next run removes it.
#pragma once

#include <windows.h>

#include <string>

#include "engine/common/handles.h"

namespace vornik::extractor {

inline constexpr wchar_t kFolderPrefix[] = L"vornik-";
inline constexpr wchar_t kLockName[] = L"vornik.lock";

// The user's temporary folder with a trailing backslash (empty when the system has none).
std::wstring TempRoot();
// Deletes a folder with everything in it; read-only files too. Failures are ignored.
void DeleteTree(const std::wstring& folder);
// Removes the folders kFolderPrefix* under `root` whose lock file can be deleted (no run
// holds it). A folder without a lock file is removed once it is older than a minute: younger,
// a run may be about to make its lock.
void RemoveStaleFolders(const std::wstring& root);

class PrivateFolder {
 public:
  PrivateFolder() = default;
  ~PrivateFolder() { Remove(); }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Makes a new folder with an unpredictable name under `root` and takes its lock. False
  // (with the system's error code kept) when no folder can be made.
  bool Create(const std::wstring& root);
  const std::wstring& Path() const { return path_; }  // trailing backslash
  // Lets the lock go and deletes the folder; retried for a moment while a program that just
  // ended still holds its files.
  void Remove();

 private:
  std::wstring path_;
  UniqueFile lock_;
};

}  // namespace vornik::extractor
