// Reading and writing the four undo-log files' texts. The engine reaches the format only
// through the names below; the private reader here stands in until the format's own unit
// in formats/ is in the tree, and switching is done in this header alone.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "formats/text.h"

namespace vornik {

namespace undo_text {

struct UndoLogEntry {
  std::string operation, data, weight, bitness;
};

// The entries of the four files' texts (elements, data, weight, bitness). Files out of step
// (one a line shorter after a crash between appends) give the entries complete in all four;
// `incomplete` receives how many lines were left over.
std::vector<UndoLogEntry> ParseUndoLogFiles(const std::array<std::string, 4>& texts, size_t* incomplete = nullptr);
// The four texts of the entries, CR LF lines; false when an entry holds a line break.
bool FormatUndoLogLines(const std::vector<UndoLogEntry>& entries, std::array<std::string, 4>& texts);
// The data items of an entry, a one-item comma text that holds a comma text unwrapped for
// the operations that arrive wrapped.
TextList UndoEntryItems(const UndoLogEntry& entry);

}  // namespace undo_text

using UndoLogEntry = undo_text::UndoLogEntry;
using undo_text::FormatUndoLogLines;
using undo_text::ParseUndoLogFiles;
using undo_text::UndoEntryItems;

}  // namespace vornik
