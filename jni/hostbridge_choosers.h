// The folder and file choosers of hostbridge: the shell's classic folder browser and the
// explorer-style open and save dialogs, owned by the process's first visible window.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vornik {

// The chosen folder's file-system path; nothing when cancelled or not a file-system folder.
std::optional<std::wstring> ChooseDirectory(const std::optional<std::wstring>& title);

enum class FileDialog { kOpenMany, kSaveAs };

// The filter holds pairs of description and pattern separated by zero characters, as the
// Java side builds it (its closing zeros are added here). Nothing when cancelled.
std::optional<std::wstring> ChooseFiles(FileDialog kind, const std::optional<std::wstring>& initialFolder,
                                        const std::optional<std::wstring>& filter,
                                        const std::optional<std::wstring>& defaultExtension);

// The file buffer of a dialog as one text: one file stays its full path; several become
// the folder and each name with "|" between them. The buffer ends at two zero characters
// or at its capacity.
std::wstring JoinSelection(const wchar_t* buffer, size_t capacity);

}  // namespace vornik
