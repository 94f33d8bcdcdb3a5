#include "engine/media/extract_statement.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/install/rollback.h"
#include "engine/media/archive_library.h"
#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/interpreter.h"
#include "engine/script/progress.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "engine/ui/worker.h"

namespace vornik {

namespace {

constexpr int kTextPercentComplete = 21;  // "% complete"
constexpr int kTextSetupCancelled = 116;  // "Setup cancelled"

// The folders of `path` that do not exist yet, deepest first.
std::vector<std::string> MissingFolders(std::string path) {
  std::vector<std::string> missing;
  auto trim = [&] {
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  };
  trim();
  while (path.size() > 3 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    missing.push_back(path);
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos) break;
    path.resize(cut);
    trim();
  }
  return missing;
}

// What the statement hands to its worker, and what the worker leaves behind.
struct TDirectExtractMedia {
  std::string archive, target, password;
  bool overwrite = false, mode = false;
  bool succeeded = false;
  std::string error;

  void Run(const TWorkerThread& thread) {
    WorkerFsRedirection redirection;
    const std::vector<std::string> made = MissingFolders(target);
    ForceDirectories(target);
    ExtractProgress progress = [&](const std::string& file, uint64_t done, uint64_t total) {
      int32_t percent = ExtractPercent(done, total);
      PostThreadProgress(ExtractProgressText(ExtractFileName(file), percent), 0, 100, percent);
      return !thread.TerminateRequested();
    };
    succeeded = ExtractArchiveFiles(archive, password, target, progress, nullptr, overwrite, mode, error);
    // a failed extraction leaves no folder behind that it made and left empty
    if (!succeeded)
      for (const std::string& folder : made) RemoveDirectoryA(folder.c_str());
  }
};

}  // namespace

int32_t ExtractPercent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  done = std::min(done, total);
  // sizes beyond what done * 100 can hold are scaled down together
  while (total > UINT64_MAX / 100) {
    done >>= 1;
    total >>= 1;
  }
  return static_cast<int32_t>(std::min<uint64_t>(done * 100 / total + 1, 100));
}

std::string ExtractProgressText(const std::string& fileName, int32_t percent) {
  return fileName + ", " + std::to_string(percent) + EngineText(kTextPercentComplete);
}

void ExtractArchiveStatement(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  // redirection off for the whole statement
  struct Redirection {
    Redirection() { DisableFsRedirection(); }
    ~Redirection() { RevertFsRedirection(); }
  } redirection;

  auto media = std::make_shared<TDirectExtractMedia>();
  media->archive = ExpandPathText(RawParameter(s, i, 1));
  media->target = ExpandPathText(RawParameter(s, i, 2));
  media->password = ExpandedParameter(s, i, 4);
  media->overwrite = BoolParameter(s, i, 5);
  media->mode = BoolParameter(s, i, 6);
  const std::string resultName = RawParameter(s, i, 3);

  Engine().ProgressRefreshActive = true;
  TWorkerThread worker([media](const TWorkerThread& self) { media->Run(self); });
  const bool started = worker.Start();
  const bool completed = started && CancellableWait(worker, true, true, WatchdogTimer::tdem);
  if (started && !completed) AnswerCancelledWait("Cancel at Extract-7Zip Time");
  Engine().ProgressRefreshActive = false;
  if (!resultName.empty()) {
    std::string result;
    if (!started)
      result = "The extraction could not be started";
    else if (!worker.Finished())
      result = EngineText(kTextSetupCancelled);  // given up by the watchdog: no result to read
    else
      result = media->succeeded ? "SUCCESS" : media->error;
    DefineFirst(resultName, origin);
    AssignVariable(resultName, result, origin);
  }
}

}  // namespace vornik
