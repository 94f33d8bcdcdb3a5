// One call of the IIS administration library as data: the export's name and its arguments
// as texts (numbers and Booleans in decimal), and its result (a number and a text). The
// library runs a call in its own process, or - a 32-bit library on 64-bit Windows, where
// the administration objects exist only for 64-bit processes - hands it to its 64-bit
// helper program, which runs the same code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornik::iis {

struct CallResult {
  int32_t value = 0;
  std::string text;
};

// call[0] is the export's name ("GetIISProperty", ...); an unknown name gives 0 and "".
CallResult RunCall(const std::vector<std::string>& call);

// The helper program's command line for a call (each text as hexadecimal digits) and its
// reading back; the helper writes the result text as hexadecimal digits and exits with the value.
std::string EncodeHex(const std::string& text);
std::string DecodeHex(const std::string& hex);

}  // namespace vornik::iis
