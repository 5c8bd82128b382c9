// Key pairs generated on the token, the public-key reads and the raw RSA
// private-key operation behind signature and decryption.
#pragma once
#include <cstddef>
#include <cstdint>

#include "tokenctl/s_result.h"

namespace tokenctl {

// How many times key generation is run in one slot while the applet keeps
// producing a modulus shorter than the key length.
constexpr int kMaxKeyGenerations = 8;

constexpr size_t kPublicKeyBlob1024 = 134;
constexpr size_t kPublicKeyBlob2048 = 262;

// Low nibble 1: 1024 bits (a 134-byte PublicKeyBlob); anything else 2048.
inline size_t publicKeyBlobLength(int32_t keyType) {
  return (keyType & 0x0F) == 1 ? kPublicKeyBlob1024 : kPublicKeyBlob2048;
}

S_RESULT generateKeyPair(int32_t keyType, uint8_t* publicKeyBlob, int32_t* slot);
S_RESULT getKeyLength(int slot, int32_t* bits);
S_RESULT getPublicKey(int slot, uint8_t* blob);

// SET_KEY for the slot's private key, then KEY_OPERATION on the 128- or
// 256-byte block; the result is in the response data, whose length the
// caller checks.
S_RESULT TOOL_PrivateKeyOperation(int slot, const uint8_t* block, size_t length);

}  // namespace tokenctl
