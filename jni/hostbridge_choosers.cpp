/*
 * Runs the folder browser and the open and save dialogs for hostbridge, each owned by the first
 * visible top-level window of this process that enumeration finds. Every dialog runs while a
 * CurrentFolderKeeper is alive, and its destructor puts the caller's current folder back after the
 * dialog returns. A multiple selection from the open dialog goes through JoinSelection, which
 * turns the zero-separated buffer into one text separated by "|".
 */
#include "jni/hostbridge_choosers.h"

#include <windows.h>
#include <commdlg.h>
#include <shlobj.h>

#include <vector>

namespace vornik {

namespace {

// Characters in both the file buffer and the saved-folder buffer. The open dialog needs room for a
// folder plus every selected name.
constexpr DWORD kFileBufferChars = 32768;

// The dialogs may change the current folder; the caller's is put back afterwards.
class CurrentFolderKeeper {
 public:
  CurrentFolderKeeper() {
    std::vector<wchar_t> folder(kFileBufferChars, L'\0');
    // A result of 0 means failure. A result at or above the buffer size is the length a bigger
    // buffer would need. In both cases nothing is saved, and the destructor then restores nothing.
    DWORD length = GetCurrentDirectoryW(kFileBufferChars, folder.data());
    if (length > 0 && length < kFileBufferChars) saved_.assign(folder.data(), length);
  }
  ~CurrentFolderKeeper() {
    if (!saved_.empty()) SetCurrentDirectoryW(saved_.c_str());
  }
  CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
  CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

 private:
  std::wstring saved_;
};

BOOL CALLBACK TakeFirstVisibleOfProcess(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Returning TRUE lets EnumWindows go on. Returning FALSE stops it at the first visible window of
  // this process.
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The owner of the dialogs: the first visible top-level window of this process in the
// system's enumeration order, or none.
HWND DialogOwner() {
  HWND found = nullptr;
  EnumWindows(TakeFirstVisibleOfProcess, reinterpret_cast<LPARAM>(&found));
  return found;
}

const wchar_t* OrNull(const std::optional<std::wstring>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

std::optional<std::wstring> ChooseDirectory(const std::optional<std::wstring>& title) {
  CurrentFolderKeeper keeper;
  // Zero-initialised, so the browser starts at its default root and has no callback.
  BROWSEINFOW browse{};
  browse.hwndOwner = DialogOwner();
  browse.lpszTitle = OrNull(title);
  // The returned item list belongs to the caller and is freed below once its path has been read.
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (!chosen) return std::nullopt;
  wchar_t path[MAX_PATH] = {};
  // This fails for virtual folders that have no file-system path, and that case then counts like a
  // cancel.
  const bool isFolder = SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  if (!isFolder) return std::nullopt;
  return std::wstring(path);
}

std::optional<std::wstring> ChooseFiles(FileDialog kind, const std::optional<std::wstring>& initialFolder,
                                        const std::optional<std::wstring>& filter,
                                        const std::optional<std::wstring>& defaultExtension) {
  // A Java string carries no terminator: the filter's closing pair of zeros is added here,
  // harmless when the Java side sent them already.
  std::wstring filterText;
  // Example: L"All\0*.*\0" becomes L"All\0*.*\0\0\0". The extra zero lies past the end of the list
  // and is never read.
  if (filter) filterText = *filter + std::wstring(2, L'\0');
  // Zero-filled, so the dialog opens with an empty file name.
  std::vector<wchar_t> files(kFileBufferChars, L'\0');

  CurrentFolderKeeper keeper;
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = DialogOwner();
  dialog.lpstrFilter = filter ? filterText.c_str() : nullptr;
  dialog.lpstrFile = files.data();
  dialog.nMaxFile = kFileBufferChars;
  dialog.lpstrInitialDir = OrNull(initialFolder);
  dialog.lpstrDefExt = OrNull(defaultExtension);
  if (kind == FileDialog::kOpenMany) {
    dialog.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    // The explorer-style multi-select buffer holds the folder and then each name, separated by
    // zeros and ended by two zeros.
    return JoinSelection(files.data(), files.size());
  }
  dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  // Bounded by the buffer size in case the buffer holds no zero.
  return std::wstring(files.data(), wcsnlen(files.data(), files.size()));
}

std::wstring JoinSelection(const wchar_t* buffer, size_t capacity) {
  std::wstring text;
  for (size_t i = 0; i < capacity && buffer[i] != L'\0'; ++i) {
    text.push_back(buffer[i]);
    if (i + 1 < capacity && buffer[i + 1] == L'\0' && i + 2 < capacity && buffer[i + 2] != L'\0') {
      text.push_back(L'|');
      ++i;
    }
  }
  return text;
}

}  // namespace vornik
