// libFuzzer target: the undo-log reader on any four files. The input is the four texts
// separated by "@@@@"; what the reader returns must be writable and read back unchanged, and
// repaired files must take appended lines.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/undo_log_files.h"

namespace {

bool Canonical(const vornik::UndoLogEntry& e) {
  for (const std::string* f : {&e.operation, &e.data, &e.weight, &e.bitness})
    if (f->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return false;
  if (e.bitness != "Win32" && e.bitness != "x64" && e.bitness != "ia64") return false;
  if (e.weight.empty() || e.weight.size() > 10 || e.weight.find_first_not_of("0123456789") != std::string::npos)
    return false;
  return e.weight == "0" || e.weight[0] != '0';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::array<std::string, 4> texts;
  for (size_t k = 0; k < 4; ++k) {
    size_t cut = k == 3 ? std::string_view::npos : input.find("@@@@");
    texts[k] = std::string(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 4);
  }
  size_t incomplete = 0;
  std::vector<UndoLogEntry> entries = ParseUndoLogFiles(texts, &incomplete);
  for (const auto& e : entries) {
    if (!Canonical(e)) __builtin_trap();
    UndoEntryItems(e);
    UndoEntryItems({"Delete Registry", e.data, e.weight, e.bitness});
  }
  std::array<std::string, 4> written;
  if (FormatUndoLogLines(entries, written)) {
    size_t again = 1;
    std::vector<UndoLogEntry> back = ParseUndoLogFiles(written, &again);
    if (again != 0 || back.size() != entries.size()) __builtin_trap();
    for (size_t i = 0; i < back.size(); ++i)
      if (back[i].operation != entries[i].operation || back[i].data != entries[i].data ||
          back[i].weight != entries[i].weight || back[i].bitness != entries[i].bitness)
        __builtin_trap();
  } else {
    // only a first entry that would begin a file with a byte-order mark is refused
    const UndoLogEntry& f = entries.at(0);
    bool mark = false;
    for (const std::string* t : {&f.operation, &f.data})
      for (std::string_view bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) mark = mark || t->rfind(bom, 0) == 0;
    if (!mark) __builtin_trap();
  }
  // repaired files take appended lines without pairing them with the wrong entries
  std::array<std::string, 4> repaired = texts;
  RepairUndoLogFiles(repaired);
  std::array<std::string, 4> more;
  if (!FormatUndoLogLines({{"Delete File", "C:\\x", "1", "x64"}}, more)) __builtin_trap();
  for (size_t k = 0; k < 4; ++k) repaired[k] += more[k];
  size_t left = 1;
  std::vector<UndoLogEntry> after = ParseUndoLogFiles(repaired, &left);
  if (left != 0 || after.size() > entries.size() + 1 || after.empty() || after.back().data != "C:\\x") __builtin_trap();
  size_t skipped = entries.size() + 1 - after.size();  // first entries that would read as a byte-order mark
  for (size_t i = 0; i + 1 < after.size(); ++i)
    if (after[i].operation != entries[i + skipped].operation || after[i].data != entries[i + skipped].data)
      __builtin_trap();
  return 0;
}
