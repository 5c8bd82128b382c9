/*
 * Encrypts PINs and session keys under an RSA public key given as a blob, and removes PKCS#1 v1.5
 * padding from decrypted blocks. Both encrypting functions check their own input and then share
 * encryptUnderBlob, which validates the blob, loads a key context for that one call and frees it
 * again. CRYPTO_RsaUnpad stands apart: it does no RSA and works on a block that is already
 * decrypted.
 */
#include "tokenctl/crypto/rsa_wrap.h"

#include <mbedtls/rsa.h>

#include <cstring>

#include "platform/secure.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/random_bytes.h"

namespace tokenctl::crypto {
namespace {

constexpr size_t kBlobHeader = 2;
constexpr size_t kExponentLength = 4;
constexpr size_t kMinPaddingBytes = 8;

// The modulus length of a valid PublicKeyBlob (byte 0 = 0x01, byte 1 = 0x20
// or 0x40, long enough for modulus and exponent), else 0.
size_t blobModulusLength(const uint8_t* blob, size_t blobLength) {
  if (blob == nullptr || blobLength < kBlobHeader || blob[0] != 0x01) return 0;
  if (blob[1] != 0x20 && blob[1] != 0x40) return 0;
  // 0x20 gives 128 bytes and 0x40 gives 256, so the blob must hold at least 134 or 262 bytes.
  // Longer blobs are accepted and the rest is ignored.
  const size_t modulus = size_t{blob[1]} * 4;
  return blobLength >= modulus + kBlobHeader + kExponentLength ? modulus : 0;
}

int encryptUnderBlob(const uint8_t* blob, size_t blobLength, const uint8_t* message, size_t messageLength,
                     uint8_t* out, size_t capacity, size_t* outLength) {
  const size_t modulus = blobModulusLength(blob, blobLength);
  // mbed TLS writes a full modulus length to `out` without knowing its capacity, so the room has
  // to be checked here.
  if (modulus == 0 || out == nullptr || outLength == nullptr || capacity < modulus) return kCryptoBadArgument;
  mbedtls_rsa_context rsa;
  mbedtls_rsa_init(&rsa, MBEDTLS_RSA_PKCS_V15, 0);
  // Only the modulus and the exponent are imported, both big-endian; the null arguments stand for
  // the private parts. The status is carried through the steps instead of returned early, so that
  // the context is freed on every path.
  int status = mbedtls_rsa_import_raw(&rsa, blob + kBlobHeader, modulus, nullptr, 0, nullptr, 0, nullptr, 0,
                                      blob + kBlobHeader + modulus, kExponentLength);
  if (status == 0) status = mbedtls_rsa_complete(&rsa);
  if (status == 0) status = mbedtls_rsa_check_pubkey(&rsa);
  if (status == 0) {
    // The padding takes at least 11 bytes, so a 128-byte modulus has room for 117 message bytes; a
    // longer message comes back as an mbed TLS error.
    status = mbedtls_rsa_pkcs1_encrypt(&rsa, rsaRandomCallback, nullptr, MBEDTLS_RSA_PUBLIC, messageLength, message,
                                       out);
  }
  mbedtls_rsa_free(&rsa);
  if (status == 0) *outLength = modulus;
  return status;
}

}  // namespace

int CRYPTO_RsaEncryptPinBlock(const uint8_t* blob, size_t blobLength, const uint8_t* challenge, const uint8_t* pin,
                              size_t pinLength, uint8_t* out, size_t capacity, size_t* outLength) {
  if (challenge == nullptr || pin == nullptr || pinLength < kMinPinLength || pinLength > kMaxPinLength) {
    return kCryptoBadArgument;
  }
  // Sized for the longest PIN, but only the bytes in use are encrypted, so the PIN goes in without
  // zero padding, unlike in the AES blocks.
  plat::SecureBytes message(kChallengeLength + kMaxPinLength);
  std::memcpy(message.data(), challenge, kChallengeLength);
  std::memcpy(message.data() + kChallengeLength, pin, pinLength);
  return encryptUnderBlob(blob, blobLength, message.data(), kChallengeLength + pinLength, out, capacity, outLength);
}

int CRYPTO_RsaWrapKey(const uint8_t* blob, size_t blobLength, const uint8_t* key, size_t keyLength, uint8_t* out,
                      size_t capacity, size_t* outLength) {
  if (key == nullptr || keyLength != kKeyLength) return kCryptoBadArgument;
  return encryptUnderBlob(blob, blobLength, key, keyLength, out, capacity, outLength);
}

int CRYPTO_RsaUnpad(int mode, const uint8_t* block, size_t blockLength, uint8_t* out, size_t capacity,
                    size_t* outLength) {
  if (mode != 1 || block == nullptr || outLength == nullptr || (blockLength != 128 && blockLength != 256)) {
    return kCryptoBadArgument;
  }
  // Every byte is looked at and no branch depends on one, so the time taken
  // does not tell where a block went wrong.
  size_t bad = block[0] | (block[1] ^ 0x02u);
  size_t separator = 0;
  size_t found = 0;  // all ones once the first zero byte after 00 02 was seen
  for (size_t i = 2; i < blockLength; ++i) {
    // A zero byte minus 1 wraps round and sets the top bit, which the multiplication spreads to
    // all ones; a byte such as 5 gives 4, top bit clear, and so 0.
    const size_t zero = ((size_t{block[i]} - 1) >> (sizeof(size_t) * 8 - 1)) * ~size_t{0};  // all ones for 00
    // Set only at the first zero byte, so zero bytes inside the message do not move the separator.
    const size_t first = zero & ~found;
    separator = (separator & ~first) | (i & first);
    found |= zero;
  }
  bad |= ~found;
  // The first zero byte must come after at least 8 padding bytes.
  bad |= ((separator - (2 + kMinPaddingBytes)) >> (sizeof(size_t) * 8 - 1));
  // A separator at index 9 makes the subtraction above wrap and sets `bad`; index 10 gives 0 and
  // passes. All the form errors share this one status, decided after the whole scan.
  if (bad != 0) return kCryptoBadPadding;
  // With a 128-byte block and the separator at 10, the message is 117 bytes. A separator in the
  // last byte gives an empty message, which is accepted even with a null `out`.
  const size_t messageLength = blockLength - separator - 1;
  if (messageLength > capacity || (out == nullptr && messageLength > 0)) return kCryptoBadArgument;
  if (messageLength > 0) std::memcpy(out, block + separator + 1, messageLength);
  *outLength = messageLength;
  return kCryptoOk;
}

}  // namespace tokenctl::crypto
