// The IIS administration library pair the engine carries as its resources "DLL" and "DLLEX"
// and writes out as "ahadmin_wrapper.dll" and "ahadmin_wrapper_ex.dll" in the support folder
// when the server runs IIS 7 or later. Both are built from this file; the "ex" one (built
// with ZEL_IIS_EX) adds the property calls GetIISPropertyEx and SetIISPropertyEx.
//
// Every export uses the standard system calling convention; texts are zero-terminated ANSI
// texts, Booleans 0 or 1 widened to 32 bits, numbers signed 32-bit integers; output texts
// go into the caller's buffer (cut to its size, always zero-terminated).
//
// The administration objects are registered for 64-bit processes only on 64-bit Windows:
// the 32-bit library there writes its helper program (the plain library's resource
// "HELPER64") beside itself and runs each call in it.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/common/handles.h"
#include "engine/common/system_library.h"
#include "engine/iis/iis_calls.h"

namespace {

using vornik::iis::CallResult;

HMODULE g_self = nullptr;

#if defined(__i386__)
bool UnderWow64() {
  using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto call = reinterpret_cast<IsWow64>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process")));
  BOOL wow = FALSE;
  return call && call(GetCurrentProcess(), &wow) && wow;
}

// The helper program beside the library, written from the resource when missing.
std::string Helper() {
  char path[MAX_PATH] = {};
  if (!GetModuleFileNameA(g_self, path, MAX_PATH)) return std::string();
  std::string helper(path);
  helper = helper.substr(0, helper.find_last_of('\\') + 1) + "ahadmin_helper64.exe";
  if (GetFileAttributesA(helper.c_str()) != INVALID_FILE_ATTRIBUTES) return helper;
  // the plain library carries the helper; the extended one takes it from its sibling
  HMODULE from = g_self;
  HRSRC resource = FindResourceA(from, "HELPER64", MAKEINTRESOURCEA(10));  // RT_RCDATA
  vornik::UniqueModule sibling;
  if (!resource) {
    sibling.reset(vornik::LoadResourceLibrary(helper.substr(0, helper.find_last_of('\\') + 1) + "ahadmin_wrapper.dll"));
    from = sibling.get();
    resource = from ? FindResourceA(from, "HELPER64", MAKEINTRESOURCEA(10)) : nullptr;
  }
  HGLOBAL loaded = resource ? LoadResource(from, resource) : nullptr;
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes) return std::string();
  HANDLE file = CreateFileA(helper.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  DWORD written = 0, size = SizeofResource(from, resource);
  const bool ok = WriteFile(file, bytes, size, &written, nullptr) && written == size;
  CloseHandle(file);
  return ok ? helper : std::string();
}

// The call run by the 64-bit helper: arguments in hexadecimal on its command line, the text
// in hexadecimal on its output, the value as its exit code.
CallResult RunInHelper(const std::vector<std::string>& call) {
  CallResult r;
  const std::string helper = Helper();
  if (helper.empty()) return r;
  std::string line = "\"" + helper + "\"";
  for (const std::string& a : call) line += " " + vornik::iis::EncodeHex(a);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return r;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdOutput = writeEnd;
  start.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::vector<char> command(line.begin(), line.end());
  command.push_back('\0');
  const bool started = CreateProcessA(helper.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                      nullptr, &start, &process);
  CloseHandle(writeEnd);
  if (started) {
    std::string hex;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got) hex.append(chunk, got);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    r.value = int32_t(code);
    r.text = vornik::iis::DecodeHex(hex);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return r;
}
#endif

CallResult Run(std::vector<std::string> call) {
  try {
#if defined(__i386__)
    if (UnderWow64()) return RunInHelper(call);
#endif
    return vornik::iis::RunCall(call);
  } catch (...) {
    return CallResult();  // nothing crosses the export
  }
}

std::string Number(int32_t n) { return std::to_string(n); }
std::string Text(const char* t) { return t ? t : ""; }

void Fill(char* buffer, int32_t size, const std::string& text) {
  if (!buffer || size <= 0) return;
  const size_t n = text.size() < size_t(size) ? text.size() : size_t(size) - 1;
  text.copy(buffer, n);
  buffer[n] = '\0';
}

// A property call, plain or extended: the value into the buffer when it could be read.
uint8_t GetProperty(const char* call, int32_t site, const char* folder, const char* name, char* buffer, int32_t size) {
  CallResult r = Run({call, Number(site), Text(folder), Text(name)});
  if (r.value) Fill(buffer, size, r.text);
  return r.value ? 1 : 0;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) g_self = instance;
  return TRUE;
}

__declspec(dllexport) void WINAPI GetIISSiteList(char* buffer, int32_t size) {
  Fill(buffer, size, Run({"GetIISSiteList"}).text);
}

__declspec(dllexport) void WINAPI GetIISSiteIndex(const char* name, int32_t* number) {
  if (number) *number = Run({"GetIISSiteIndex", Text(name)}).value;
}

__declspec(dllexport) uint8_t WINAPI
    GetIISProperty(int32_t site, const char* folder, const char* name, char* buffer, int32_t size) {
  return GetProperty("GetIISProperty", site, folder, name, buffer, size);
}

__declspec(dllexport) uint8_t WINAPI
    SetIISProperty(int32_t site, const char* folder, const char* name, const char* value) {
  return Run({"SetIISProperty", Number(site), Text(folder), Text(name), Text(value)}).value ? 1 : 0;
}

#ifdef ZEL_IIS_EX
__declspec(dllexport) uint8_t WINAPI
    GetIISPropertyEx(int32_t site, const char* folder, const char* name, char* buffer, int32_t size) {
  return GetProperty("GetIISPropertyEx", site, folder, name, buffer, size);
}

__declspec(dllexport) uint8_t WINAPI
    SetIISPropertyEx(int32_t site, const char* folder, const char* name, const char* value) {
  return Run({"SetIISPropertyEx", Number(site), Text(folder), Text(name), Text(value)}).value ? 1 : 0;
}
#endif

__declspec(dllexport) int32_t WINAPI
    CreateIISSite(const char* name, const char* number, const char* address, const char* host, const char* port,
                  const char* securePort, int32_t timeout, int32_t keepAlive, int32_t log, int32_t asp, int32_t exe,
                  int32_t unlimited, int32_t autoStart, int32_t maxConnections, int32_t size) {
  return Run({"CreateIISSite", Text(name), Text(number), Text(address), Text(host), Text(port), Text(securePort),
              Number(timeout), Number(keepAlive), Number(log), Number(asp), Number(exe), Number(unlimited),
              Number(autoStart), Number(maxConnections), Number(size)})
      .value;
}

__declspec(dllexport) int32_t WINAPI
    CreateIISSiteFolder(const char* folder, int32_t site, const char* path, int32_t source, int32_t read, int32_t write,
                        int32_t browse, int32_t log, int32_t index, int32_t applicationMode, int32_t execute,
                        int32_t defaultDocEnabled, const char* defaultDocs, const char* footer, int32_t anonymous,
                        int32_t windows, int32_t basic, const char* mimeTypes, const char* pool) {
  return Run({"CreateIISSiteFolder",
              Text(folder),
              Number(site),
              Text(path),
              Number(source),
              Number(read),
              Number(write),
              Number(browse),
              Number(log),
              Number(index),
              Number(applicationMode),
              Number(execute),
              Number(defaultDocEnabled),
              Text(defaultDocs),
              Text(footer),
              Number(anonymous),
              Number(windows),
              Number(basic),
              Text(mimeTypes),
              Text(pool)})
      .value;
}

__declspec(dllexport) int32_t WINAPI DeleteIISSite(int32_t site) { return Run({"DeleteIISSite", Number(site)}).value; }

__declspec(dllexport) int32_t WINAPI DeleteIISSiteFolder(int32_t site, const char* folder) {
  return Run({"DeleteIISSiteFolder", Number(site), Text(folder)}).value;
}

__declspec(dllexport) int32_t WINAPI ControlIISSite(int32_t site, int32_t operation) {
  return Run({"ControlIISSite", Number(site), Number(operation)}).value;
}

__declspec(dllexport) void WINAPI GetIISAnonUser(char* buffer, int32_t size) {
  Fill(buffer, size, Run({"GetIISAnonUser"}).text);
}

}  // extern "C"
