#include "formats/file_table.h"

namespace vornik {

void AppendFileTableGroup(TextList& table, const std::string& header, const std::vector<FileTablePair>& pairs) {
  table.push_back(header);
  table.emplace_back(kNewHeader);
  for (const auto& p : pairs) {
    table.push_back(p.source);
    table.push_back(p.second);
  }
}

std::vector<FileTablePair> FileTableGroup(const HashedList& table, std::string_view header) {
  const TextList& l = table.Lines();
  // the hashed look-up finds the first equal line; a group opens only at a pair's start
  long first = table.IndexOf(header);
  if (first < 0) return {};
  size_t at = size_t(first);
  while (at < l.size() && !(at % 2 == 0 && at + 1 < l.size() && EqualsNoCase(l[at], header) && l[at + 1] == kNewHeader))
    ++at;
  std::vector<FileTablePair> pairs;
  for (size_t i = at + 2; i + 1 < l.size() && l[i + 1] != kNewHeader; i += 2) pairs.push_back({l[i], l[i + 1]});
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
