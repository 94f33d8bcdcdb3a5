// The 64-bit helper program of the IIS administration library pair: a 32-bit library on
// 64-bit Windows runs each call here. The arguments are the export's name and its argument
// texts, each in hexadecimal ("-" for an empty text); the result text goes to the standard
// output in hexadecimal and the result value is the exit code.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/iis/iis_calls.h"

int main(int argc, char** argv) {
  std::vector<std::string> call;
  for (int i = 1; i < argc; ++i) call.push_back(vornik::iis::DecodeHex(argv[i]));
  vornik::iis::CallResult r;
  try {
    r = vornik::iis::RunCall(call);
  } catch (...) {
    return 0;
  }
  const std::string hex = r.text.empty() ? std::string() : vornik::iis::EncodeHex(r.text);
  std::fwrite(hex.data(), 1, hex.size(), stdout);
  std::fflush(stdout);
  return r.value;
}
