// The setup library of a test ODBC driver: its ConfigDSN records every call in
// "configdsn.log" beside the library (request, the installer's configuration mode, driver,
// attributes separated by ";") and, as
// a driver's setup does, writes or removes the data source through the ODBC installer.
#include <windows.h>
// after windows.h
#include <odbcinst.h>

#include <cstdio>
#include <string>

namespace {

HMODULE Self() {
  HMODULE m = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&Self), &m);
  return m;
}

BOOL Config(WORD request, const std::string& driver, const std::string& attributes) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(Self(), path, sizeof path);
  std::string log = path;
  log = log.substr(0, log.find_last_of('\\') + 1) + "configdsn.log";
  std::string dsn;
  for (size_t at = 0; at < attributes.size();) {
    const std::string pair = attributes.c_str() + at;
    if (pair.empty()) break;
    if (pair.compare(0, 4, "DSN=") == 0) dsn = pair.substr(4);
    at += pair.size() + 1;
  }
  if (FILE* f = fopen(log.c_str(), "ab")) {
    std::string joined;
    for (size_t at = 0; at < attributes.size() && attributes[at]; at += strlen(attributes.c_str() + at) + 1)
      joined += std::string(attributes.c_str() + at) + ";";
    UWORD mode = 0;
    SQLGetConfigMode(&mode);
    fprintf(f, "%u|%u|%s|%s\n", unsigned(request), unsigned(mode), driver.c_str(), joined.c_str());
    fclose(f);
  }
  if (request == ODBC_ADD_DSN || request == ODBC_ADD_SYS_DSN) return SQLWriteDSNToIni(dsn.c_str(), driver.c_str());
  if (request == ODBC_REMOVE_DSN || request == ODBC_REMOVE_SYS_DSN) return SQLRemoveDSNFromIni(dsn.c_str());
  return TRUE;
}

// A double-NUL-ended list as one text with its NULs.
template <typename C>
size_t ListLength(const C* list) {
  size_t n = 0;
  if (!list) return 0;
  while (list[n] || list[n + 1]) ++n;
  return n + 1;
}

std::string Narrow(const wchar_t* text, size_t length) {
  std::string out;
  for (size_t k = 0; k < length; ++k) out += char(text[k]);
  return out;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI ConfigDSN(HWND, WORD request, LPCSTR driver, LPCSTR attributes) {
  return Config(request, driver ? driver : "", std::string(attributes ? attributes : "", ListLength(attributes)));
}

extern "C" __declspec(dllexport) BOOL WINAPI ConfigDSNW(HWND, WORD request, LPCWSTR driver, LPCWSTR attributes) {
  return Config(request, driver ? Narrow(driver, wcslen(driver)) : "", Narrow(attributes, ListLength(attributes)));
}
