// The native installation thread: applies change records on a worker thread, writes the
// undo entries, reports progress, and applies the overwrite and error policies (their
// dialogs run on the user-interface thread). For "UNINSTALL" and "ROLLBACK" it runs the
// undo-log processor.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "engine/install/file_copy.h"
#include "formats/text.h"

namespace vornik {

class TWorkerThread;

// The answer of a retried system call.
enum class RetryResult { Done, Ignored, Aborted };

// Where a file for `target` is written and how it takes the target's place: nothing is
// changed at the target until the file is complete.
struct PlannedCopy {
  enum class Place {
    kRename,     // written under a temporary name beside the target, renamed over it
    kAside,      // the same, the target (in use) first moved aside and deleted at restart
    kAtRestart,  // the target is in use and cannot be moved: a replacement file in the
                 // engine cache takes its place at the next restart
  };
  std::string target, written;
  Place place = Place::kRename;
  bool InUse() const { return place == Place::kAtRestart; }
};

class TNativeThread {
 public:
  TNativeThread(std::string kind, int32_t line, std::string fields);

  // The thread body. Fills NativeResult().outcome and lastError.
  void Execute(const TWorkerThread& worker);
  // Applies one record (kind, comma-text fields); nested records add nothing to progress.
  bool ApplyRecord(const std::string& kind, const std::string& fields, bool nested);

  // Progress: NATIVE_PROGRESS grows by `bytes` (none when nested) and is posted with the
  // text ("$IGNORE$" leaves the shown text alone). False once termination was asked for.
  bool ReportApplyProgress(const std::string& text, uint64_t bytes);
  // The error policy: abort (VESK_IsCancelled set) or retry; neither means ignore.
  void ProcessError(const std::string& message, DWORD code, bool& abort, bool& retry);
  // The overwrite policy for source -> target. In a silent run the question answers Yes.
  void ProcessOverwrite(const std::string& source, const std::string& target, bool& abort, bool& proceed);
  // The retry loop around a system call that returns 0 or a system error code; the message
  // is the system's text, "\r\r" and the object.
  RetryResult Retry(const std::function<DWORD()>& call, const std::string& object);

  // Nested "Write Registry" records built on the fly.
  bool WriteRegistryString(HKEY root, const std::string& key, const std::string& name, const std::string& value,
                           bool noUninstall);
  bool WriteRegistryInteger(HKEY root, const std::string& key, const std::string& name, int64_t value,
                            bool noUninstall);
  // A nested "Create Folder" for a missing target folder; false ends the record.
  bool EnsureFolder(const std::string& folder);
  // In-use handling before a file write to `target`: where the file is written and how it
  // takes its place (nothing at the target changes here; a replacement file may be reserved).
  // `attempt` gives another temporary name where two targets of one group would share one;
  // `exists` false says the caller found no target there (no second look at the disk).
  PlannedCopy PrepareTarget(const std::string& target, unsigned attempt = 0, bool exists = true);
  // The copy step from source to `copy.written` inside the retry loop, counting bytes when
  // asked, checking the bytes read against `check`; Aborted also when termination was asked
  // for during the copy. A failed copy leaves nothing at `copy.written`.
  RetryResult CopyStep(const std::string& source, const PlannedCopy& copy, bool countBytes, const std::string& object,
                       const CopyCheck& check = {});
  // Puts a written file in its place (the rename, or the replacement at restart) inside the
  // retry loop; a file that does not get there is deleted.
  RetryResult PlaceCopy(const PlannedCopy& copy, const std::string& object);
  // Both for one file: the copy step, the flush of its volume, its place.
  RetryResult CopyIntoPlace(const std::string& source, const PlannedCopy& copy, bool countBytes,
                            const std::string& object, const CopyCheck& check = {});

  void BackupProgress();
  void RestoreProgress();

  bool Terminated() const;
  bool QueuedMode() const { return queuedMode_; }
  bool ByteProgress() const { return byteProgress_; }
  void SetByteProgress(bool on) { byteProgress_ = on; }
  bool Nested() const { return nested_; }
  const std::string& Kind() const { return kind_; }
  bool Rollback() const { return kind_ == "ROLLBACK"; }

  // The progress maximum of this thread.
  uint64_t progressMaximum = 0;

 private:
  std::string kind_;
  int32_t line_;  // the script line of the record (kept for the record's statement)
  std::string fields_;
  bool queuedMode_ = false, byteProgress_ = false, nested_ = false;
  const TWorkerThread* worker_ = nullptr;
};

// The trace line of a record's item: eight blanks, "< ", the text, " >".
void TraceItem(const std::string& text, int indent = 8);
// The system's text for an error code.
std::string SystemErrorText(DWORD code);
// Root key names and handles of the records ("0" to "3") and of the undo log (signed
// decimal handle values).
HKEY RootFromCode(const std::string& code);
const char* RootName(HKEY root);
HKEY RootFromHandleText(const std::string& text);
std::string HandleText(HKEY root);

}  // namespace vornik
