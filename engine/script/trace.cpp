#include "engine/script/trace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/script/engine_state.h"
#include "engine/script/host.h"
#include "formats/ansi.h"

namespace vornik {

namespace {

// The path whose failure was reported last: a log that cannot be written is reported once,
// not once per line.
std::string g_reportedPath;

// Opens the log in `mode`; when that fails, the missing folders of its path are made (the log
// is what an unattended run leaves behind, and its folder is often a new one) and it is tried
// again.
FILE* OpenLog(const std::string& path, const char* mode) {
  if (FILE* f = std::fopen(path.c_str(), mode)) return f;
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0 || !HostCreateFolders(path.substr(0, slash))) return nullptr;
  return std::fopen(path.c_str(), mode);
}

}  // namespace

void WriteTrace(std::string_view line) {
  EngineState& e = Engine();
  const std::string& path = e.TraceLogPath;
  if (path.empty()) return;
  if (e.TraceFirstWrite) {
    if (FILE* f = OpenLog(path, "wb")) std::fclose(f);
    e.TraceFirstWrite = false;
  }
  FILE* f = std::fopen(path.c_str(), "r+b");
  // a script that points LOGGED at a new file after the first write: the file is made, not
  // its lines lost
  if (!f) f = OpenLog(path, "ab");
  if (!f) {
    if (g_reportedPath != path) {
      g_reportedPath = path;
      HostReportTraceFailure("the trace log \"" + path + "\" cannot be written (" + std::strerror(errno) +
                             "); the setup runs on without it");
    }
    return;
  }
  std::u16string w = AnsiToUtf16(line);
  w += u"\r\n";
  std::string bytes = Utf16LeBytes(w);
  if (std::fseek(f, 0, SEEK_END) == 0) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace vornik
