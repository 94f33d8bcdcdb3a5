// The Windows side of crypto.h: CNG (bcrypt.dll), present since Windows Vista and in Wine.
// bcrypt.dll is no known DLL, so it is not imported: it is loaded from the system folder at
// first use, never from beside the program that loads zel.lib.
#include <windows.h>
// after windows.h, which defines its types
#include <bcrypt.h>

#include <cstring>
#include <vector>

#include "engine/common/system_library.h"
#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

namespace {

// Every failure of CNG, including a library or function that cannot be found, is raised as
// ErrorKind::kLimit and not as damaged data.
[[noreturn]] void CryptoFailed() { Fail(ErrorKind::kLimit, "The cryptographic library failed"); }
// NTSTATUS success and informational codes are non-negative, while warnings and errors have the
// high bit set.
inline bool Ok(NTSTATUS s) { return s >= 0; }

// The functions of bcrypt.dll this file calls, bound once; the library stays loaded.
struct Cng {
  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
  decltype(&::BCryptSetProperty) setProperty = nullptr;
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
  decltype(&::BCryptCreateHash) createHash = nullptr;
  decltype(&::BCryptHashData) hashData = nullptr;
  decltype(&::BCryptFinishHash) finishHash = nullptr;
  decltype(&::BCryptDestroyHash) destroyHash = nullptr;
  decltype(&::BCryptGenerateSymmetricKey) generateSymmetricKey = nullptr;
  decltype(&::BCryptDecrypt) decrypt = nullptr;
  decltype(&::BCryptEncrypt) encrypt = nullptr;
  decltype(&::BCryptDestroyKey) destroyKey = nullptr;
  // True only when every pointer above was found, because Bcrypt() refuses to hand out a partial
  // set.
  bool complete = false;

  Cng() {
    HMODULE m = LoadSystemLibrary("bcrypt.dll");
    // A library that does not load leaves every pointer null and complete false.
    if (!m) return;
    openAlgorithmProvider = LibraryFunction<decltype(openAlgorithmProvider)>(m, "BCryptOpenAlgorithmProvider");
    setProperty = LibraryFunction<decltype(setProperty)>(m, "BCryptSetProperty");
    closeAlgorithmProvider = LibraryFunction<decltype(closeAlgorithmProvider)>(m, "BCryptCloseAlgorithmProvider");
    createHash = LibraryFunction<decltype(createHash)>(m, "BCryptCreateHash");
    hashData = LibraryFunction<decltype(hashData)>(m, "BCryptHashData");
    finishHash = LibraryFunction<decltype(finishHash)>(m, "BCryptFinishHash");
    destroyHash = LibraryFunction<decltype(destroyHash)>(m, "BCryptDestroyHash");
    generateSymmetricKey = LibraryFunction<decltype(generateSymmetricKey)>(m, "BCryptGenerateSymmetricKey");
    decrypt = LibraryFunction<decltype(decrypt)>(m, "BCryptDecrypt");
    encrypt = LibraryFunction<decltype(encrypt)>(m, "BCryptEncrypt");
    destroyKey = LibraryFunction<decltype(destroyKey)>(m, "BCryptDestroyKey");
    complete = openAlgorithmProvider && setProperty && closeAlgorithmProvider && createHash && hashData && finishHash &&
               destroyHash && generateSymmetricKey && decrypt && encrypt && destroyKey;
  }
};

// The bound functions; a missing library fails like any other failure of the cryptography.
const Cng& Bcrypt() {
  // This function-local static is bound once, on the first call from any thread, so a missing
  // library is not retried and fails on every call.
  static const Cng cng;
  if (!cng.complete) CryptoFailed();
  return cng;
}

// Owns one CNG algorithm provider handle for the life of a Sha256 or AesCbc; with cbc set, the
// provider is switched to CBC chaining before any key is made from it.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Algorithm(const wchar_t* id, bool cbc) {
    if (!Ok(Bcrypt().openAlgorithmProvider(&handle, id, nullptr, 0))) CryptoFailed();
    // The property value is the wide mode string with its terminator, which is why sizeof gives
    // its size; if setting it fails, the handle just opened is closed here, since no destructor
    // runs for a constructor that throws.
    if (cbc && !Ok(Bcrypt().setProperty(handle, BCRYPT_CHAINING_MODE,
                                        reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                                        sizeof(BCRYPT_CHAIN_MODE_CBC), 0))) {
      Bcrypt().closeAlgorithmProvider(handle, 0);
      CryptoFailed();
    }
  }
  // Only fully constructed objects reach this, so the handle is always open here.
  ~Algorithm() { Bcrypt().closeAlgorithmProvider(handle, 0); }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
};

}  // namespace

// Members are destroyed in reverse order, so the hash object is destroyed before the provider it
// came from is closed.
struct Sha256::Impl {
  Algorithm alg{BCRYPT_SHA256_ALGORITHM, false};
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Impl() {
    if (hash) Bcrypt().destroyHash(hash);
  }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // A null buffer with size 0 leaves the hash object's memory for CNG to allocate.
  if (!Ok(Bcrypt().createHash(impl_->alg.handle, &impl_->hash, nullptr, 0, nullptr, 0, 0))) CryptoFailed();
}
Sha256::~Sha256() = default;

void Sha256::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // CNG takes ULONG sizes, so large inputs are fed in pieces of at most 1 GiB; for example, 2.5
    // GiB goes in as 1, 1 and 0.5 GiB.
    ULONG chunk = ULONG(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
    if (!Ok(Bcrypt().hashData(impl_->hash, const_cast<PUCHAR>(p), chunk, 0))) CryptoFailed();
    p += chunk;
    size -= chunk;
  }
}

std::array<uint8_t, 32> Sha256::Final() {
  std::array<uint8_t, 32> digest{};
  if (!Ok(Bcrypt().finishHash(impl_->hash, digest.data(), ULONG(digest.size()), 0))) CryptoFailed();
  return digest;
}

struct AesCbc::Impl {
  Algorithm alg{BCRYPT_AES_ALGORITHM, true};
  BCRYPT_KEY_HANDLE key = nullptr;
  std::array<uint8_t, 16> iv{};  // BCryptEncrypt and BCryptDecrypt carry the chain in here
  bool encrypt = false;
  ~Impl() {
    if (key) Bcrypt().destroyKey(key);
  }
};

AesCbc::AesCbc(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv, Direction direction)
    : impl_(std::make_unique<Impl>()) {
  impl_->iv = iv;
  impl_->encrypt = direction == Direction::kEncrypt;
  // The raw 32-byte key gives AES-256 on the CBC provider; as with the hash, CNG allocates the key
  // object's memory.
  if (!Ok(Bcrypt().generateSymmetricKey(impl_->alg.handle, &impl_->key, nullptr, 0, const_cast<PUCHAR>(key.data()),
                                        ULONG(key.size()), 0)))
    CryptoFailed();
}
AesCbc::~AesCbc() = default;

void AesCbc::Apply(uint8_t* data, size_t size) {
  // Chosen once per call, since both functions take the same arguments.
  const auto cipher = impl_->encrypt ? Bcrypt().encrypt : Bcrypt().decrypt;
  while (size > 0) {
    // 1 GiB is a multiple of 16, so splitting the data never cuts an AES block in two.
    ULONG chunk = ULONG(size > (size_t(1) << 30) ? (size_t(1) << 30) : size);
    ULONG out = 0;
    // Null padding information and flags of 0 mean no padding. CNG writes the last ciphertext
    // block back into iv, so the next chunk or the next Apply continues the chain. Unpadded CBC
    // returns as many bytes as it takes, so any other count is a failure.
    if (!Ok(cipher(impl_->key, data, chunk, nullptr, impl_->iv.data(), ULONG(impl_->iv.size()), data, chunk, &out, 0)) ||
        out != chunk)
      CryptoFailed();
    data += chunk;
    size -= chunk;
  }
}

}  // namespace vornik::sevenzip
