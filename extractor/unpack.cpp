/*
 * Unpacks the 7z archive that is appended to the program's own file into a folder. AppendedArchive
 * presents the bytes between the end of the PE image and the end of the appended data as a
 * seekable stream for the sevenzip reader. FolderSink receives the Begin, Write, End and Abort
 * calls for each entry, makes the folders and files, and reports the bytes written.
 * UnpackAppendedArchive adds up sizes and file counts from the entry list, checks the methods,
 * extracts, and turns each archive error into an UnpackError with a message for the user.
 */
#include "extractor/unpack.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "engine/common/handles.h"
#include "formats/pe_image.h"
#include "formats/sevenzip/error.h"
#include "formats/sevenzip/path_safety.h"
#include "formats/sevenzip/reader.h"

namespace vornik::extractor {

namespace {

// Copies each UTF-16 unit into one wchar_t, which is also a 16-bit unit on Windows.
std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = text ? text : "error " + std::to_string(code);
  if (text) LocalFree(text);
  // Trailing line breaks and spaces are trimmed, so the text can be placed inside a sentence.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

// A window of the program file: the appended archive, from the image end to the certificate
// table (or the end of the file).
class AppendedArchive : public sevenzip::InStream {
 public:
  explicit AppendedArchive(const std::wstring& program) {
    file_.reset(CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) throw UnpackError("The setup cannot read its own file: " + SystemMessage(GetLastError()));
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file_.get(), &size)) throw UnpackError("The setup cannot read its own file.");
    // At most the first 64 KiB are read to find the headers; a shorter file is read whole.
    std::string headers(size_t(std::min<int64_t>(size.QuadPart, 65536)), '\0');
    ReadAt0(headers);
    const auto imageEnd = PeImageEnd(headers);
    if (!imageEnd) throw UnpackError("The setup's file is damaged (its program headers are not valid).");
    start_ = *imageEnd;
    const uint64_t end = PeAppendedDataEnd(headers, uint64_t(size.QuadPart));
    // An end at or before the image end means nothing is appended.
    if (end <= start_) throw UnpackError("The setup's file is damaged or incomplete: it carries no setup.");
    size_ = end - start_;
  }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buf, size_t size) override {
    // Offsets count from the start of the archive. A read past its end returns 0, and a read that
    // crosses the end is shortened: with size_ 100, offset 90 and size 30, only 10 bytes are read.
    if (offset >= size_) return 0;
    size = size_t(std::min<uint64_t>(size, size_ - offset));
    OVERLAPPED at{};
    const uint64_t position = start_ + offset;
    // The 64-bit file position is split into the low and high halves of OVERLAPPED.
    at.Offset = DWORD(position);
    at.OffsetHigh = DWORD(position >> 32);
    DWORD read = 0;
    if (!ReadFile(file_.get(), buf, DWORD(size), &read, &at))
      sevenzip::Fail(sevenzip::ErrorKind::kReadFailed, "Cannot read the setup's file");
    return read;
  }

 private:
  void ReadAt0(std::string& bytes) {
    DWORD read = 0;
    OVERLAPPED at{};
    // A failed read yields an empty string instead of throwing.
    if (!ReadFile(file_.get(), bytes.data(), DWORD(bytes.size()), &read, &at)) read = 0;
    bytes.resize(read);
  }
  UniqueFile file_;
  uint64_t start_ = 0, size_ = 0;
};

// Writes the entries below the folder: folders made, files written and closed; a file that
// fails its CRC is deleted before the error goes on.
class FolderSink : public sevenzip::ExtractSink {
 public:
  FolderSink(const std::wstring& folder, uint64_t total, const UnpackProgress& progress)
      : folder_(folder), total_(total), progress_(progress) {}

  void Begin(size_t, const sevenzip::Entry& entry) override {
    std::vector<std::u16string> parts;
    std::string reason;
    // A name that SplitEntryPath rejects, or one that yields no parts, stops the whole unpacking.
    if (!sevenzip::SplitEntryPath(entry.name, &parts, &reason) || parts.empty())
      throw UnpackError("The setup's file is damaged (a name inside it is not valid).");
    std::wstring path = folder_;
    // Every parent folder is made on the way. Failures are ignored here because the folder often
    // exists already; a real failure shows up when the last folder or the file is made.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      path += Wide(parts[i]);
      CreateDirectoryW(path.c_str(), nullptr);
      path += L'\\';
    }
    path += Wide(parts.back());
    if (entry.isDirectory) {
      // An existing folder is accepted, since the archive may list a folder after the files made
      // inside it.
      if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) WriteFailed(path);
      return;
    }
    // Kept for Abort and for write errors, which both refer to the file that is open now.
    path_ = path;
    file_.reset(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file_) WriteFailed(path);
  }
  void Write(const uint8_t* data, size_t size) override {
    DWORD written = 0;
    if (!WriteFile(file_.get(), data, DWORD(size), &written, nullptr) || written != size) WriteFailed(path_);
    // done_ counts bytes across all files, so progress rises from 0 to total over the whole
    // archive.
    done_ += size;
    if (progress_) progress_(done_, total_);
  }
  void End(size_t, const sevenzip::Entry& entry) override {
    if (entry.isDirectory) return;
    // release() hands the handle over to CloseHandle so UniqueFile does not close it a second
    // time. A failed close counts as a write failure.
    if (!CloseHandle(file_.release())) WriteFailed(path_);
    ++files_;
  }
  void Abort(size_t, const sevenzip::Entry&) override {
    // The handle is closed first so the partly written file can be deleted.
    file_.reset();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }
  size_t Files() const { return files_; }

 private:
  [[noreturn]] void WriteFailed(const std::wstring& path) {
    // The error code is read before the message is built, so the building cannot change it.
    const DWORD code = GetLastError();
    (void)path;
    throw UnpackError("The setup cannot write its files into the temporary folder: " + SystemMessage(code));
  }
  std::wstring folder_, path_;
  UniqueFile file_;
  uint64_t total_, done_ = 0;
  size_t files_ = 0;
  const UnpackProgress& progress_;
};

}  // namespace

void UnpackAppendedArchive(const std::wstring& program, const std::wstring& folder, const UnpackProgress& progress) {
  AppendedArchive archive(program);
  try {
    sevenzip::Reader reader(archive);
    uint64_t total = 0;
    size_t files = 0;
    for (const sevenzip::Entry& e : reader.Entries()) {
      total += e.size;
      // Folders and anti-items make no file, so they are not counted: 3 files and 2 folders give
      // files = 3, which the count from End must reach.
      files += e.isDirectory || e.isAnti ? 0 : 1;
    }
    reader.CheckMethods();
    FolderSink sink(folder, total, progress);
    reader.Extract({}, sink);
    // A sink that closed fewer files than the list holds means some entries produced no file.
    if (sink.Files() != files) throw UnpackError("The setup's file is damaged: files are missing.");
  } catch (const sevenzip::ArchiveError& e) {
    // Only the reader's write-failure kind is reported as a folder problem; every other archive
    // error is blamed on the file.
    if (e.kind() == sevenzip::ErrorKind::kWriteFailed)
      throw UnpackError("The setup cannot write its files into the temporary folder.");
    throw UnpackError("The setup's file is damaged or incomplete; download it again. (" + std::string(e.what()) + ")");
  }
}

}  // namespace vornik::extractor
