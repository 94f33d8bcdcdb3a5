// The undo log: entries that describe the inverse of every change the native installation
// makes collect in memory and are appended to four parallel text files at a base path B:
// B.native.elements.log (operation), B.native.data.log (comma text), B.native.weight.log
// (progress weight) and B.native.bitness.log (bitness mode). Line i of each file is entry i.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "formats/text.h"
#include "formats/undo_log_files.h"

namespace vornik {

// Pending entries: four lists of equal length.
struct UndoEntries {
  TextList operations, data, weights, bitness;
  bool Empty() const { return operations.empty(); }
  size_t Size() const { return operations.size(); }
  void Append(const std::string& operation, const std::string& itemData, const std::string& weight,
              const std::string& bitnessMode);
  void Clear();
};

// The entries written since the last flush (the native installation thread appends them).
UndoEntries& PendingUndoEntries();

// True when all four files exist at `base`. With `create` and none of them present, creates
// the four empty (in an existing folder) and returns whether that worked; a failure leaves
// none of them behind.
bool UndoLogFilesPresent(const std::string& base, bool create);

// Appends the pending entries to the four files at `base` (each opened for appending, or
// created) and empties the pending lists. Files that a crash or a hand edit left out of step,
// with a torn last line or a byte-order mark are first written anew from their sound entries,
// so that the appended lines pair up; the bitness file is always written last. The base's folder is created when it is
// missing, but only when there are entries to write; that folder is returned ("" when none was made). When a file
// cannot be written, the files are cut back to their former length and the entries stay pending, so the four files
// never fall out of step.
std::string FlushUndoLog(const std::string& base);

// The base path of the log: NATIVE_LOGGING when it is not empty, not "FALSE", its folder
// exists and all four files exist there; otherwise the data-file cache folder followed by
// the product code.
std::string UndoLogBase();

// Appends one pending entry for a change about to be made (nothing when NATIVE_LOGGING is
// "FALSE"): the request name ("Create File", "Write Registry", ...) becomes its inverse
// operation. Before it returns, the entry is on disk in the journal beside the log base, so
// that a run that ends without a flush (killed, power lost) leaves no change unlogged.
void AppendUndoEntry(const std::string& request, const std::string& data);
// The same for several changes of one request, with one write to the journal (and one
// wait for the disk) before the first of them is made. `temporaries` are files about to be
// written under a temporary name (copies on their way to their targets): they go into the
// same write, ahead of the entries, so that the next run removes those a killed run left.
void AppendUndoEntries(const std::string& request, const TextList& data, const TextList& temporaries = {});
// The temporary files journaled so far are gone or in their place: a line of the journal
// says so, and the next run does not look for them.
void SettleTemporaryFiles();
// Deletes this run's temporary files that are not settled (a rollback, before it undoes).
void RemoveTemporaryFiles();
// Removes the last pending entry (a logged change that failed and was ignored).
void DropLastUndoEntry();
// Removes pending entry `index` (of several appended at once, a change that was not made);
// the journal gets a line that cancels it.
void DropUndoEntryAt(size_t index);
// The journal of a base: the entries appended since the last flush, one comma-text line
// each (operation, data, weight, bitness).
std::string UndoJournalPath(const std::string& base);
// Folds a journal that a run left behind (it ended without flushing) into the four files
// at `base`, and deletes the temporary files it names that were not settled (a copy cut
// short). The start of every run does it for the default base.
void RecoverUndoJournal(const std::string& base);
// The entries appended by this run (flushed or not, dropped ones not counted), and the log
// folder this run had to create ("" when it existed).
size_t RunUndoEntryCount();
void ForgetRunUndoEntries();  // after a rollback took them out of the log
// The base this run writes its journal and backups at: UndoLogBase() when first asked,
// its folder created when missing.
std::string RunLogBase();
const std::string& RunCreatedLogFolder();
// Undoes what this run did to the log's place when the log it leaves is empty: the four
// files go when they were not there before the run, the journal goes, and so do the
// folders the run created for them (while empty).
void RemoveRunLogTraces(const std::string& base);
void ResetRunUndoState();  // the start of a run

// The entries of the four files' texts in blocks of `blockLines` lines, each block read by
// ParseUndoLogFiles: the same entries as reading the texts whole, without holding them all
// at once. `fn` gets the block's entries; blocks come in order, or last first with `reverse`.
// Texts that begin with a byte-order mark are read whole, as one block.
void ForEachUndoLogBlock(const std::array<std::string, 4>& texts, size_t blockLines, bool reverse,
                         const std::function<void(std::vector<UndoLogEntry>&)>& fn);

// The same for the four files at `base` (a missing one reads as empty), read from disk a
// block at a time, so that not even their texts are held whole.
void ForEachUndoLogFileBlock(const std::string& base, size_t blockLines, bool reverse,
                             const std::function<void(std::vector<UndoLogEntry>&)>& fn);

// The four files at UndoLogBase() read into memory and written back (creating the folder).
void LoadUndoLog();
void SaveUndoLog();
// The log at UndoLogBase() belongs to this revision of the product.
bool UndoLogBelongsToProduct();

}  // namespace vornik
