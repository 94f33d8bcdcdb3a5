#include "engine/install/undo_processor.h"

#include <windows.h>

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

// An uninstall reads the log in blocks of this many lines, so that only the texts of the four
// files are held whole, not every entry besides.
constexpr size_t kBlockLines = 512;

std::array<std::string, 4> ReadLogTexts(const std::string& base) {
  std::array<std::string, 4> texts;
  for (size_t k = 0; k < 4; ++k) ReadFileBytes(base + kUndoLogSuffixes[k], texts[k]);
  return texts;
}

uint64_t WeightOf(const UndoLogEntry& e) {
  auto w = ParseInt32(e.weight);
  return (w && *w > 0) ? uint64_t(*w) : 0;
}

void DeleteLogFiles(const std::string& base) {
  for (const char* s : kUndoLogSuffixes) DeleteFileA((base + s).c_str());
}

// The log without the run's entries; what the run left of the log's place when nothing
// else remains goes too.
void TakeOutRunEntries(const std::string& base, std::vector<UndoLogEntry> entries, size_t first) {
  entries.resize(first);
  ForgetRunUndoEntries();
  std::array<std::string, 4> texts;
  if (FormatUndoLogLines(entries, texts) && UndoLogFilesPresent(base, false))
    for (size_t k = 0; k < 4; ++k) WriteFileBytes(base + kUndoLogSuffixes[k], texts[k]);
  if (entries.empty()) RemoveRunLogTraces(base);
}

}  // namespace

bool ProcessUndoLog(TNativeThread& t, bool uninstall) {
  const std::string base = UndoLogBase();
  RecoverUndoJournal(base);  // what a run that was ended left, before this run's entries
  const std::string created = FlushUndoLog(base);
  std::array<std::string, 4> texts = ReadLogTexts(base);
  // a rollback takes the run's entries out of the log afterwards and reads it whole; an
  // uninstall walks it block by block from its end
  std::vector<UndoLogEntry> entries;
  size_t first = 0;
  uint64_t total = 0;
  if (!uninstall) {
    entries = ParseUndoLogFiles(texts);
    texts = {};
    size_t own = RunUndoEntryCount();
    first = entries.size() > own ? entries.size() - own : 0;
    for (size_t i = first; i < entries.size(); ++i) total += WeightOf(entries[i]);
  } else {
    ForEachUndoLogBlock(texts, kBlockLines, false, [&](std::vector<UndoLogEntry>& block) {
      for (const UndoLogEntry& e : block) total += WeightOf(e);
    });
  }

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
  if (!uninstall) {
    for (size_t i = entries.size(); ok && i-- > first;) undo(entries[i]);
  } else {
    ForEachUndoLogBlock(texts, kBlockLines, true, [&](std::vector<UndoLogEntry>& block) {
      for (size_t i = block.size(); ok && i-- > 0;) undo(block[i]);
    });
  }
  AssignVariable("NATIVE_PROGRESS", savedProgress, "Native Undo");
  SetBitnessMode(savedMode);
  t.progressMaximum = savedMaximum;

  if (!uninstall) {
    RestoreRunBackups();
    if (ok) TakeOutRunEntries(base, std::move(entries), first);
  } else if (!created.empty()) {
    DeleteLogFiles(base);
    RemoveDirectoryA(created.c_str());
  }
  return ok;
}

}  // namespace vornik
