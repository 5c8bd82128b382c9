// The block-cipher helpers over AES-128 and two-key triple DES (mbed TLS)
// and SEED (the toolkit's), all with 16-byte keys and an all-zero initial
// value. Types:
//   0  ECB encryption of the padded input
//   1  CBC encryption of the padded input
//   2  4-byte MAC: the first 4 bytes of the last block of the CBC encryption
//      of the padded input
//   10, 11, 12  as 0, 1, 2 on input that is already a whole number of
//      blocks, without padding (other lengths are refused)
// Padding is CRYPTO_PadIso7816's rule. Every helper answers 0 or
// kCryptoBadArgument (or an mbed TLS code) and writes nothing to
// `out` unless the whole result fits `capacity`.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

enum CipherType : int {
  kCipherEcb = 0,
  kCipherCbc = 1,
  kCipherMac = 2,
  kCipherEcbAligned = 10,
  kCipherCbcAligned = 11,
  kCipherMacAligned = 12,
};
constexpr size_t kMacLength = 4;

// ECB, CBC or MAC of up to 240 (AES) or 256 (triple DES, SEED) input bytes.
int CRYPTO_AesCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length, uint8_t* out,
                     size_t capacity, size_t* outLength);
int CRYPTO_Des3Cipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength);
int CRYPTO_SeedCipher(int type, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength);

// Key-import chunks: mode 0 ECB, 1 CBC, of the padded input (at most 240
// bytes).
int CRYPTO_AesEncrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                      uint8_t* out, size_t capacity, size_t* outLength);
int CRYPTO_Des3Encrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       uint8_t* out, size_t capacity, size_t* outLength);
int CRYPTO_SeedEncrypt(int mode, const uint8_t* key, size_t keyLength, const uint8_t* in, size_t length,
                       uint8_t* out, size_t capacity, size_t* outLength);

// The token's FCI cipher ids.
constexpr uint8_t kCipherIdTripleDes = 0x10;
constexpr uint8_t kCipherIdSeed = 0x20;
constexpr uint8_t kCipherIdAes = 0x40;

// The Cipher helper of a cipher id; null for an unknown id.
using CipherHelper = int (*)(int, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*, size_t, size_t*);
CipherHelper cipherHelperFor(uint8_t cipherId);

}  // namespace tokenctl::crypto
