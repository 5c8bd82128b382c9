// RSA PKCS#1 v1.5 (block type 2) encryption under a PublicKeyBlob through
// mbed TLS: the session keys of key import and the RSA PIN blocks travel this
// way under the token's IssuerPublicKey; and the removal of that padding from
// a decrypted block.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

constexpr size_t kChallengeLength = 16;
constexpr size_t kMinPinLength = 6;
constexpr size_t kMaxPinLength = 16;

// challenge (16 bytes) || PIN (6 to 16 bytes) under the key; *outLength =
// the modulus length.
int CRYPTO_RsaEncryptPinBlock(const uint8_t* blob, size_t blobLength, const uint8_t* challenge, const uint8_t* pin,
                              size_t pinLength, uint8_t* out, size_t capacity, size_t* outLength);
// A 16-byte key under the key; *outLength = the modulus length.
int CRYPTO_RsaWrapKey(const uint8_t* blob, size_t blobLength, const uint8_t* key, size_t keyLength, uint8_t* out,
                      size_t capacity, size_t* outLength);

// The message inside a type-2 block of 128 or 256 bytes (mode must be 1):
// 00 02, at least 8 non-zero padding bytes, 00, message.
int CRYPTO_RsaUnpad(int mode, const uint8_t* block, size_t blockLength, uint8_t* out, size_t capacity,
                    size_t* outLength);

}  // namespace tokenctl::crypto
