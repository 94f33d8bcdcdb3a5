// libFuzzer target: the component state file on any bytes, loaded whole and merged; a file
// that loads must save and load again to the same table.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/script/components.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  const std::string text(reinterpret_cast<const char*>(data), size);
  ComponentTable& t = Components();
  t.Clear();
  t.DefineComponent("A", true, "");
  t.LoadText(text, true);
  t.Clear();
  PersistentVariables().clear();
  if (!t.LoadText(text, false)) return 0;
  ComponentTable first = t;
  const std::string saved = t.SaveText(true);
  if (!t.LoadText(saved, false) || t.Count() != first.Count()) __builtin_trap();
  for (int k = 0; k < t.Count(); ++k)
    if (t.Name(k) != first.Name(k) || t.State(k) != first.State(k)) __builtin_trap();
  return 0;
}
