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

class AesCbcDecryptor {
 public:
  AesCbcDecryptor(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv);
  ~AesCbcDecryptor();
  AesCbcDecryptor(const AesCbcDecryptor&) = delete;
  AesCbcDecryptor& operator=(const AesCbcDecryptor&) = delete;
  // Decrypts in place; size is a multiple of 16. The chain continues across calls.
  void Decrypt(uint8_t* data, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The writer's side: encrypts in place, size a multiple of 16, the chain continuing.
class AesCbcEncryptor {
 public:
  AesCbcEncryptor(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv);
  ~AesCbcEncryptor();
  AesCbcEncryptor(const AesCbcEncryptor&) = delete;
  AesCbcEncryptor& operator=(const AesCbcEncryptor&) = delete;
  void Encrypt(uint8_t* data, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornik::sevenzip
