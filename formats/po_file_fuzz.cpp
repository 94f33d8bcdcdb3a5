// libFuzzer target: the PO reader on any text. A fault names a line of the text; what it
// accepts, written out and read again, gives the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/po_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  PoFile f;
  try {
    f = ReadPo(input);
  } catch (const PoError& e) {
    size_t lines = 1;
    for (char c : input) lines += c == '\n';
    if (e.Line() == 0 || e.Line() > lines + 1 || e.Column() == 0) __builtin_trap();
    return 0;
  }
  PoFile again = ReadPo(WritePo(f));
  if (again.entries.size() != f.entries.size()) __builtin_trap();
  for (size_t i = 0; i < f.entries.size(); ++i) {
    const PoEntry &a = f.entries[i], &b = again.entries[i];
    if (a.hasContext != b.hasContext || a.context != b.context || a.id != b.id || a.idPlural != b.idPlural ||
        a.translations != b.translations || a.flags != b.flags || a.references != b.references ||
        a.obsolete != b.obsolete || a.comments != b.comments || a.extracted != b.extracted)
      __builtin_trap();
  }
  return 0;
}
