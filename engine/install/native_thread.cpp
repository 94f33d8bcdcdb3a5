/*
 * Runs one native installation job on a worker thread: a single change record, the queued change
 * list of a delayed install, or the undo log for "UNINSTALL" and "ROLLBACK". ApplyRecord looks
 * each record up in the change-kind table, and records may call back here to build nested registry
 * and folder records on the fly. Failing system calls go through Retry, which applies the
 * NATIVE_ERROR policy or asks through a dialog run on the user-interface thread by Synchronize.
 * File writes go through PrepareTarget, CopyStep and PlaceCopy, so the target changes only once
 * its replacement is complete. Progress lives in the script variable NATIVE_PROGRESS, and the
 * outcome is written to NativeResult().
 */
#include "engine/install/native_thread.h"

#include <exception>
#include <optional>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/common/version_calls.h"
#include "engine/install/change_kinds.h"
#include "engine/install/change_list.h"
#include "engine/install/file_copy.h"
#include "engine/install/native_dialogs.h"
#include "engine/install/restart_ops.h"
#include "engine/install/undo_processor.h"
#include "engine/script/engine_state.h"
#include "engine/script/engine_texts.h"
#include "engine/script/global_lists.h"
#include "engine/script/progress.h"
#include "engine/script/run_outcome.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "engine/ui/worker.h"
#include "formats/comma_text.h"

namespace vornik {

namespace {

// Numbers of engine texts, looked up through EngineText for the captions, questions and version
// and date labels of the two dialogs.
constexpr int kTextSetupCancelled = 116, kTextTryAgain = 117, kTextOldDate = 119, kTextOldVersion = 120,
              kTextNewDate = 121, kTextNewVersion = 122, kTextOverwrite = 123, kTextOverwriteQuestion = 124,
              kTextUnknownDate = 125, kTextNoVersion = 126, kTextError = 44;

// Origin passed with each variable set by the error processor, and also by a cancelled overwrite
// question and by Retry when a silent run gives up.
const char kErrorOrigin[] = "Native Error Processor";
// How often a silent run retries a failed call under "RETRY" before it gives up.
constexpr int kSilentRetries = 3;

// Unparsable or negative text counts as zero: "1200" gives 1200, while "-5" and "abc" both give 0.
uint64_t ToUnsigned(const std::string& text) {
  auto v = ParseInt64(text);
  return (v && *v >= 0) ? uint64_t(*v) : 0;
}

// The four-part version of a file; all zero when it has none.
struct FileVersion {
  // Most significant part first, which is the order ProcessOverwrite compares them in.
  WORD part[4] = {0, 0, 0, 0};
  bool Present() const { return part[0] || part[1] || part[2] || part[3]; }
  std::string Text() const {
    return std::to_string(part[0]) + "." + std::to_string(part[1]) + "." + std::to_string(part[2]) + "." +
           std::to_string(part[3]);
  }
};

// When ReadFileVersionInfo fails, all four parts stay zero. Each part is cut to a WORD.
FileVersion ReadFileVersion(const std::string& path) {
  FileVersion v;
  const FileVersionInfo info = ReadFileVersionInfo(path);
  if (info.ok)
    for (int k = 0; k < 4; ++k) v.part[k] = WORD(info.version[k]);
  return v;
}

// Last write time in UTC. On failure `time` is left untouched and false is returned.
bool FileWriteTime(const std::string& path, FILETIME& time) {
  WIN32_FILE_ATTRIBUTE_DATA a{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &a)) return false;
  time = a.ftLastWriteTime;
  return true;
}

// The system locale's short date and long time.
std::string DateText(const std::string& path) {
  // Any failure in the chain (attributes, UTC to local, FILETIME to SYSTEMTIME) gives the
  // unknown-date text instead.
  FILETIME utc, local;
  SYSTEMTIME st;
  if (!FileWriteTime(path, utc) || !FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st))
    return EngineText(kTextUnknownDate);
  // If a format call fails, its zeroed buffer leaves that half of the text empty.
  char date[128] = {}, time[128] = {};
  GetDateFormatA(LOCALE_SYSTEM_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, sizeof date);
  GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, 0, &st, nullptr, time, sizeof time);
  return std::string(date) + " " + time;
}

}  // namespace

// With indent 10, "Error\r\rTry" becomes ten blanks followed by "< Error Try >".
void TraceItem(const std::string& text, int indent) {
  // one trace line per item: the line breaks of a message (they separate its parts in the
  // dialog) become one blank each run, which survives a reader that drops every CR
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line += text[i];
    } else if (line.empty() || line.back() != ' ') {
      line += ' ';
    }
  }
  WriteTrace(std::string(size_t(indent), ' ') + "< " + line + " >");
}

// FormatMessageA allocates the buffer itself. When it finds no text, "System error " plus the
// decimal code is used instead.
std::string SystemErrorText(DWORD code) {
  char* buffer = nullptr;
  DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
  std::string text = n && buffer ? std::string(buffer, n) : "System error " + std::to_string(code);
  // The allocated buffer must be released with LocalFree. The loop below then trims the line break
  // the system text ends with.
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// "0", "1" and "3" select their roots. Anything else, including "2" and empty text, gives
// HKEY_LOCAL_MACHINE, which matches the codes written by WriteRegistryString.
HKEY RootFromCode(const std::string& code) {
  if (code == "0") return HKEY_CLASSES_ROOT;
  if (code == "1") return HKEY_CURRENT_USER;
  if (code == "3") return HKEY_USERS;
  return HKEY_LOCAL_MACHINE;
}

const char* RootName(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return "HKEY_CLASSES_ROOT";
  if (root == HKEY_CURRENT_USER) return "HKEY_CURRENT_USER";
  if (root == HKEY_USERS) return "HKEY_USERS";
  return "HKEY_LOCAL_MACHINE";
}

// HandleText writes a handle as a signed 32-bit value, so 0x80000002 is logged as -2147483646.
// Here that value is parsed and cast back to 0x80000002 for the switch.
HKEY RootFromHandleText(const std::string& text) {
  auto v = ParseInt64(text);
  if (!v) return nullptr;
  switch (uint32_t(*v)) {
    case 0x80000000u:
      return HKEY_CLASSES_ROOT;
    case 0x80000001u:
      return HKEY_CURRENT_USER;
    case 0x80000002u:
      return HKEY_LOCAL_MACHINE;
    case 0x80000003u:
      return HKEY_USERS;
  }
  return nullptr;  // no other root is ever logged
}

// The handle is cut to 32 bits and printed as a signed number. RootFromHandleText reverses this.
std::string HandleText(HKEY root) { return std::to_string(int32_t(uint32_t(reinterpret_cast<uintptr_t>(root)))); }

TNativeThread::TNativeThread(std::string kind, int32_t line, std::string fields)
    : kind_(std::move(kind)), line_(line), fields_(std::move(fields)) {}

// False before Execute has stored the worker.
bool TNativeThread::Terminated() const { return worker_ && worker_->TerminateRequested(); }

void TNativeThread::Execute(const TWorkerThread& worker) {
  worker_ = &worker;
  NativeOutcome& result = NativeResult();
  // The flags are reset at the start of every run, so a reused thread object does not carry over
  // queued or byte mode.
  queuedMode_ = false;
  byteProgress_ = false;
  try {
    if (kind_ == "UNINSTALL" || kind_ == "ROLLBACK") {
      WriteTrace("      <NATIVE " + kind_ + ">");
      result.outcome = ProcessUndoLog(*this, kind_ == "UNINSTALL") ? 1 : 0;
      WriteTrace("      </NATIVE " + kind_ + ">");
      // A rollback reports success whatever the undo processor returned, since ProcessError never
      // lets one of its failed steps stop it.
      if (kind_ == "ROLLBACK") result.outcome = 1;
    } else if (kind_ == "DELAYEDINSTALL") {
      queuedMode_ = true;
      WriteTrace("      <NATIVE DELAYEDINSTALL>");
      // Each queued record sets its own bitness. The mode from before the loop is restored on both
      // exits, normal and by exception.
      const std::string savedMode = BitnessMode();
      progressMaximum = ChangeWeightTotal();
      bool all = true;
      try {
        for (const ChangeRecord& r : ChangeListQueue()) {
          SetBitnessMode(r.bitness);
          // The first failing record stops the queue. The closing trace tag is written only when
          // every record was applied.
          if (!ApplyRecord(r.kind, r.fields, false)) {
            all = false;
            break;
          }
        }
      } catch (...) {
        SetBitnessMode(savedMode);
        throw;
      }
      SetBitnessMode(savedMode);
      if (all) WriteTrace("      </NATIVE DELAYEDINSTALL>");
      result.outcome = all ? 1 : 0;
    } else {
      // A negative script total is clamped to zero before it becomes the unsigned maximum.
      progressMaximum = uint64_t(std::max<int64_t>(GlobalLists().nativeProgressTotal, 0));
      WriteTrace("      <NATIVE INSTALL>");
      if (!ApplyRecord(kind_, fields_, false)) result.outcome = 0;
      WriteTrace("      </NATIVE INSTALL>");
    }
  } catch (const std::exception& e) {
    result.outcome = -1;
    result.lastError = e.what();
  } catch (...) {
    result.outcome = -1;
    result.lastError = "Unknown error in the native installation";
  }
}

// nested_ is saved and restored on every exit, so a nested record built during a record's apply
// hands the caller back its own state. An unknown kind applies nothing and returns true.
bool TNativeThread::ApplyRecord(const std::string& kind, const std::string& fields, bool nested) {
  const bool savedNested = nested_;
  nested_ = nested;
  WriteTrace("        <" + kind + ">");
  const ChangeKind* k = FindChangeKind(kind);
  bool ok = true;
  if (k) {
    // the system view of the record's bitness for its length, also after a failure; a
    // nested record works inside its caller's view and must not end it
    std::optional<SystemViewScope> view;
    if (!nested) view.emplace(FsCaller::Worker);
    try {
      ok = k->apply(*this, FromCommaText(fields));
    } catch (...) {
      nested_ = savedNested;
      throw;
    }
  }
  // The closing tag is written only on success, so in a trace an unclosed tag marks the record
  // that failed.
  if (ok) WriteTrace("        </" + kind + ">");
  nested_ = savedNested;
  return ok;
}

bool TNativeThread::ReportApplyProgress(const std::string& text, uint64_t bytes) {
  if (nested_) bytes = 0;
  // The running total is read from the script variable on every call. Only a nonzero byte count
  // writes it back.
  uint64_t progress = ToUnsigned(GetVariable("NATIVE_PROGRESS"));
  if (bytes) {
    progress += bytes;
    AssignVariable("NATIVE_PROGRESS", std::to_string(progress), "Native Progress");
  }
  uint64_t maximum = progressMaximum;
  // A rollback runs the bar backwards: with a maximum of 1000 and progress 300, the position is
  // 700. Progress beyond the maximum shows as 0.
  uint64_t position = Rollback() ? (maximum > progress ? maximum - progress : 0) : progress;
  // Both values are masked to fit the signed parameters.
  PostThreadProgress(text, 1, int64_t(maximum & INT64_MAX), int64_t(position & INT64_MAX));
  // CopyStep relies on this false to stop a copy once termination is asked for.
  return !Terminated();
}

// Together with RestoreProgress, this lets a failed copy attempt take back the bytes it already
// counted before the retry counts them again.
void TNativeThread::BackupProgress() {
  AssignVariable("NATIVE_PROGRESS_BACKUP", GetVariable("NATIVE_PROGRESS"), "Native Progress");
}

void TNativeThread::RestoreProgress() {
  AssignVariable("NATIVE_PROGRESS", GetVariable("NATIVE_PROGRESS_BACKUP"), "Native Progress");
}

void TNativeThread::ProcessError(const std::string& message, DWORD code, bool& abort, bool& retry) {
  abort = retry = false;
  // Code 0 means no error: both outputs stay false and nothing is traced.
  if (code == 0) return;
  WriteTrace("        <NATIVE ERROR>");
  TraceItem(message, 10);
  WriteTrace("        </NATIVE ERROR>");
  const std::string policy = GetVariable("NATIVE_ERROR");
  bool asked = false;
  // Policies are checked in this order: ABORT, RETRY, IGNORE (neither flag set), then a silent
  // run, then the question.
  if (EqualsNoCase(policy, "ABORT")) {
    abort = true;
  } else if (EqualsNoCase(policy, "RETRY")) {
    retry = true;
  } else if (EqualsNoCase(policy, "IGNORE")) {
  } else if (Engine().Silent) {
    // nobody to ask: a failed change ends the installation, which is rolled back
    abort = true;
  } else {
    // Cancel is the default if the dialog gives no answer. Yes retries and No ignores. The "to
    // All" answers also set the policy for every later error.
    int answer = kAnswerCancel;
    const std::string caption = EngineText(kTextError), text = message + "\r\r" + EngineText(kTextTryAgain);
    // The dialog runs on the user-interface thread while this worker waits for the answer.
    Synchronize([&] { answer = AskYesNoAll(caption, text); });
    retry = answer == kAnswerYes || answer == kAnswerYesToAll;
    if (answer == kAnswerYesToAll) AssignVariable("NATIVE_ERROR", "RETRY", kErrorOrigin);
    if (answer == kAnswerNoToAll) AssignVariable("NATIVE_ERROR", "IGNORE", kErrorOrigin);
    abort = answer == kAnswerCancel;
    asked = true;
  }
  // a rollback undoes all it can: a failure of one of its steps never stops it
  if (Rollback()) abort = false;
  if (!abort) return;
  // Only the question can produce a user cancellation. Every other abort is noted as a fatal
  // error.
  AssignVariable("VESK_IsCancelled", "TRUE", kErrorOrigin);
  if (asked)
    NoteRunOutcome(kExitUserCancelled, "the user cancelled at an error: " + message);
  else
    NoteRunOutcome(kExitFatalError, "a change failed: " + message);
}

void TNativeThread::ProcessOverwrite(const std::string& source, const std::string& target, bool& abort, bool& proceed) {
  abort = false;
  proceed = true;
  // A missing target is simply written.
  if (!FileExists(target)) return;
  const std::string policy = GetVariable("NATIVE_OVERWRITE");
  const bool older = EqualsNoCase(GetVariable("NATIVE_OVERWRITE_OLDER"), "TRUE");
  if (EqualsNoCase(policy, "NEVER")) {
    proceed = false;
    return;
  }
  const bool always = EqualsNoCase(policy, "ALWAYS");
  // ALWAYS together with NATIVE_OVERWRITE_OLDER overwrites without comparing anything.
  if (always && older) return;
  const FileVersion sv = ReadFileVersion(source), tv = ReadFileVersion(target);
  bool newer = false;
  // A target with no version is compared by write time: the source counts as newer only if the
  // target is strictly older. A target that has a version, against a source without one, never
  // counts as older.
  if (!tv.Present()) {
    FILETIME s{}, t{};
    newer = FileWriteTime(source, s) && FileWriteTime(target, t) && CompareFileTime(&t, &s) < 0;
  } else if (sv.Present()) {
    for (int k = 0; k < 4; ++k)
      if (sv.part[k] != tv.part[k]) {
        newer = sv.part[k] > tv.part[k];
        break;
      }
  }
  if (always && newer) return;
  // A source that is not newer is skipped, unless NATIVE_OVERWRITE_OLDER is TRUE. In that case the
  // question is asked, since ALWAYS already returned above.
  if (!newer && !older) {
    proceed = false;
    return;
  }
  // a silent run has nobody to ask: it installs what it carries
  if (Engine().Silent) return;
  const std::string none = EngineText(kTextNoVersion);
  std::string message = target + "\r\r" + EngineText(kTextOldVersion) + (tv.Present() ? tv.Text() : none) + "\r" +
                        EngineText(kTextOldDate) + DateText(target) + "\r\r" + EngineText(kTextNewVersion) +
                        (sv.Present() ? sv.Text() : none) + "\r" + EngineText(kTextNewDate) + DateText(source) +
                        "\r\r" + EngineText(kTextOverwriteQuestion);
  int answer = kAnswerCancel;
  const std::string caption = EngineText(kTextOverwrite);
  Synchronize([&] { answer = AskYesNoAll(caption, message); });
  // No and No to All skip the file without aborting. Only Cancel aborts.
  proceed = answer == kAnswerYes || answer == kAnswerYesToAll;
  if (answer == kAnswerYesToAll) AssignVariable("NATIVE_OVERWRITE", "ALWAYS", "Native Overwrite Processor");
  if (answer == kAnswerNoToAll) AssignVariable("NATIVE_OVERWRITE", "NEVER", "Native Overwrite Processor");
  if (answer == kAnswerCancel) {
    abort = true;
    proceed = false;
    AssignVariable("VESK_IsCancelled", "TRUE", kErrorOrigin);
    NoteRunOutcome(kExitUserCancelled, "the user cancelled at the question whether to overwrite " + target);
  }
}

RetryResult TNativeThread::Retry(const std::function<DWORD()>& call, const std::string& object) {
  DWORD error = call();
  // `retries` counts the retries already made. Outside a silent run, the loop goes on for as long
  // as the answer is Yes.
  for (int retries = 0; error != 0; ++retries) {
    bool abort = false, retry = false;
    // The message is rebuilt for each failure, so it names the error of the latest call.
    const std::string message = SystemErrorText(error) + "\r\r" + object;
    ProcessError(message, error, abort, retry);
    if (abort) return RetryResult::Aborted;
    if (!retry) return RetryResult::Ignored;
    if (Engine().Silent) {
      // a silent run retries a few times, a second apart, then gives up as "ABORT" does: a
      // failure that lasts (a full disk) must not hold the run for ever
      if (retries == kSilentRetries) {
        // A rollback gives up on this step without aborting, in line with ProcessError.
        if (Rollback()) return RetryResult::Ignored;
        AssignVariable("VESK_IsCancelled", "TRUE", kErrorOrigin);
        NoteRunOutcome(kExitFatalError, "a change failed " + std::to_string(kSilentRetries + 1) + " times: " + message);
        return RetryResult::Aborted;
      }
      Sleep(1000);
    }
    error = call();
  }
  return RetryResult::Done;
}

bool TNativeThread::WriteRegistryString(HKEY root, const std::string& key, const std::string& name,
                                        const std::string& value, bool noUninstall) {
  // Field order: the no-uninstall flag, the root code, key, name, value, type. The root code is
  // filled in on the next line.
  TextList f = {noUninstall ? "TRUE" : "FALSE", "", key, name, value, "STRING"};
  f[1] = root == HKEY_CLASSES_ROOT ? "0" : root == HKEY_CURRENT_USER ? "1" : root == HKEY_USERS ? "3" : "2";
  // As a nested record it adds no progress bytes and runs inside the caller's system view.
  return ApplyRecord("Write Registry", ToCommaText(f, CommaRules::Records), true);
}

bool TNativeThread::WriteRegistryInteger(HKEY root, const std::string& key, const std::string& name, int64_t value,
                                         bool noUninstall) {
  TextList f = {noUninstall ? "TRUE" : "FALSE", "", key, name, std::to_string(value), "INTEGER"};
  f[1] = root == HKEY_CLASSES_ROOT ? "0" : root == HKEY_CURRENT_USER ? "1" : root == HKEY_USERS ? "3" : "2";
  return ApplyRecord("Write Registry", ToCommaText(f, CommaRules::Records), true);
}

bool TNativeThread::EnsureFolder(const std::string& folder) {
  // An empty or existing folder needs no record. The trailing backslash is dropped before the
  // folder is written into the record.
  if (folder.empty() || FolderExists(folder)) return true;
  return ApplyRecord("Create Folder", ToCommaText({ExcludeTrailingBackslash(folder)}, CommaRules::Records), true);
}

PlannedCopy TNativeThread::PrepareTarget(const std::string& target, unsigned attempt, bool exists) {
  PlannedCopy copy;
  copy.target = target;
  copy.written = TemporaryCopyName(target, attempt);
  // With `exists` false the target is taken to be absent without probing it.
  switch (exists ? ProbeTarget(target) : TargetState::kAbsent) {
    case TargetState::kAbsent:
    case TargetState::kFree:
      break;
    case TargetState::kInUseMovable:
      copy.place = PlannedCopy::Place::kAside;
      break;
    // A locked target keeps the kRename plan with its temporary name when no replacement file can
    // be reserved.
    case TargetState::kInUseLocked: {
      // nowhere to put a replacement: the rename over the target itself will report the error
      std::string replacement = NewReplacementFile();
      if (replacement.empty()) break;
      copy.written = std::move(replacement);
      copy.place = PlannedCopy::Place::kAtRestart;
      break;
    }
  }
  return copy;
}

RetryResult TNativeThread::CopyStep(const std::string& source, const PlannedCopy& copy, bool countBytes,
                                    const std::string& object, const CopyCheck& check) {
  bool cancelled = false;
  RetryResult r = Retry(
      [&]() -> DWORD {
        // A backup is taken before each attempt, so RestoreProgress below rewinds only the bytes
        // this attempt counted.
        BackupProgress();
        // Zero bytes: this posts the target as the shown text without growing progress.
        ReportApplyProgress(copy.target, 0);
        // a data file the record does not name is not one the setup was built with
        if (check.payload && !check.recorded && FileExists(source)) return ERROR_CRC;
        CopyProgress progress = [&](uint64_t bytes) {
          // With countBytes false the progress is still posted, and termination is still checked,
          // but the total does not grow.
          cancelled = !ReportApplyProgress("$IGNORE$", countBytes ? bytes : 0);
          return !cancelled;
        };
        DWORD e = CopyFileChunked(source, copy.written, progress, check.payload ? &check.crc : nullptr);
        if (e == 0) return 0;
        RestoreProgress();
        // termination asked for: no question, the record ends
        if (cancelled) return 0;
        return e;
      },
      object);
  // The partial file is deleted on abort, on ignore and on termination alike.
  if (cancelled || r != RetryResult::Done) DeleteFileA(copy.written.c_str());
  return cancelled ? RetryResult::Aborted : r;
}

RetryResult TNativeThread::CopyIntoPlace(const std::string& source, const PlannedCopy& copy, bool countBytes,
                                         const std::string& object, const CopyCheck& check) {
  RetryResult r = CopyStep(source, copy, countBytes, object, check);
  // A copy that did not complete is never flushed or placed.
  if (r != RetryResult::Done) return r;
  FlushVolumesOf({copy.written});
  return PlaceCopy(copy, object);
}

RetryResult TNativeThread::PlaceCopy(const PlannedCopy& copy, const std::string& object) {
  RetryResult r = Retry(
      [&]() -> DWORD {
        if (copy.place == PlannedCopy::Place::kAtRestart) {
          // When GetLastError gives 0, ERROR_ACCESS_DENIED is used instead, since a 0 would count
          // as success in Retry.
          if (!ReplaceAtRestart(copy.written, copy.target))
            return GetLastError() ? GetLastError() : ERROR_ACCESS_DENIED;
          // The flag is raised only after the replacement at restart was registered.
          NativeResult().restartRequired = true;
          return 0;
        }
        // the file in use goes aside only now that its replacement is complete, and comes
        // back when the replacement cannot take its place after all
        std::string aside;
        // The target is moved aside only if it still exists at this attempt.
        if (copy.place == PlannedCopy::Place::kAside && FileExists(copy.target)) aside = MoveAside(copy.target);
        DWORD e = RenameOverTarget(copy.written, copy.target);
        if (e != 0 && !aside.empty()) MoveFileA(aside.c_str(), copy.target.c_str());
        return e;
      },
      object);
  // A written file that did not reach its place is removed, whether the step was ignored or
  // aborted.
  if (r != RetryResult::Done) DeleteFileA(copy.written.c_str());
  return r;
}

}  // namespace vornik
