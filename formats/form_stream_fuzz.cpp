// libFuzzer target: the form-stream reader on any bytes. What it accepts must be written back
// and read again unchanged; its text form, where the notation can carry it, must read back and
// write the same text again.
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
  try {
    o = ReadFormStream(input);
  } catch (const FormStreamError&) {
    return 0;
  }
  std::string body = WriteFormStreamBody(o);
  if (!(ReadFormStream(body) == o)) __builtin_trap();
  if (WriteFormStreamBody(ReadFormStream(body)) != body) __builtin_trap();
  try {
    std::string file = WriteFormStream(o);
    if (!(ReadFormStream(file) == o)) __builtin_trap();
  } catch (const FormStreamError&) {
    if (o.className.find('\0') == std::string::npos) __builtin_trap();  // only a NUL in the type name
  }
  std::string text;
  try {
    text = WriteFormText(o);
  } catch (const FormStreamError&) {
    return 0;  // names that are no identifiers, reals that are no numbers
  }
  FormObject t1 = ReadFormText(text);  // throws (and fails the run) when the writer wrote nonsense
  std::string again = WriteFormText(t1);
  if (!(ReadFormText(again) == t1)) __builtin_trap();
  return 0;
}
