// For tests that build the documentation's complete example: its files, read from the text
// of docs/script-format.md (each "File `NAME`:" line and the code block after it).
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vornik::test {

// The example's files as (name, contents); empty when the section is missing.
inline std::vector<std::pair<std::string, std::string>> DocumentedExampleFiles(const std::string& scriptFormatDoc) {
  std::vector<std::pair<std::string, std::string>> files;
  const size_t at = scriptFormatDoc.find("\n## A complete example");
  if (at == std::string::npos) return files;
  std::istringstream lines(scriptFormatDoc.substr(at));
  std::string line, name;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line == "```") {
      if (inBlock) name.clear();
      inBlock = !inBlock && !name.empty();
      if (inBlock) files.push_back({name, ""});
    } else if (inBlock) {
      files.back().second += line + "\n";
    } else if (line.size() > 8 && line.compare(0, 6, "File `") == 0 && line.compare(line.size() - 2, 2, "`:") == 0) {
      name = line.substr(6, line.size() - 8);
    }
  }
  return files;
}

}  // namespace vornik::test
