/*
 * Implements Sha256 and AesCbc on OpenSSL's EVP interface. Each object owns one EVP context, which
 * is created and freed together with its Impl. The constructor checks that the context exists and
 * initialises it; Update and Apply then feed it, and Final reads the digest. Every OpenSSL failure
 * is raised as ErrorKind::kLimit.
 */
#include <openssl/evp.h>

#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {
[[noreturn]] void CryptoFailed() { Fail(ErrorKind::kLimit, "The cryptographic library failed"); }
}  // namespace

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  if (!impl_->ctx || EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr) != 1) CryptoFailed();
}
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  if (EVP_DigestUpdate(impl_->ctx, data, size) != 1) CryptoFailed();
}

std::array<uint8_t, 32> Sha256::Final() {
  std::array<uint8_t, 32> digest{};
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(impl_->ctx, digest.data(), &n) != 1 || n != digest.size()) CryptoFailed();
  return digest;
}

struct AesCbc::Impl {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~Impl() { EVP_CIPHER_CTX_free(ctx); }
};

AesCbc::AesCbc(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv, Direction direction)
    : impl_(std::make_unique<Impl>()) {
  const int encrypt = direction == Direction::kEncrypt ? 1 : 0;
  if (!impl_->ctx || EVP_CipherInit_ex(impl_->ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt) != 1)
    CryptoFailed();
  // Without this, EVP would hold back each call's last block for padding, and out would fall short
  // of chunk.
  EVP_CIPHER_CTX_set_padding(impl_->ctx, 0);
}
AesCbc::~AesCbc() = default;

void AesCbc::Apply(uint8_t* data, size_t size) {
  while (size > 0) {
    // EVP takes int sizes; pieces of 1 GiB fit, and because 1 GiB is a multiple of 16 they keep
    // blocks whole.
    int chunk = int(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
    int out = 0;
    if (EVP_CipherUpdate(impl_->ctx, data, &out, data, chunk) != 1 || out != chunk) CryptoFailed();
    data += chunk;
    size -= size_t(chunk);
  }
}

}  // namespace vornik::sevenzip
