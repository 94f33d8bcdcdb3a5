#include "engine/install/undo_log.h"

#include <windows.h>

#include <array>

#include "engine/bootstrap/initialise.h"
#include "engine/common/file_ops.h"
#include "engine/common/handles.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"

namespace vornik {

const char* const kUndoLogSuffixes[4] = {".native.elements.log", ".native.data.log", ".native.weight.log",
                                         ".native.bitness.log"};

void UndoEntries::Append(const std::string& operation, const std::string& itemData, const std::string& weight,
                         const std::string& bitnessMode) {
  operations.push_back(operation);
  data.push_back(itemData);
  weights.push_back(weight);
  bitness.push_back(bitnessMode);
}

void UndoEntries::Clear() {
  operations.clear();
  data.clear();
  weights.clear();
  bitness.clear();
}

UndoEntries& PendingUndoEntries() {
  static UndoEntries entries;
  return entries;
}

bool UndoLogFilesPresent(const std::string& base, bool create) {
  int present = 0;
  for (const char* s : kUndoLogSuffixes) present += FileExists(base + s) ? 1 : 0;
  if (present == 4) return true;
  if (!create || present != 0) return false;
  for (size_t k = 0; k < 4; ++k) {
    UniqueFile f(CreateFileA((base + kUndoLogSuffixes[k]).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f) {
      while (k-- > 0) DeleteFileA((base + kUndoLogSuffixes[k]).c_str());
      return false;
    }
  }
  return true;
}

namespace {

// One log file opened for appending, able to go back to what it was.
struct AppendedFile {
  std::string path;
  UniqueFile file;
  LARGE_INTEGER size{};
  bool created = false;

  bool Open(const std::string& p) {
    path = p;
    file.reset(CreateFileA(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr));
    if (!file) return false;
    created = GetLastError() != ERROR_ALREADY_EXISTS;
    LARGE_INTEGER zero{};
    return GetFileSizeEx(file.get(), &size) && SetFilePointerEx(file.get(), zero, nullptr, FILE_END);
  }
  bool Write(const TextList& lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
      DWORD chunk = static_cast<DWORD>(left > (1u << 30) ? (1u << 30) : left), written = 0;
      if (!WriteFile(file.get(), p, chunk, &written, nullptr) || written == 0) return false;
      p += written;
      left -= written;
    }
    return true;
  }
  void Undo() {
    if (!file) return;
    SetFilePointerEx(file.get(), size, nullptr, FILE_BEGIN);
    SetEndOfFile(file.get());
    file.reset();
    if (created) DeleteFileA(path.c_str());
  }
};

}  // namespace

std::string FlushUndoLog(const std::string& base) {
  UndoEntries& pending = PendingUndoEntries();
  if (pending.Empty()) return std::string();
  std::string created;
  std::string folder = ExtractFileDir(base);
  if (!folder.empty() && !FolderExists(folder)) {
    if (!ForceDirectories(folder)) return std::string();
    created = folder;
  }
  const TextList* lists[4] = {&pending.operations, &pending.data, &pending.weights, &pending.bitness};
  std::array<AppendedFile, 4> files;
  for (size_t k = 0; k < 4; ++k) {
    if (!files[k].Open(base + kUndoLogSuffixes[k]) || !files[k].Write(*lists[k])) {
      for (auto& f : files) f.Undo();
      return created;
    }
  }
  pending.Clear();
  return created;
}

std::string UndoLogBase() {
  std::string logging = GetVariable("NATIVE_LOGGING");
  if (!logging.empty() && !EqualsNoCase(logging, "FALSE") && FolderExists(ExtractFileDir(logging)) &&
      UndoLogFilesPresent(logging, false))
    return logging;
  return DataFileCacheFolder() + Engine().ProductCode;
}

}  // namespace vornik
