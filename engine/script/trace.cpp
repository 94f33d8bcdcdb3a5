#include "engine/script/trace.h"

#include <cstdio>

#include "engine/script/engine_state.h"
#include "formats/ansi.h"

namespace vornik {

void WriteTrace(std::string_view line) {
  EngineState& e = Engine();
  const std::string& path = e.TraceLogPath;
  if (path.empty()) return;
  if (e.TraceFirstWrite) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
    e.TraceFirstWrite = false;
  }
  FILE* f = std::fopen(path.c_str(), "r+b");
  // a script that points LOGGED at a new file after the first write: the file is made, not
  // its lines lost
  if (!f) f = std::fopen(path.c_str(), "ab");
  if (!f) return;
  std::u16string w = AnsiToUtf16(line);
  w += u"\r\n";
  std::string bytes = Utf16LeBytes(w);
  if (std::fseek(f, 0, SEEK_END) == 0) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace vornik
