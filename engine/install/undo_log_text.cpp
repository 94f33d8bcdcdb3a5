/*
 * Splits the four undo-log texts into entries line by line, keeping only entries complete in all
 * four, and formats entries back into CR LF lines. It also unwraps the comma-text data of the five
 * operations whose data arrives wrapped.
 */
#include "engine/install/undo_log_text.h"

#include <algorithm>

#include "formats/comma_text.h"

namespace vornik::undo_text {

namespace {

// Lines ended by CR LF (a lone LF too); a last line without its end is a line cut short by a
// crash and is not counted.
TextList CompleteLines(const std::string& text) {
  TextList lines;
  size_t start = 0;
  for (size_t p = 0; p < text.size(); ++p) {
    if (text[p] != '\n') continue;
    // A line ends at each LF, and a CR right before it is dropped. The `p > start` check keeps the
    // CR of an earlier line from being taken, as in "a\r\n\n", whose second line is empty. Text
    // after the last LF never becomes a line, so "A\r\nB" gives only "A".
    size_t end = (p > start && text[p - 1] == '\r') ? p - 1 : p;
    lines.emplace_back(text, start, end - start);
    start = p + 1;
  }
  return lines;
}

bool Wrapped(const std::string& operation) {
  for (const char* name :
       {"Delete Registry", "Remove INI Entry", "Delete Environment", "Remove ODBC DSN", "Delete ODBC Driver"})
    if (operation == name) return true;
  return false;
}

}  // namespace

std::vector<UndoLogEntry> ParseUndoLogFiles(const std::array<std::string, 4>& texts, size_t* incomplete) {
  std::array<TextList, 4> lines;
  // `fewest` starts at SIZE_MAX and is replaced in the first pass. Four files of 2, 2, 2 and 1
  // lines give 1 entry and `incomplete` = 2 − 1 = 1.
  size_t most = 0, fewest = SIZE_MAX;
  for (size_t k = 0; k < 4; ++k) {
    lines[k] = CompleteLines(texts[k]);
    most = std::max(most, lines[k].size());
    fewest = std::min(fewest, lines[k].size());
  }
  std::vector<UndoLogEntry> entries(fewest);
  for (size_t i = 0; i < fewest; ++i)
    entries[i] = {std::move(lines[0][i]), std::move(lines[1][i]), std::move(lines[2][i]), std::move(lines[3][i])};
  if (incomplete) *incomplete = most - fewest;
  return entries;
}

bool FormatUndoLogLines(const std::vector<UndoLogEntry>& entries, std::array<std::string, 4>& texts) {
  // The texts are cleared first. On a false return they hold whatever was written before the entry
  // with the break.
  for (auto& t : texts) t.clear();
  for (const auto& e : entries) {
    const std::string* parts[4] = {&e.operation, &e.data, &e.weight, &e.bitness};
    for (size_t k = 0; k < 4; ++k) {
      if (parts[k]->find_first_of("\r\n") != std::string::npos) return false;
      texts[k] += *parts[k];
      texts[k] += "\r\n";
    }
  }
  return true;
}

TextList UndoEntryItems(const UndoLogEntry& entry) {
  TextList items = FromCommaText(entry.data);
  if (!Wrapped(entry.operation)) return items;
  // a bounded number of rounds: every round strips one level of quoting
  for (int round = 0; round < 16 && items.size() == 1; ++round) {
    TextList inner = FromCommaText(items[0]);
    if (inner.empty() || (inner.size() == 1 && inner[0] == items[0])) break;
    items = std::move(inner);
  }
  return items;
}

}  // namespace vornik::undo_text
