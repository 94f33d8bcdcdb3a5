/*
 * Compares two snapshots into a list of added, removed and changed entries for files and registry
 * keys and values, and assigns each entry a kind. Compare walks the file maps, then the key maps,
 * as two ascending sequences in step. It then collects the class names that changed file-extension
 * keys point to, so their class keys count as file types too. PatternList holds lower-case,
 * backslash-separated globs that match a subject either alone or together with everything below
 * it. SplitOff moves matching changes out of a list, together with added folders or keys that hold
 * only matched entries. Baseline builds the pattern list for Wine's and the engine's own writes.
 */
#include "checker/diff.h"

#include <algorithm>
#include <set>

namespace vornik::check {

namespace {

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// The part of a key's path (lower case) after the "Classes" key of either root and view, or
// npos when the key is not below one.
size_t ClassesRest(const std::string& lower) {
  for (const char* root : {"hklm\\software\\classes\\", "hkcu\\software\\classes\\",
                           "hklm\\software\\wow6432node\\classes\\", "hkcu\\software\\wow6432node\\classes\\"}) {
    std::string start = root;
    if (!StartsWith(lower, start)) continue;
    size_t rest = start.size();
    if (lower.compare(rest, 12, "wow6432node\\") == 0) rest += 12;
    return rest;
  }
  return std::string::npos;
}

// Returns the text from `from` up to the next backslash, or to the end when there is none.
std::string FirstPart(const std::string& text, size_t from) {
  size_t end = text.find('\\', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool IsServiceKey(const std::string& lower) {
  for (const char* root : {"hklm\\system\\controlset001\\services\\", "hklm\\system\\currentcontrolset\\services\\"})
    if (StartsWith(lower, root) && lower.size() > std::char_traits<char>::length(root)) return true;
  return false;
}

std::string DescribeFile(const FileState& file) {
  if (file.folder) return "folder";
  if (file.link) return "link";
  // A size of 1 gives "1 byte", and any other size uses "bytes".
  return std::to_string(file.size) + (file.size == 1 ? " byte" : " bytes");
}

// Two folders are equal whenever both are folders. Files compare by size, then by hash when both
// sides were hashed, and by modification time otherwise.
bool SameFile(const FileState& a, const FileState& b) {
  if (a.folder != b.folder || a.link != b.link) return false;
  if (a.folder) return true;
  if (a.size != b.size) return false;
  if (a.hashed && b.hashed) return a.hash == b.hash;
  return a.modified == b.modified;
}

std::string DescribeValue(const RegistryValue& value) {
  return RegistryTypeName(value.type) + " " + DescribeValueData(value);
}

std::string ValueSubject(const KeyState& key, const RegistryValue& value) {
  return key.path + "\\" + (value.name.empty() ? "(Default)" : value.name);
}

Change Entry(Action action, bool registry, bool container, std::string subject, std::string before, std::string after) {
  Change change;
  change.action = action;
  change.registry = registry;
  change.container = container;
  change.subject = std::move(subject);
  change.before = std::move(before);
  change.after = std::move(after);
  return change;
}

// Relies on both file maps iterating in ascending path order. At each step the smaller path exists
// on one side only, and equal paths are compared.
void CompareFiles(const Snapshot& before, const Snapshot& after, std::vector<Change>& changes) {
  auto a = before.files.begin(), b = after.files.begin();
  while (a != before.files.end() || b != after.files.end()) {
    if (b == after.files.end() || (a != before.files.end() && a->first < b->first)) {
      changes.push_back(Entry(Action::Removed, false, a->second.folder, a->first, DescribeFile(a->second), ""));
      ++a;
    } else if (a == before.files.end() || b->first < a->first) {
      changes.push_back(Entry(Action::Added, false, b->second.folder, b->first, "", DescribeFile(b->second)));
      ++b;
    } else {
      if (!SameFile(a->second, b->second)) {
        std::string then = DescribeFile(a->second), now = DescribeFile(b->second);
        // Keeps a change readable when the two descriptions are equal. For example, 10 bytes on
        // both sides with different hashes gives "10 bytes" -> "10 bytes, other contents".
        if (then == now) now += a->second.hashed && b->second.hashed ? ", other contents" : ", newer";
        changes.push_back(Entry(Action::Changed, false, b->second.folder, b->first, then, now));
      }
      ++a;
      ++b;
    }
  }
}

// The values of a key that is only on one side, after the key itself.
void WholeKey(Action action, const KeyState& key, std::vector<Change>& changes) {
  const bool added = action == Action::Added;
  // The key comes first as a container, then each value. The description is placed on the side
  // that matches the action.
  changes.push_back(Entry(action, true, true, key.path, added ? "" : "key", added ? "key" : ""));
  for (const auto& entry : key.values) {
    std::string description = DescribeValue(entry.second);
    changes.push_back(Entry(action, true, false, ValueSubject(key, entry.second), added ? "" : description,
                            added ? description : ""));
  }
}

// Keys present on only one side are reported whole through WholeKey. Keys present on both are not
// reported themselves, only their values are.
void CompareKeys(const Snapshot& before, const Snapshot& after, std::vector<Change>& changes) {
  auto a = before.keys.begin(), b = after.keys.begin();
  while (a != before.keys.end() || b != after.keys.end()) {
    if (b == after.keys.end() || (a != before.keys.end() && a->first < b->first)) {
      WholeKey(Action::Removed, a->second, changes);
      ++a;
      continue;
    }
    if (a == before.keys.end() || b->first < a->first) {
      WholeKey(Action::Added, b->second, changes);
      ++b;
      continue;
    }
    auto va = a->second.values.begin(), vb = b->second.values.begin();
    const auto& na = a->second.values;
    const auto& nb = b->second.values;
    while (va != na.end() || vb != nb.end()) {
      if (vb == nb.end() || (va != na.end() && va->first < vb->first)) {
        changes.push_back(
            Entry(Action::Removed, true, false, ValueSubject(a->second, va->second), DescribeValue(va->second), ""));
        ++va;
      } else if (va == na.end() || vb->first < va->first) {
        changes.push_back(
            Entry(Action::Added, true, false, ValueSubject(b->second, vb->second), "", DescribeValue(vb->second)));
        ++vb;
      } else {
        // A value counts as changed when either its type or its data differs.
        if (va->second.type != vb->second.type || va->second.data != vb->second.data)
          changes.push_back(Entry(Action::Changed, true, false, ValueSubject(b->second, vb->second),
                                  DescribeValue(va->second), DescribeValue(vb->second)));
        ++va;
        ++vb;
      }
    }
    ++a;
    ++b;
  }
}

// The programmatic identifiers that the file-type keys among the changes name (their default
// values, before and after).
std::set<std::string> FileTypeClasses(const Snapshot& before, const Snapshot& after,
                                      const std::vector<Change>& changes) {
  std::set<std::string> classes;
  for (const Change& change : changes) {
    if (!change.registry || !change.container) continue;
    const std::string lower = Lower(change.subject);
    size_t rest = ClassesRest(lower);
    if (rest == std::string::npos || lower.compare(rest, 1, ".") != 0 || lower.find('\\', rest) != std::string::npos)
      continue;
    for (const Snapshot* snapshot : {&before, &after}) {
      auto key = snapshot->keys.find(lower);
      if (key == snapshot->keys.end()) continue;
      auto value = key->second.values.find("");
      // Takes the default value, which has an empty name, from each snapshot that still holds the
      // key. For example, .foo = FooFile adds "foofile", so classes\foofile\shell is then classed
      // as a file type.
      if (value != key->second.values.end() && !value->second.data.empty()) classes.insert(Lower(value->second.data));
    }
  }
  return classes;
}

// The order of tests decides the kind. Task folders come first, then files ending in .lnk that are
// not folders, then other files. Registry entries are classed as services, then file types, then
// plain registry.
Kind KindOf(const Change& change, const std::set<std::string>& fileTypeClasses) {
  const std::string lower = Lower(change.subject);
  if (!change.registry) {
    if (StartsWith(lower, "c:\\windows\\tasks\\") || StartsWith(lower, "c:\\windows\\system32\\tasks\\"))
      return Kind::Tasks;
    if (!change.container && lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".lnk") == 0)
      return Kind::Shortcuts;
    return Kind::Files;
  }
  if (IsServiceKey(lower)) return Kind::Services;
  size_t rest = ClassesRest(lower);
  // `rest < lower.size()` makes sure something follows the Classes key before its first part is
  // read.
  if (rest != std::string::npos && rest < lower.size()) {
    std::string first = FirstPart(lower, rest);
    if (first[0] == '.' || fileTypeClasses.count(first)) return Kind::FileTypes;
  }
  return Kind::Registry;
}

// `text` against `pattern` (both lower case): "*" any text, "?" one character.
bool Glob(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' || *pattern == *text) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

std::string Normal(std::string text) {
  text = Lower(std::move(text));
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

}  // namespace

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Files:
      return "files";
    case Kind::Shortcuts:
      return "shortcuts";
    case Kind::Tasks:
      return "scheduled tasks";
    case Kind::Registry:
      return "registry";
    case Kind::Services:
      return "services";
    case Kind::FileTypes:
      return "file types";
  }
  return "";
}

const char* ActionName(Action action) {
  switch (action) {
    case Action::Added:
      return "added";
    case Action::Changed:
      return "changed";
    case Action::Removed:
      return "removed";
  }
  return "";
}

// Kinds are assigned only after every change exists, because file-type classes come from the whole
// list.
std::vector<Change> Compare(const Snapshot& before, const Snapshot& after) {
  std::vector<Change> changes;
  CompareFiles(before, after, changes);
  CompareKeys(before, after, changes);
  const std::set<std::string> classes = FileTypeClasses(before, after, changes);
  for (Change& change : changes) change.kind = KindOf(change, classes);
  return changes;
}

std::string DescribeChange(const Change& change) {
  const bool value = change.registry && !change.container;
  switch (change.action) {
    case Action::Added:
      // Registry values show with " = " and their data. Keys and files show their description in
      // parentheses, for example "+ C:\x (10 bytes)".
      return "+ " + change.subject + (value ? " = " + change.after : " (" + change.after + ")");
    case Action::Removed:
      return "- " + change.subject + (value ? " = " + change.before : " (" + change.before + ")");
    case Action::Changed:
      return "~ " + change.subject + ": " + change.before + " -> " + change.after;
  }
  return "";
}

void PatternList::Add(const std::string& pattern) {
  std::string normal = Normal(pattern);
  while (!normal.empty() && normal.back() == '\\') normal.pop_back();
  if (!normal.empty()) patterns_.push_back({std::move(normal), true});
}

// An exact pattern matches the subject itself only, never what lies below it.
void PatternList::AddExact(const std::string& pattern) {
  std::string normal = Normal(pattern);
  if (!normal.empty()) patterns_.push_back({std::move(normal), false});
}

void PatternList::AddLines(const std::string& text) {
  size_t pos = 0;
  // The `<=` lets a last line without a newline be read. After that line `pos` becomes size + 1
  // and the loop ends.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    // Spaces, tabs and carriage returns are trimmed. Blank lines and lines whose first visible
    // character is # are skipped.
    size_t first = line.find_first_not_of(" \t\r");
    size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Add(line.substr(first, last - first + 1));
  }
}

bool PatternList::Matches(const std::string& subject) const {
  const std::string text = Normal(subject);
  for (const Pattern& pattern : patterns_) {
    if (Glob(pattern.text.c_str(), text.c_str())) return true;
    // A below-pattern is also tried against each leading part of the path that ends before a
    // backslash. For example, hkcu\software\wine matches HKCU\Software\Wine\Fonts through its
    // first three parts.
    if (!pattern.below) continue;
    // a folder or a key takes in everything below it
    for (size_t cut = text.find('\\'); cut != std::string::npos; cut = text.find('\\', cut + 1))
      if (Glob(pattern.text.c_str(), text.substr(0, cut).c_str())) return true;
  }
  return false;
}

void SplitOff(std::vector<Change>& changes, const PatternList& patterns, std::vector<Change>& matched) {
  // An empty pattern list leaves `changes` untouched.
  if (patterns.empty()) return;
  std::vector<Change> kept;
  // Only this call's matches can pull a folder along, not entries already in `matched`.
  const size_t first = matched.size();
  for (Change& change : changes) (patterns.Matches(change.subject) ? matched : kept).push_back(std::move(change));
  // an added folder or key that holds only what matched goes with it
  std::vector<Change> rest;
  // Walking backwards sees what lies below a container before the container itself, since longer
  // paths sort after it. Nested added folders therefore cascade: an inner folder that moves to
  // `matched` lets its outer folder move too.
  for (size_t i = kept.size(); i-- > 0;) {
    const Change& change = kept[i];
    const std::string below = Lower(change.subject) + "\\";
    bool holdsMatched = false, holdsKept = false;
    if (change.container && change.action == Action::Added) {
      for (size_t m = first; m < matched.size() && !holdsMatched; ++m)
        holdsMatched = Lower(matched[m].subject).compare(0, below.size(), below) == 0;
      for (const Change& other : rest)
        holdsKept = holdsKept || Lower(other.subject).compare(0, below.size(), below) == 0;
    }
    if (holdsMatched && !holdsKept)
      matched.push_back(change);
    else
      rest.push_back(change);
  }
  // `rest` was filled backwards, so reversing it restores the original order.
  changes.assign(rest.rbegin(), rest.rend());
}

PatternList Baseline(const std::string& engineName) {
  PatternList list;
  // Wine's own: its display and monitor devices, rewritten (with a fresh driver date) whenever
  // a program makes its first window, its network cards, and its own settings
  for (const char* set : {"CurrentControlSet", "ControlSet001"}) {
    list.Add(std::string("HKLM\\System\\") + set + "\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}");
    list.Add(std::string("HKLM\\System\\") + set + "\\Control\\Class\\{4D36E96E-E325-11CE-BFC1-08002BE10318}");
  }
  list.Add("HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards");
  list.Add("HKCU\\Software\\Wine");
  for (const char* view :
       {"HKLM\\Software", "HKLM\\Software\\Wow6432Node", "HKCU\\Software", "HKCU\\Software\\Wow6432Node"}) {
    // These keys are added exactly, so only their own key entries are noise, and anything written
    // below them is still reported.
    for (const char* key : {"\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "\\Taldmoor", "\\Taldmoor\\Vornik",
                            "\\Taldmoor\\Vornik\\Ident.Cache"})
      list.AddExact(std::string(view) + key);
  }
  // the engine marks itself as a host application under its file name (the uninstall runs the
  // cached copy, which has the same name)
  if (!engineName.empty()) {
    // The leading * lets these patterns match the Applications key under any root and view.
    list.Add("*\\Classes\\Applications\\" + engineName);
    list.Add("*\\Classes\\Wow6432Node\\Applications\\" + engineName);
  }
  return list;
}

}  // namespace vornik::check
