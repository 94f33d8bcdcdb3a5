// For the builder's tests: the smallest image the packer takes for an engine, one section
// (raw data 0x400 to 0x600) and nothing after it.
#pragma once

#include <cstdint>
#include <string>

namespace vornik::test {

inline std::string FakeEngineImage() {
  std::string b(0x600, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'M', b[1] = 'Z';
  put32(0x3C, 0x80);
  put32(0x80, 0x00004550);
  b[0x86] = 1;                          // one section
  b[0x94] = char(0xE0);                 // optional header size
  put32(0x80 + 24 + 0xE0 + 16, 0x200);  // raw size
  put32(0x80 + 24 + 0xE0 + 20, 0x400);  // raw data offset
  return b;
}

}  // namespace vornik::test
