/*
 * Loads the Windows Installer library on first use and caches each function address it hands out.
 * All of this lives in one static binding guarded by a single mutex, so loading, lookup and
 * OverrideMsiLibrary's reset never interleave. MsiHandle closes its handle through the looked-up
 * MsiCloseHandle. The database helpers look up their functions on each call and keep each view or
 * buffer only for that call.
 */
#include "engine/install/msi_library.h"

#include <map>
#include <mutex>
#include <vector>

#include "engine/common/system_library.h"

namespace vornik {

namespace {

struct Binding {
  std::mutex lock;
  std::string name = "msi.dll";
  HMODULE module = nullptr;
  // Set after the first load attempt, so a failed load is not repeated: later calls throw at once
  // until OverrideMsiLibrary clears it.
  bool tried = false;
  std::map<std::string, FARPROC> functions;
};

Binding& Bound() {
  static Binding b;
  return b;
}

HMODULE LoadedModule(Binding& b) {
  if (!b.tried) {
    b.tried = true;
    b.module = LoadSystemLibrary(b.name.c_str());
  }
  if (!b.module) throw ScriptError("The Windows Installer library " + b.name + " could not be loaded");
  return b.module;
}

}  // namespace

HMODULE MsiModule() {
  Binding& b = Bound();
  std::lock_guard<std::mutex> g(b.lock);
  return LoadedModule(b);
}

void OverrideMsiLibrary(const std::string& name) {
  Binding& b = Bound();
  std::lock_guard<std::mutex> g(b.lock);
  b.name = name.empty() ? "msi.dll" : name;
  b.module = nullptr;  // a loaded library stays loaded; only the binding is forgotten
  b.tried = false;
  b.functions.clear();
}

FARPROC MsiProcedure(const char* name) {
  Binding& b = Bound();
  std::lock_guard<std::mutex> g(b.lock);
  // A missing function is not cached, so each later request looks it up again and throws again.
  auto it = b.functions.find(name);
  if (it != b.functions.end()) return it->second;
  FARPROC f = GetProcAddress(LoadedModule(b), name);
  if (!f) throw ScriptError("The function " + std::string(name) + " is missing from " + b.name);
  b.functions[name] = f;
  return f;
}

MsiHandle::~MsiHandle() {
  if (h_) MsiFunction<UINT(WINAPI*)(MSIHANDLE)>("MsiCloseHandle")(h_);
}

MsiHandle& MsiHandle::operator=(MsiHandle&& o) noexcept {
  if (this != &o) {
    // The old handle is closed when old leaves scope, after this object has taken o's.
    MsiHandle old(h_);
    h_ = o.h_;
    o.h_ = 0;
  }
  return *this;
}

MSIHANDLE* MsiHandle::put() {
  // The current handle is closed first, so the call that writes through the pointer replaces it
  // instead of overwriting an open handle.
  MsiHandle old(h_);
  h_ = 0;
  return &h_;
}

MsiHandle OpenPackageDatabase(const std::string& path) {
  auto open = MsiFunction<UINT(WINAPI*)(LPCSTR, LPCSTR, MSIHANDLE*)>("MsiOpenDatabaseA");
  MsiHandle db;
  if (open(path.c_str(), MSIDBOPEN_TRANSACT, db.put()) != ERROR_SUCCESS) return MsiHandle();
  return db;
}

bool RunPackageQuery(MSIHANDLE database, const std::string& sql) {
  auto openView = MsiFunction<UINT(WINAPI*)(MSIHANDLE, LPCSTR, MSIHANDLE*)>("MsiDatabaseOpenViewA");
  auto execute = MsiFunction<UINT(WINAPI*)(MSIHANDLE, MSIHANDLE)>("MsiViewExecute");
  auto close = MsiFunction<UINT(WINAPI*)(MSIHANDLE)>("MsiViewClose");
  MsiHandle view;
  if (openView(database, sql.c_str(), view.put()) != ERROR_SUCCESS) return false;
  const bool ok = execute(view.get(), 0) == ERROR_SUCCESS;
  // MsiViewClose ends the execution; the view's handle itself is closed by MsiHandle on return.
  close(view.get());
  return ok;
}

bool CommitPackage(MSIHANDLE database) {
  return MsiFunction<UINT(WINAPI*)(MSIHANDLE)>("MsiDatabaseCommit")(database) == ERROR_SUCCESS;
}

std::string RecordText(MSIHANDLE record, UINT field) {
  auto get = MsiFunction<UINT(WINAPI*)(MSIHANDLE, UINT, LPSTR, DWORD*)>("MsiRecordGetStringA");
  DWORD size = 0;
  char probe[1] = {};
  // A first call with a zero size only asks for the length. For a field "abc" it reports 3, the
  // buffer gets 4 chars to make room for the terminator, and the second call returns the 3
  // characters. An empty field gives an empty string.
  if (get(record, field, probe, &size) != ERROR_MORE_DATA && size == 0) return std::string();
  std::vector<char> buf(size + 1);
  size = DWORD(buf.size());
  if (get(record, field, buf.data(), &size) != ERROR_SUCCESS) return std::string();
  return std::string(buf.data(), size);
}

}  // namespace vornik
