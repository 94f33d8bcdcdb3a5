// Windows Installer (msi.dll), bound by function name at first use: the library is loaded
// once from the system folder; a missing library or function is a ScriptError that names
// it. The package database helpers run their queries as the engine always does: a view is
// opened, executed without parameters, and closed with its handle; databases are opened
// transacted and committed before they are closed.
#pragma once

#include <windows.h>
// after windows.h, which they need
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "engine/script/script_error.h"

namespace vornik {

// The library's module; throws when it cannot be loaded.
HMODULE MsiModule();

// For tests: the library to bind instead of "msi.dll" (a system library's file name); an
// empty name restores msi.dll. Functions already bound are forgotten.
void OverrideMsiLibrary(const std::string& name);

// The function `name` of the library, as type F; throws when it is missing.
FARPROC MsiProcedure(const char* name);
template <typename F>
F MsiFunction(const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(MsiProcedure(name)));
}

// An installer handle, closed with MsiCloseHandle.
class MsiHandle {
 public:
  MsiHandle() = default;
  explicit MsiHandle(MSIHANDLE h) : h_(h) {}
  ~MsiHandle();
  MsiHandle(MsiHandle&& o) noexcept : h_(o.h_) { o.h_ = 0; }
  MsiHandle& operator=(MsiHandle&& o) noexcept;
  MsiHandle(const MsiHandle&) = delete;
  MsiHandle& operator=(const MsiHandle&) = delete;
  MSIHANDLE get() const { return h_; }
  MSIHANDLE* put();
  explicit operator bool() const { return h_ != 0; }

 private:
  MSIHANDLE h_ = 0;
};

// A package opened transacted; empty when it cannot be opened.
MsiHandle OpenPackageDatabase(const std::string& path);
// A query without results; false when it fails (the caller usually ignores it).
bool RunPackageQuery(MSIHANDLE database, const std::string& sql);
bool CommitPackage(MSIHANDLE database);

// The text of a record's field.
std::string RecordText(MSIHANDLE record, UINT field);

}  // namespace vornik
