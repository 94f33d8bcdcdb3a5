// What a setup touches, before and after a run: folders (every file's and folder's path,
// size, contents hash and attributes) and registry subtrees in both registry views (key
// names, value names, types and data). One helper for every whole-system test:
//
//   SnapshotScope scope;
//   scope.folders = {programFiles + "Mirrowen\\"};
//   scope.keys = {{HKEY_LOCAL_MACHINE, "SOFTWARE\\Pellory"}, {HKEY_CURRENT_USER, "Software\\Pellory"}};
//   SystemSnapshot before = SystemSnapshot::Take(scope);
//   ... run the setup ...
//   EXPECT_EQ(Difference(before, SystemSnapshot::Take(scope)), "");
//
// The difference is one line per entry: "+ " added, "- " removed, "~ " changed (old -> new),
// sorted by name; empty when nothing differs.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

namespace vornik::test {

struct SnapshotKey {
  HKEY root;         // HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER (HKEY_CLASSES_ROOT and HKEY_USERS work too)
  std::string path;  // the subtree, e.g. "SOFTWARE\\Pellory"
};

struct SnapshotScope {
  std::vector<std::string> folders;  // Windows paths; a missing folder is recorded as missing
  std::vector<SnapshotKey> keys;     // each taken in the 64-bit and the 32-bit view
  // Paths of files or folders (as the snapshot names them, letter case ignored) left out
  // with everything below them: a trace log the test writes into a watched folder, say.
  std::vector<std::string> ignore;
};

class SystemSnapshot {
 public:
  static SystemSnapshot Take(const SnapshotScope& scope);

  // name -> description, e.g. "file C:\x\a.txt" -> "size 5, attributes 0x20, hash 1b2c..."
  const std::map<std::string, std::string>& Entries() const { return entries_; }

 private:
  std::map<std::string, std::string> entries_;
  friend class SnapshotWalker;
};

// The readable difference; empty when equal.
std::string Difference(const SystemSnapshot& before, const SystemSnapshot& after);

}  // namespace vornik::test
