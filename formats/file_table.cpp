#include "formats/file_table.h"

#include <utility>

namespace vornik {

void AppendFileTableGroup(TextList& table, const std::string& header, const std::vector<FileTablePair>& pairs) {
  table.push_back(header);
  table.emplace_back(kNewHeader);
  for (const auto& p : pairs) {
    table.push_back(p.source);
    table.push_back(p.second);
  }
}

namespace {

// The lines of a header's pairs, [first, end); an empty range when the table has no group for it.
// A walk over the pairs, not the list's hashed look-up: its index would hold a node for every
// line of the table, and the table grows with the setup's files.
std::pair<size_t, size_t> GroupLines(const TextList& l, std::string_view header) {
  size_t at = 0;
  while (at + 1 < l.size() && !(l[at + 1] == kNewHeader && EqualsNoCase(l[at], header))) at += 2;
  if (at + 1 >= l.size()) return {0, 0};
  size_t end = at + 2;
  while (end + 1 < l.size() && l[end + 1] != kNewHeader) end += 2;
  return {at + 2, end};
}

}  // namespace

std::vector<FileTablePairView> FileTableGroupView(const HashedList& table, std::string_view header) {
  const TextList& l = table.Lines();
  const auto [first, end] = GroupLines(l, header);
  std::vector<FileTablePairView> pairs;
  pairs.reserve((end - first) / 2);
  for (size_t i = first; i < end; i += 2) pairs.push_back({l[i], l[i + 1]});
  return pairs;
}

std::vector<FileTablePair> FileTableGroup(const HashedList& table, std::string_view header) {
  std::vector<FileTablePair> pairs;
  for (const FileTablePairView& p : FileTableGroupView(table, header)) pairs.push_back({p.source, p.second});
  return pairs;
}

std::string CommandHeaderOf(const HashedList& headers, int32_t statementIndex) {
  const TextList& l = headers.Lines();
  const std::string index = std::to_string(statementIndex);
  for (size_t k = 1; k < l.size(); k += 2)
    if (l[k] == index) return l[k - 1];
  return std::string();
}

}  // namespace vornik
