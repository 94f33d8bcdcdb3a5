// What differs between two snapshots of a prefix, entry by entry, and the kind of thing each
// entry belongs to (a file, a shortcut, a scheduled task, a registry value, a service, a file
// type), so that a report groups them as a person looks for them.
#pragma once

#include <string>
#include <vector>

#include "checker/snapshot.h"

namespace vornik::check {

enum class Kind { Files, Shortcuts, Tasks, Registry, Services, FileTypes };
enum class Action { Added, Changed, Removed };

// The kinds in the order a report shows them, and their headings ("files", "services"...).
inline constexpr Kind kKinds[] = {Kind::Files,    Kind::Shortcuts, Kind::Tasks,
                                  Kind::Registry, Kind::Services,  Kind::FileTypes};
const char* KindName(Kind kind);
const char* ActionName(Action action);  // "added", "changed", "removed"

struct Change {
  Kind kind = Kind::Files;
  Action action = Action::Added;
  bool registry = false;   // a registry key or value (else a file or folder)
  bool container = false;  // a folder or a key
  // "C:\Program Files\Mirrowen\readme.txt", "HKLM\Software\Pellory\Mirrowen" (a key) or
  // "HKLM\Software\Pellory\Mirrowen\Greeting" (a value; "(Default)" names the default one)
  std::string subject;
  std::string before, after;  // what it was and is: "12 bytes", "REG_SZ \"text\"", "folder", "key"
};

// Every entry added, changed or removed from `before` to `after`, files first, each group
// sorted by subject.
std::vector<Change> Compare(const Snapshot& before, const Snapshot& after);

// One line for a person: "+ C:\x\a.txt (12 bytes)", "~ HKLM\...\Count: REG_DWORD 1 -> REG_DWORD 2".
std::string DescribeChange(const Change& change);

// Patterns of subjects, one a line: "*" stands for any text, "?" for one character, letter
// case is ignored, "/" reads as "\". A pattern that names a folder or a key takes in
// everything below it. Empty lines and lines starting with "#" are comments.
class PatternList {
 public:
  void Add(const std::string& pattern);
  // A pattern for the subject itself only, not what is below it.
  void AddExact(const std::string& pattern);
  void AddLines(const std::string& text);
  bool Matches(const std::string& subject) const;
  bool empty() const { return patterns_.empty(); }

 private:
  struct Pattern {
    std::string text;  // lower case, with backslashes
    bool below;        // takes in what is below a match
  };
  std::vector<Pattern> patterns_;
};

// Moves the changes that `patterns` match from `changes` into `matched`, and with them the
// folders and keys added that hold only what was moved.
void SplitOff(std::vector<Change>& changes, const PatternList& patterns, std::vector<Change>& matched);

// What Wine itself and the engine write on every run, whatever the setup: Wine's own keys, the
// engine's mark of itself as a host application (under the engine's file name, `engineName`,
// e.g. "setup.exe"), and the parent keys of the uninstall entries and the engine's own product
// keys, which stay (empty) as on any Windows.
PatternList Baseline(const std::string& engineName);

}  // namespace vornik::check
