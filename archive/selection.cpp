/*
 * Resolves a target-file list into one flag per archive entry. SelectEntries normalises each name
 * with NormaliseName, then compares it with every entry path, either through WildcardMatch or as
 * an exact path or folder prefix, ignoring the case of A to Z. The selections of several names add
 * up. A name that NormaliseName refuses is still compared as written, so an entry carrying such a
 * path can be selected and then refused at extraction.
 */
#include "archive/selection.h"

#include <algorithm>

#include "archive/zel_archive.h"
#include "formats/text.h"

namespace vornik {

namespace {

// '/' becomes '\'; empty and "." parts go. False for names that cannot be inside the
// archive's folder: empty, absolute, with a drive or stream colon, or with a ".." part.
bool NormaliseName(const std::string& name, std::string* out) {
  out->clear();
  if (name.empty() || name[0] == '\\' || name[0] == '/' || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  // The loop runs once past the last separator so that the final part is taken; for example
  // "a//./b/" gives "a\b".
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return false;
    if (!out->empty()) *out += '\\';
    *out += part;
  }
  // A name made only of separators and "." parts leaves the output empty and is refused.
  return !out->empty();
}

}  // namespace

bool WildcardMatch(const std::string& pattern, const std::string& text) {
  size_t p = 0, t = 0, star = std::string::npos, resume = 0;
  while (t < text.size()) {
    // A '?' takes any one character; other characters must match after folding A to Z.
    if (p < pattern.size() && (pattern[p] == '?' || FoldAZ(pattern[p]) == FoldAZ(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remember the star and the text position it starts from, first matching an empty run.
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // Backtrack: let the last '*' take one more character of the text and retry the rest of the
      // pattern.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int32_t SelectEntries(const std::vector<std::string>& names, const std::vector<std::string>& paths,
                      std::vector<bool>* selected) {
  // Every flag starts true for an empty list and false otherwise.
  selected->assign(paths.size(), names.empty());
  for (const std::string& raw : names) {
    std::string name;
    if (!NormaliseName(raw, &name)) {
      // an entry may carry such a path itself: selected, it is refused as an unsafe entry
      std::string exact = raw;
      std::replace(exact.begin(), exact.end(), '/', '\\');
      bool found = false;
      for (size_t i = 0; i < paths.size(); ++i)
        if (!exact.empty() && EqualsNoCase(paths[i], exact)) (*selected)[i] = found = true;
      // An illegal name that matches no entry path verbatim fails with 1002.
      if (!found) return kZelErrorIllegalPath;
      continue;
    }
    bool wildcard = name.find_first_of("*?") != std::string::npos;
    bool found = false;
    for (size_t i = 0; i < paths.size(); ++i) {
      const std::string& path = paths[i];
      // Without wildcards "docs" selects "docs" and "docs\a.txt" but not "docsx"; the '\' test
      // keeps the prefix at a folder boundary.
      bool hit = wildcard ? WildcardMatch(name, path)
                          : EqualsNoCase(path, name) ||
                                (path.size() > name.size() && path[name.size()] == '\\' &&
                                 EqualsNoCase(std::string_view(path).substr(0, name.size()), name));
      if (hit) (*selected)[i] = found = true;
    }
    // A wildcard that matches nothing is not an error.
    if (!found && !wildcard) return kZelErrorNameNotFound;
  }
  return 0;
}

}  // namespace vornik
