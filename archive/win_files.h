// Win32 file access of the archive library: the archive as an input stream, and the wide
// paths of the target folder (long paths get the "\\?\" form).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/common/handles.h"
#include "formats/sevenzip/streams.h"

namespace vornik {

std::wstring WideFromAnsi(std::string_view ansi);
std::wstring WideFromUtf16(std::u16string_view text);
std::string AnsiFromWide(std::wstring_view wide);

// The absolute form of a path, without a trailing backslash (empty on failure).
std::wstring FullPath(const std::wstring& path);
// A path the file functions accept at any length: absolute paths longer than MAX_PATH get
// the "\\?\" (or "\\?\UNC\") prefix.
std::wstring LongPath(const std::wstring& full);
// Creates a folder and its missing parents; true when it exists afterwards. `created`
// (when given) receives the folders this call made, parents first.
bool CreateFolders(const std::wstring& full, std::vector<std::wstring>* created = nullptr);

// The archive, read through the Win32 file functions (shared with other readers). A Windows
// program whose image is followed by a 7z archive (a single-file setup) is read as that
// archive: from the image's end up to its certificate table or the file's end.
class Win32FileInStream : public sevenzip::InStream {
 public:
  explicit Win32FileInStream(const std::wstring& path);  // ArchiveError kReadFailed
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buf, size_t size) override;

 private:
  UniqueFile file_;
  uint64_t start_ = 0;  // where the archive begins in the file
  uint64_t size_ = 0;
};

}  // namespace vornik
