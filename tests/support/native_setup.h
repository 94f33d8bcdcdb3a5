// Setups that install with the native engine, for whole-system tests: a script compiled with
// the builder, every "Install Files" statement given a command header and its files in the
// payload's file table, the files written into the setup's data folder. Also a snapshot of
// what a setup touches (a folder tree, a registry key), to compare before and after.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/setup_builder.h"

namespace vornik::test {

struct NativeFile {
  int statement;       // which "Install Files" statement (0 for the first)
  std::string source;  // path below the data folder
  std::string subfolder;
  std::string content;
};

// The script gets a title, product and revision codes, and "Set Variable: NATIVE_ENGINE
// TRUE" in front.
std::unique_ptr<TestSetup> NativeSetup(const std::string& name, const std::string& script,
                                       const std::vector<NativeFile>& files);

// Runs the setup silently with its engine cache in `cache` and the given arguments.
RunResult RunNative(const TestSetup& setup, const std::string& cache, const std::string& args = "");

// The state of a folder tree (paths, sizes, attributes, contents) and of a registry key
// (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, both views), as text lines, sorted.
using Snapshot = std::map<std::string, std::string>;
Snapshot SnapshotFolder(const std::string& folder);
Snapshot SnapshotKey(HKEY root, const std::string& key, REGSAM view);
// The lines that differ, "-" before / "+" after; empty when equal.
std::vector<std::string> SnapshotDiff(const Snapshot& before, const Snapshot& after);

// The four undo-log files at a base, as text.
std::vector<std::string> UndoLogTexts(const std::string& base);

void DeleteKeyTree(HKEY root, const std::string& key, REGSAM view = 0);

}  // namespace vornik::test
