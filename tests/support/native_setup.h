// Setups that install with the native engine, for whole-system tests: the test's files laid
// out as source files beside the script, the script compiled and packed by the builder (its
// "Install Files" statements name those files: the builder writes the command headers, the
// file table and the data folder), and what the native runs leave behind.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/setup_builder.h"

namespace vornik::test {

// A file of the script's folder: its path below that folder ("app\\sub\\a.txt") and content.
using SourceFile = std::pair<std::string, std::string>;

// The script gets a title, product and revision codes, and "Set Variable: NATIVE_ENGINE
// TRUE" in front. The setups share one product unless `productCode` names another: a test
// whose later runs must find its own installation (MAINTENANCE) gives its own, since tests
// that run at the same time register and remove the shared one.
std::unique_ptr<TestSetup> NativeSetup(const std::string& name, const std::string& script,
                                       const std::vector<SourceFile>& files, const std::string& productCode = "");

// The header of a native setup's script: title, product and revision codes, and "Set
// Variable: NATIVE_ENGINE TRUE".
std::string NativePreamble(const std::string& title, const std::string& productCode, const std::string& revisionCode);

// A script that installs the script folder's "app" into $TEMPDIR$app, or with MODE=uninstall
// removes it again; it ends with exit code 100.
extern const char kInstallAppScript[];

// Runs the setup silently with its engine cache in `cache` and the given arguments.
RunResult RunNative(const TestSetup& setup, const std::string& cache, const std::string& args = "");

// The four undo-log files at a base, as text.
std::vector<std::string> UndoLogTexts(const std::string& base);

void DeleteKeyTree(HKEY root, const std::string& key, REGSAM view = 0);

}  // namespace vornik::test
