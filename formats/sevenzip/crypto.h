// SHA-256 and AES-256-CBC from the platform: OpenSSL's libcrypto in the native
// build, the Windows CNG library (BCrypt) in the Windows builds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace vornik::sevenzip {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, size_t size);
  std::array<uint8_t, 32> Final();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// AES-256-CBC without padding, in place: sizes are multiples of 16, and the chain continues
// across calls. The reader decrypts, the writer encrypts.
class AesCbc {
 public:
  enum class Direction { kDecrypt, kEncrypt };
  AesCbc(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv, Direction direction);
  ~AesCbc();
  AesCbc(const AesCbc&) = delete;
  AesCbc& operator=(const AesCbc&) = delete;
  void Apply(uint8_t* data, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornik::sevenzip
