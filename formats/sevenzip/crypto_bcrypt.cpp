// The Windows side of crypto.h: CNG (bcrypt.dll), present since Windows Vista and in Wine.
#include <windows.h>
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

[[noreturn]] void CryptoFailed() { Fail(ErrorKind::kLimit, "The cryptographic library failed"); }
inline bool Ok(NTSTATUS s) { return s >= 0; }

struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Algorithm(const wchar_t* id, bool cbc) {
    if (!Ok(BCryptOpenAlgorithmProvider(&handle, id, nullptr, 0))) CryptoFailed();
    if (cbc && !Ok(BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                     sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
      BCryptCloseAlgorithmProvider(handle, 0);
      CryptoFailed();
    }
  }
  ~Algorithm() { BCryptCloseAlgorithmProvider(handle, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

}  // namespace

struct Sha256::Impl {
  Algorithm alg{BCRYPT_SHA256_ALGORITHM, false};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!Ok(BCryptCreateHash(impl_->alg.handle, &impl_->hash, nullptr, 0, nullptr, 0, 0))) CryptoFailed();
}
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ULONG chunk = ULONG(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
    if (!Ok(BCryptHashData(impl_->hash, const_cast<PUCHAR>(p), chunk, 0))) CryptoFailed();
    p += chunk;
    size -= chunk;
  }
}

std::array<uint8_t, 32> Sha256::Final() {
  std::array<uint8_t, 32> digest{};
  if (!Ok(BCryptFinishHash(impl_->hash, digest.data(), ULONG(digest.size()), 0))) CryptoFailed();
  return digest;
}

struct AesCbcDecryptor::Impl {
  Algorithm alg{BCRYPT_AES_ALGORITHM, true};
  BCRYPT_KEY_HANDLE key = nullptr;
  std::array<uint8_t, 16> iv{};  // BCryptDecrypt carries the chain in here
  ~Impl() {
    if (key) BCryptDestroyKey(key);
  }
};

AesCbcDecryptor::AesCbcDecryptor(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv)
    : impl_(std::make_unique<Impl>()) {
  impl_->iv = iv;
  if (!Ok(BCryptGenerateSymmetricKey(impl_->alg.handle, &impl_->key, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                     ULONG(key.size()), 0)))
    CryptoFailed();
}
AesCbcDecryptor::~AesCbcDecryptor() = default;

void AesCbcDecryptor::Decrypt(uint8_t* data, size_t size) {
  while (size > 0) {
    ULONG chunk = ULONG(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
    ULONG out = 0;
    if (!Ok(BCryptDecrypt(impl_->key, data, chunk, nullptr, impl_->iv.data(), ULONG(impl_->iv.size()), data, chunk,
                          &out, 0)) ||
        out != chunk)
      CryptoFailed();
    data += chunk;
    size -= chunk;
  }
}

}  // namespace vornik::sevenzip
