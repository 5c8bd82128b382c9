// AES-128, SHA-1 and SHA-256 of the user API, over mbed TLS: single AES
// blocks (no state survives between calls), the six-block CBC-MAC of the
// directory channel, one-shot digests. Every routine answers 0 or a
// negative mbed TLS code and wipes its key schedule.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace userapi {

using Block = std::array<uint8_t, 16>;

inline constexpr size_t kMacInputLength = 96;  // six blocks
inline constexpr size_t kSha1Length = 20;
inline constexpr size_t kSha256Length = 32;

// AES-128 encryption (decryption) of one block under `key`, in place.
int aesEncryptBlock(uint8_t block[16], const uint8_t key[16]);
int aesDecryptBlock(uint8_t block[16], const uint8_t key[16]);
// The encryption of `input` into `output` (the Part's aesEncryptCbcBlock:
// one block with a zero chaining value).
int aesEncryptCbcBlock(const uint8_t input[16], const uint8_t key[16], uint8_t output[16]);
// CBC-MAC with a zero initial value over six blocks.
int aesCbcMac(const uint8_t key[16], const uint8_t input[kMacInputLength], uint8_t output[16]);

// Digests into `out` (20 or 32 bytes), with `*outLength` set to their length.
int sha1Digest(const uint8_t* data, size_t length, uint8_t out[kSha1Length], int* outLength);
int sha256Digest(const uint8_t* data, size_t length, uint8_t out[kSha256Length], int* outLength);

}  // namespace userapi
