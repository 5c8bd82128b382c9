/*
 * Builds the AES blocks that carry a PIN in encrypted form, for verification and for a PIN change.
 * The two are chained: the check value from CRYPTO_AesPinBlockEx keys CRYPTO_AesPinBlock, so a
 * change needs a verification block made first and its check value kept until then.
 */
#include "tokenctl/crypto/pin_blocks.h"

#include <cstring>

#include "platform/secure.h"
#include "tokenctl/crypto/block_ciphers.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/random_bytes.h"
#include "tokenctl/crypto/rsa_wrap.h"

namespace tokenctl::crypto {
namespace {

bool pinLengthOk(const uint8_t* pin, size_t length) {
  return pin != nullptr && length >= kMinPinLength && length <= kMaxPinLength;
}

// A wiping 16-byte block.
struct SecretBlock {
  uint8_t bytes[16] = {};
  ~SecretBlock() { plat::secureZero(bytes, sizeof bytes); }
};

// The length must have passed pinLengthOk, or the copy would run past the 16 bytes.
void zeroPaddedPin(const uint8_t* pin, size_t length, uint8_t out[16]) {
  std::memset(out, 0, 16);
  std::memcpy(out, pin, length);
}

}  // namespace

int CRYPTO_AesPinBlockEx(const uint8_t* challenge, const uint8_t* pin, size_t pinLength,
                         uint8_t block[kAesVerifyBlockLength], uint8_t checkValue[16]) {
  if (challenge == nullptr || !pinLengthOk(pin, pinLength) || block == nullptr || checkValue == nullptr) {
    return kCryptoBadArgument;
  }
  // Wiped by their destructors, so the early returns below leave no key or PIN on the stack.
  SecretBlock p, kp, k, mixed;
  zeroPaddedPin(pin, pinLength, p.bytes);
  size_t length = 0;
  // The padded PIN is both key and data. The aligned type keeps the result at 16 bytes; a padding
  // type would add a block to a PIN block ending in 0x80 and no longer fit.
  int status = CRYPTO_AesCipher(kCipherEcbAligned, p.bytes, 16, p.bytes, 16, kp.bytes, 16, &length);
  if (status != kCryptoOk) return status;
  status = CRYPTO_RandomBytes(k.bytes, 16);
  if (status != kCryptoOk) return status;

  plat::SecureBytes plain(kAesVerifyBlockLength);
  std::memcpy(plain.data(), challenge, 16);
  std::memcpy(plain.data() + 16, k.bytes, 16);
  std::memcpy(plain.data() + 32, p.bytes, 16);
  status = CRYPTO_AesCipher(kCipherCbcAligned, kp.bytes, 16, plain.data(), plain.size(), block,
                            kAesVerifyBlockLength, &length);
  if (status != kCryptoOk) return status;

  // K is new on each call, so the check value changes even for the same PIN and challenge. If this
  // last step fails, `block` is already filled, so the status decides whether it may be used.
  for (size_t i = 0; i < 16; ++i) mixed.bytes[i] = challenge[i] ^ k.bytes[i];
  return CRYPTO_AesCipher(kCipherEcbAligned, kp.bytes, 16, mixed.bytes, 16, checkValue, 16, &length);
}

int CRYPTO_AesPinBlock(const uint8_t checkValue[16], const uint8_t* pin, size_t pinLength,
                       uint8_t block[kAesChangeBlockLength]) {
  if (checkValue == nullptr || !pinLengthOk(pin, pinLength) || block == nullptr) return kCryptoBadArgument;
  plat::SecureBytes plain(kAesChangeBlockLength);
  zeroPaddedPin(pin, pinLength, plain.data());
  std::memcpy(plain.data() + 16, plain.data(), 16);
  size_t length = 0;
  return CRYPTO_AesCipher(kCipherCbcAligned, checkValue, 16, plain.data(), plain.size(), block,
                          kAesChangeBlockLength, &length);
}

}  // namespace tokenctl::crypto
