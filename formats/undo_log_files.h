// The undo log's four files: line i of each belongs to entry i.
//   B.native.elements.log  operation (the inverse operation's name)
//   B.native.data.log      data (comma text of the operation's items, Records rules)
//   B.native.weight.log    weight (progress weight, decimal)
//   B.native.bitness.log   bitness ("Win32", "x64" or "ia64")
// They are ANSI texts, every line ended by CR LF. Reading is lenient where a hand edit or a
// crash leaves its marks, and strict where a damaged line could name something the log never
// named:
//  - CR LF, a lone LF and a lone CR end a line; a last line without its ending counts.
//  - A file that begins with a byte-order mark was saved by an editor: UTF-8 and UTF-16 (either
//    byte order) are converted to ANSI; a line with a character that has no ANSI form, or with
//    an invalid sequence, is damaged. A UTF-16 file of an odd length has a damaged last line.
//  - Files out of step (a crash between appends): entries past the shortest file are dropped.
//  - An entry with a damaged line, a NUL in any line, or a bitness that is none of the three
//    names (compared without regard to case, blanks around it ignored; a torn "x6" must not
//    turn into another registry view) is skipped as a whole.
//  - A weight that is not a whole number from 0 to 2147483647 (decimal, or hexadecimal after
//    "$" or "0x", as the platform converts numbers) reads as "0": the entry is still undone and
//    moves the progress by nothing. Weights and bitness names read back in their canonical form.
//  - Operation and data lines are returned as they stand; an unknown operation is the
//    processor's to skip.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/text.h"

namespace vornik {

struct UndoLogEntry {
  std::string operation, data, weight, bitness;
};

// The four file suffixes, in the order of ParseUndoLogFiles' texts.
extern const std::array<const char*, 4> kUndoLogSuffixes;

// The four files' texts (elements, data, weight, bitness, in that order) -> entries.
// *incomplete (when given) gets the number of lines dropped: lines past the shortest file,
// plus four for every skipped entry.
std::vector<UndoLogEntry> ParseUndoLogFiles(const std::array<std::string, 4>& texts, size_t* incomplete = nullptr);

// The bitness name a line of the bitness file stands for, in its canonical spelling ("Win32",
// "x64", "ia64"; letter case and surrounding blanks ignored), or the empty text when it names
// none: the reader skips such an entry.
std::string CanonicalUndoLogBitness(std::string_view text);

// Entries -> the lines to append to each of the four files (each line ended by CR LF); texts
// are replaced. Returns false, writing nothing, when a text would break the format: a CR, LF or
// NUL inside a field, or a first entry whose lines would begin a new file with the bytes of a
// byte-order mark.
bool FormatUndoLogLines(const std::vector<UndoLogEntry>& entries, std::array<std::string, 4>& texts);

// Makes the four files' texts safe to append to: a crash between appends (files out of step,
// a torn last line), a byte-order mark or a damaged entry would otherwise pair the appended
// lines with the wrong entries. Texts in step, unmarked, without damage and ending with a line
// break stay as they are (false); otherwise they are replaced by the entries ParseUndoLogFiles
// returns, written anew (true).
bool RepairUndoLogFiles(std::array<std::string, 4>& texts);

// The data line's items. For "Delete Registry", "Remove INI Entry", "Delete Environment",
// "Remove ODBC DSN" and "Delete ODBC Driver" a data line that yields exactly one item that is
// itself a comma text (reading it gives one or more items, and not that same item back) is
// unwrapped, repeatedly: the engine stores their comma-text data wrapped as one item.
TextList UndoEntryItems(const UndoLogEntry& entry);

}  // namespace vornik
