// libFuzzer target: the script source parser and compiler on any bytes, with one include.
#include <cstddef>
#include <cstdint>
#include <string>

#include "builder/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t cut = text.find('\x01');
  std::string main = text.substr(0, cut), inc = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  auto read = [&](const std::string& path, std::string& bytes) {
    if (path == "main.zel")
      bytes = main;
    else if (path == "inc.zel")
      bytes = inc;
    else
      return false;
    return true;
  };
  try {
    CompileResult r = CompileScriptFile("main.zel", read, false);  // "Install Files" looks at no real file
    // a script the builder accepts must survive the payload
    Payload back = ParsePayload(SerializePayload(r.payload));
    if (back.pool.Lines() != r.payload.pool.Lines()) __builtin_trap();
  } catch (const BuildErrors&) {
  } catch (const PayloadError&) {
    __builtin_trap();  // the compiler must never produce what the payload cannot carry
  }
  return 0;
}
