// The worker threads of web media: `TGrabMedia` downloads a block's archive from the first
// URL that answers, `TExtractMedia` unpacks it and moves its files into the data folder,
// `TCopyMedia` copies the offline block. Each is handed its values by the main thread,
// runs once, and leaves its result for the main thread to read after the wait.
#pragma once

#include <functional>
#include <string>

#include "engine/media/download.h"
#include "formats/text.h"

namespace vornik {

class TWorkerThread;

struct TGrabMedia {
  TextList urls;
  std::string target, header;
  ProxyFields proxy;
  bool resume = true;
  bool succeeded = false;
  void Run(const TWorkerThread& thread);
};

struct TExtractMedia {
  std::string archive, target, password, header;
  bool keepArchive = false;
  bool succeeded = false, cannotOpen = false;
  void Run(const TWorkerThread& thread);
};

struct TCopyMedia {
  bool compress = false;
  std::string source, target;  // trailing backslashes
  bool succeeded = false;
  void Run(const TWorkerThread& thread);
};

// Runs `body` on a worker thread and waits for it in the cancellable wait (with the progress
// watchdog). True when it ran to its end without a cancel.
bool RunMediaWorker(const std::function<void(const TWorkerThread&)>& body);

// The names of the files and of the sub-folders of a folder (trailing backslash), in listing order.
void FolderEntries(const std::string& folder, TextList* files, TextList* subfolders);

}  // namespace vornik
