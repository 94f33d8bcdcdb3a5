// The IIS administration statements and their two back ends: the administration library
// pair (IIS 7 and later) and the server's scripting interface (earlier versions).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "engine/common/handles.h"
#include "engine/common/system_library.h"

namespace vornik {

void RegisterIisStatements();

// The server the scripting back end talks to: IISHOST, set by every statement first.
std::string& IisHost();

// IIS 7 or later: MajorVersion x 10 + MinorVersion above 69.
bool IisVersionUsesLibrary(uint32_t major, uint32_t minor);
// The values under HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\INetStp" (read access, default
// view) name IIS 7 or later; any read error means not.
bool IisLibraryVersionInstalled();

// One call of the library: loaded by its full path, the export looked up by name and called
// with the standard system calling convention, the library freed again. A missing library
// or export gives `fallback`.
template <typename R, typename... A>
R CallIisLibrary(const std::string& path, const char* exportName, R fallback, A... args) {
  UniqueModule module(LoadLibraryFromPath(path));
  using Export = R(WINAPI*)(A...);
  Export call = LibraryFunction<Export>(module.get(), exportName);
  return call ? call(args...) : fallback;
}
// The same for the exports without a result.
template <typename... A>
bool CallIisLibraryVoid(const std::string& path, const char* exportName, A... args) {
  UniqueModule module(LoadLibraryFromPath(path));
  using Export = void(WINAPI*)(A...);
  Export call = LibraryFunction<Export>(module.get(), exportName);
  if (call) call(args...);
  return call != nullptr;
}

// The size of the text buffer the engine gives the library's output texts.
constexpr int32_t kIisBufferSize = 102400;

}  // namespace vornik
