// libFuzzer target: the text-form reader on any text. What it accepts must make a form stream
// that reads back unchanged, and text that reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/form_stream.h"
#include "formats/form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vornik;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  FormObject o;
  FormTextPositions positions;
  try {
    o = ReadFormText(input, &positions);
  } catch (const FormTextError& e) {
    if (e.Line() == 0 || e.Column() == 0) __builtin_trap();
    return 0;
  }
  if (positions.objects.size() != FlattenFormObjects(o).size()) __builtin_trap();
  if (!(ReadFormStream(WriteFormStream(o)) == o)) __builtin_trap();
  if (!(ReadFormText(WriteFormText(o)) == o)) __builtin_trap();
  return 0;
}
