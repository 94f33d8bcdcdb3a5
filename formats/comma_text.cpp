/*
 * Writes and reads comma text by hand, one character at a time. The two rule sets share every step
 * except the single-empty-item case at the top of ToCommaText.
 */
#include "formats/comma_text.h"

namespace vornik {

namespace {

bool NeedsQuotes(std::string_view item) {
  for (char c : item) {
    unsigned char u = static_cast<unsigned char>(c);
    // The test u <= 32 includes NUL, so an item holding a NUL is always quoted, and its NUL then
    // survives reading.
    if (u <= 32 || c == '"' || c == ',') return true;
  }
  return false;
}

bool IsSkippable(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

}  // namespace

std::string ToCommaText(const TextList& items, CommaRules rules) {
  if (rules == CommaRules::Records && items.size() == 1 && items[0].empty()) return "\"\"";
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    const std::string& item = items[i];
    if (!NeedsQuotes(item)) {
      out += item;
      continue;
    }
    out.push_back('"');
    for (char c : item) {
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    out.push_back('"');
  }
  return out;
}

TextList FromCommaText(std::string_view text) {
  // a NUL outside quotes ends the text
  TextList items;
  size_t n = text.size();
  size_t p = 0;
  // Past the end, at() answers NUL, so the end of the text and a NUL outside quotes stop every
  // scan alike.
  auto at = [&](size_t i) -> char { return i < n ? text[i] : '\0'; };
  while (IsSkippable(at(p))) ++p;
  while (at(p) != '\0') {
    std::string item;
    if (at(p) == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item.push_back(text[p++]);
      }
    } else {
      size_t b = p;
      while (static_cast<unsigned char>(at(p)) > 32 && at(p) != ',') ++p;
      item.assign(text.substr(b, p - b));
    }
    items.push_back(std::move(item));
    while (IsSkippable(at(p))) ++p;
    if (at(p) == ',') {
      // An empty item is added only when the comma is the last character or sits before a NUL. So
      // "a," reads as a and an empty item, but "a, " reads as a alone.
      if (p + 1 >= n || text[p + 1] == '\0') items.emplace_back();
      do {
        ++p;
      } while (IsSkippable(at(p)));
    }
  }
  return items;
}

}  // namespace vornik
