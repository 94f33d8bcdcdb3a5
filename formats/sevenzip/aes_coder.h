// The 7z AES-256 coder: its properties (key derivation rounds, salt, initial vector) and
// the derivation of the key from a password (SHA-256 over 2^rounds repetitions of salt,
// UTF-16LE password and a 64-bit counter).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/sevenzip/coders.h"

namespace vornik::sevenzip {

struct AesCoderProps {
  unsigned numCyclesPower = 0;
  std::vector<uint8_t> salt;
  std::array<uint8_t, 16> iv{};
};

// ArchiveError kUnsupported for malformed properties or more than 2^24 rounds.
AesCoderProps ParseAesProps(const std::vector<uint8_t>& props);
AesKey DeriveAesKey(const AesCoderProps& props, const std::u16string& password);

}  // namespace vornik::sevenzip
