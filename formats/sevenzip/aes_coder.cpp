/*
 * Parses the AES coder properties, derives the 256-bit key from a UTF-16 password, and decrypts a
 * CBC stream through a ByteSource. ParseAesProps yields the salt, initial vector and round power
 * that DeriveAesKey and MakeAesDecoder take. The decoder returns at most outSize bytes of
 * plaintext from the packed input.
 */
#include "formats/sevenzip/aes_coder.h"

#include <algorithm>
#include <cstring>

#include "formats/sevenzip/crypto.h"
#include "formats/sevenzip/error.h"

namespace vornik::sevenzip {

// Byte 0 holds the round power in its low 6 bits; bits 7 and 6 each add one to the salt and IV
// sizes, and the nibbles of byte 1 add the rest. Example: bytes D3 0F give power 19, salt 1+0=1
// byte and IV 1+15=16 bytes, so exactly 2+1+16=19 bytes are required.
AesCoderProps ParseAesProps(const std::vector<uint8_t>& props) {
  AesCoderProps p;
  if (props.empty()) Fail(ErrorKind::kUnsupported, "Unsupported AES properties");
  uint8_t b0 = props[0];
  p.numCyclesPower = b0 & 0x3F;
  // With both flag bits clear there is no salt or IV: the properties must be that single byte, and
  // iv stays all zero.
  if ((b0 & 0xC0) == 0) {
    if (props.size() != 1) Fail(ErrorKind::kUnsupported, "Unsupported AES properties");
  } else {
    if (props.size() < 2) Fail(ErrorKind::kUnsupported, "Unsupported AES properties");
    uint8_t b1 = props[1];
    size_t saltSize = ((b0 >> 7) & 1) + (b1 >> 4);
    size_t ivSize = ((b0 >> 6) & 1) + (b1 & 0x0F);
    if (props.size() != 2 + saltSize + ivSize) Fail(ErrorKind::kUnsupported, "Unsupported AES properties");
    p.salt.assign(props.begin() + 2, props.begin() + 2 + long(saltSize));
    // An IV shorter than 16 bytes fills the front of iv and leaves the rest zero.
    std::copy(props.begin() + 2 + long(saltSize), props.end(), p.iv.begin());
  }
  // 0x3F is let through as the no-hashing mode DeriveAesKey handles; other powers above 24 are
  // refused.
  if (p.numCyclesPower > 24 && p.numCyclesPower != 0x3F)
    Fail(ErrorKind::kUnsupported, "Unsupported AES key derivation");
  return p;
}

AesKey DeriveAesKey(const AesCoderProps& props, const std::u16string& password) {
  std::string pw;
  // Each UTF-16 unit becomes two bytes, low byte first.
  for (char16_t c : password) {
    pw.push_back(char(c & 0xFF));
    pw.push_back(char(c >> 8));
  }
  AesKey key{};
  if (props.numCyclesPower == 0x3F) {
    // no hashing: salt and password themselves, cut to the key size
    std::string raw(props.salt.begin(), props.salt.end());
    raw += pw;
    std::memcpy(key.data(), raw.data(), std::min(raw.size(), key.size()));
    return key;
  }
  // Many rounds go to the hash in one call: per-round calls would cost more than hashing.
  const size_t round = props.salt.size() + pw.size() + 8;
  // Example: no salt and a 3-character password give round = 0+6+8 = 14 bytes and perBatch =
  // 65536/14 = 4681. At power 19 (524288 rounds) that is 112 full Update calls and a last one of
  // 16 rounds.
  const size_t perBatch = std::max<size_t>(1, (size_t(1) << 16) / round);
  std::vector<uint8_t> batch(round * perBatch);
  for (size_t i = 0; i < perBatch; ++i) {
    uint8_t* r = batch.data() + i * round;
    std::copy(props.salt.begin(), props.salt.end(), r);
    std::memcpy(r + props.salt.size(), pw.data(), pw.size());
  }
  Sha256 sha;
  const uint64_t rounds = uint64_t(1) << props.numCyclesPower;
  for (uint64_t done = 0; done < rounds;) {
    size_t n = size_t(std::min<uint64_t>(perBatch, rounds - done));
    for (size_t i = 0; i < n; ++i) {
      // The last 8 bytes of each round hold the round's index, little-endian; salt and password
      // stay as written above.
      uint8_t* counter = batch.data() + i * round + round - 8;
      uint64_t c = done + i;
      for (int k = 0; k < 8; ++k) counter[k] = uint8_t(c >> (8 * k));
    }
    sha.Update(batch.data(), n * round);
    done += n;
  }
  return sha.Final();
}

namespace {

// Decrypts whole 16-byte blocks into buf_ and hands them out in Read calls. pos_ is the next byte
// to return, ready_ the end of the decrypted part, and have_ the end of the bytes read from input.
class AesDecoder : public ByteSource {
 public:
  AesDecoder(const AesKey& key, const std::array<uint8_t, 16>& iv, SourcePtr input, uint64_t outSize)
      : aes_(key, iv, AesCbc::Direction::kDecrypt), input_(std::move(input)), left_(outSize), buf_(AllocateBuffer(kSize, "AES buffer")) {}

  size_t Read(uint8_t* buf, size_t size) override {
    if (left_ == 0) return 0;
    if (pos_ == ready_) Refill();
    // Decrypted bytes beyond outSize, such as block padding, are never returned because left_ caps
    // each copy.
    size_t n = size_t(std::min<uint64_t>({uint64_t(size), uint64_t(ready_ - pos_), left_}));
    std::memcpy(buf, buf_.get() + pos_, n);
    pos_ += n;
    left_ -= n;
    return n;
  }

 private:
  static constexpr size_t kSize = size_t(1) << 16;

  void Refill() {
    // keep a partial block from the last read, then read up to a whole buffer
    size_t partial = have_ - ready_;
    std::memmove(buf_.get(), buf_.get() + ready_, partial);
    have_ = partial;
    pos_ = ready_ = 0;
    while (have_ < 16) {
      size_t n = input_->Read(buf_.get() + have_, kSize - have_);
      if (n == 0) Fail(ErrorKind::kCorrupt, "Damaged data: the encrypted stream ends early");
      have_ += n;
    }
    // Example: 40 bytes on hand give ready_ = 32; 8 bytes wait for the next Refill.
    ready_ = have_ & ~size_t(15);
    aes_.Apply(buf_.get(), ready_);
  }

  AesCbc aes_;
  SourcePtr input_;
  uint64_t left_;
  RawBuffer buf_;
  size_t pos_ = 0, ready_ = 0, have_ = 0;
};

}  // namespace

SourcePtr MakeAesDecoder(const AesKey& key, const std::array<uint8_t, 16>& iv, SourcePtr input, uint64_t outSize) {
  return std::make_unique<AesDecoder>(key, iv, std::move(input), outSize);
}

}  // namespace vornik::sevenzip
