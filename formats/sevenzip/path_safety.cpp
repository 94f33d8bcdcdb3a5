/*
 * Splits an archive entry name into its folder and file names and refuses names that could reach
 * outside the extraction folder. The anonymous helpers judge one part at a time, and
 * SplitEntryPath walks the whole name. Every refusal clears the output, so a caller never sees a
 * partial split.
 */
#include "formats/sevenzip/path_safety.h"

namespace vornik::sevenzip {

namespace {

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an extension: Windows opens the
// device whatever the folder.
bool IsDeviceName(std::u16string_view part) {
  // The device test looks only at the text before the first dot, with trailing spaces dropped, so
  // "com9 .txt" is checked as COM9.
  size_t end = part.find(u'.');
  std::u16string_view base = part.substr(0, end);
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  std::u16string b;
  for (char16_t c : base) b.push_back(Upper(c));
  if (b == u"CON" || b == u"PRN" || b == u"AUX" || b == u"NUL" || b == u"CONIN$" || b == u"CONOUT$") return true;
  // COM and LPT count only with one digit from 1 to 9, so "COM10" and "COM0" pass.
  return b.size() == 4 && (b.compare(0, 3, u"COM") == 0 || b.compare(0, 3, u"LPT") == 0) && b[3] >= u'1' &&
         b[3] <= u'9';
}

}  // namespace

bool SplitEntryPath(std::u16string_view name, std::vector<std::u16string>* parts, std::string* reason) {
  parts->clear();
  auto refuse = [&](const char* why) {
    *reason = why;
    parts->clear();
    return false;
  };
  if (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) return refuse("absolute path");
  if (name.find(u':') != std::u16string_view::npos) return refuse("drive letter or alternate data stream");
  size_t start = 0;
  // A name made only of separators and "." parts, or an empty name, leaves no parts and is refused
  // below.
  while (start <= name.size()) {
    size_t end = name.find_first_of(u"/\\", start);
    if (end == std::u16string_view::npos) end = name.size();
    std::u16string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == u".") continue;
    // Windows drops trailing dots and spaces: "..", "... " and the like all climb out
    if (part.find_first_not_of(u". ") == std::u16string_view::npos) return refuse("parent folder reference");
    if (IsDeviceName(part)) return refuse("device name");
    parts->emplace_back(part);
  }
  if (parts->empty()) return refuse("empty path");
  return true;
}

}  // namespace vornik::sevenzip
