#include "engine/install/undo_processor.h"

#include <windows.h>

#include <algorithm>
#include <array>

#include "engine/common/bitness.h"
#include "engine/common/file_ops.h"
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/install/run_backups.h"
#include "engine/install/undo_log.h"
#include "engine/script/trace.h"
#include "engine/script/variables.h"
#include "formats/comma_text.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// The log is read from its files in blocks of this many lines, so that neither its entries
// nor the texts of the four files are held whole.
constexpr size_t kBlockLines = 512;

uint64_t WeightOf(const UndoLogEntry& e) {
  auto w = ParseInt32(e.weight);
  return (w && *w > 0) ? uint64_t(*w) : 0;
}

void DeleteLogFiles(const std::string& base) {
  for (const char* s : kUndoLogSuffixes) DeleteFileA((base + s).c_str());
}

// The log without the run's entries: its first `keep` entries written anew; what the run left
// of the log's place when nothing else remains goes too.
void TakeOutRunEntries(const std::string& base, size_t keep) {
  ForgetRunUndoEntries();
  std::array<std::string, 4> texts;
  size_t at = 0;
  bool sound = true;
  ForEachUndoLogFileBlock(base, kBlockLines, false, [&](std::vector<UndoLogEntry>& block) {
    if (at >= keep || !sound) return;
    block.resize(std::min(block.size(), keep - at));
    std::array<std::string, 4> lines;
    // only the log's first entry begins a file (it must not read as a byte-order mark)
    sound = FormatUndoLogLines(at == 0 ? block : std::vector<UndoLogEntry>(), lines);
    for (const UndoLogEntry& e : block) {
      const std::string* fields[4] = {&e.operation, &e.data, &e.weight, &e.bitness};
      for (size_t k = 0; k < 4; ++k) texts[k].append(*fields[k]).append("\r\n");
    }
    at += block.size();
  });
  if (sound && UndoLogFilesPresent(base, false))
    for (size_t k = 0; k < 4; ++k) WriteFileBytes(base + kUndoLogSuffixes[k], texts[k]);
  if (keep == 0) RemoveRunLogTraces(base);
}

}  // namespace

bool ProcessUndoLog(TNativeThread& t, bool uninstall) {
  const std::string base = UndoLogBase();
  RecoverUndoJournal(base);  // what a run that was ended left, before this run's entries
  RemoveTemporaryFiles();    // copies of this run that never reached their place
  const std::string created = FlushUndoLog(base);
  // a rollback undoes the run's own entries, the last of the log, and takes them out
  // afterwards; an uninstall undoes the whole log. Both walk it from its end, a block at a time.
  const size_t own = RunUndoEntryCount();
  uint64_t total = 0;
  size_t seen = 0;
  ForEachUndoLogFileBlock(base, kBlockLines, true, [&](std::vector<UndoLogEntry>& block) {
    for (size_t i = block.size(); i-- > 0 && (uninstall || seen < own); ++seen) total += WeightOf(block[i]);
  });
  const std::string savedProgress = GetVariable("NATIVE_PROGRESS"), savedMode = BitnessMode();
  const uint64_t savedMaximum = t.progressMaximum;
  AssignVariable("NATIVE_PROGRESS", "0", "Native Undo");
  t.progressMaximum = total;
  bool ok = true;
  auto undo = [&](const UndoLogEntry& e) {
    WriteTrace("        <" + e.operation + ">");
    SetBitnessMode("Win32");
    SetBitnessMode(e.bitness);
    SystemViewScope view(FsCaller::Worker);
    TextList items = UndoEntryItems(e);
    TraceItem(ToCommaText(items, CommaRules::Records));
    if (const InverseOperation* op = FindInverseOperation(e.operation))
      ok = op->undo(t, items, WeightOf(e));
    else
      ok = t.ReportApplyProgress(e.operation, WeightOf(e)) || t.Rollback();  // not this engine's: passed over
    if (ok) WriteTrace("        </" + e.operation + ">");
  };
  size_t count = 0;  // the log's entries, met from its end
  ForEachUndoLogFileBlock(base, kBlockLines, true, [&](std::vector<UndoLogEntry>& block) {
    for (size_t i = block.size(); i-- > 0; ++count)
      if (ok && (uninstall || count < own)) undo(block[i]);
  });
  AssignVariable("NATIVE_PROGRESS", savedProgress, "Native Undo");
  SetBitnessMode(savedMode);
  t.progressMaximum = savedMaximum;

  if (!uninstall) {
    RestoreRunBackups();
    if (ok) TakeOutRunEntries(base, count > own ? count - own : 0);
  } else if (!created.empty()) {
    DeleteLogFiles(base);
    RemoveDirectoryA(created.c_str());
  }
  return ok;
}

}  // namespace vornik
