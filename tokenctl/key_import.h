// Import of an RSA key pair made elsewhere: the public key in the clear into
// the slot's public-key file, the private key as a 642-byte PrivateKeyBlob
// encrypted chunk by chunk under a fresh session key, which travels wrapped
// under the token's IssuerPublicKey.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/secure.h"
#include "tokenctl/s_result.h"

namespace tokenctl {

constexpr size_t kPrivateKeyBlobLength = 642;
constexpr uint8_t kPrivateKeyModulusAndExponent = 2;
constexpr uint8_t kPrivateKeyCrt = 3;

// A value of a PrivateKeyBlob field, right-aligned in the field.
struct KeyPart {
  const uint8_t* data;
  size_t length;
};

// The blob: type, bits/32, each part right-aligned in a field of
// `fieldLength` bytes, zero bytes to the end. 0xF04 for a part longer than
// its field, 0xF01 for a missing one.
S_RESULT buildPrivateKeyBlob(uint8_t type, int32_t bits, size_t fieldLength, const KeyPart* parts, size_t count,
                             plat::SecureBytes& blob);

// Slot -1 takes a new slot; *slotOut receives the slot used. Bits 1024 or
// 2048 (0xF04), slot -1 or a key slot (0xF03).
S_RESULT storePublicKey(int32_t slot, int32_t bits, const uint8_t* modulus, const uint8_t* exponent,
                        int32_t* slotOut);
S_RESULT storePrivateKey(int32_t slot, int32_t bits, uint8_t type, size_t fieldLength, const KeyPart* parts,
                         size_t count, int32_t* slotOut);

}  // namespace tokenctl
