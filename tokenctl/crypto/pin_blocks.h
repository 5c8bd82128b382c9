// The AES PIN blocks of PIN mode 0x40. P is the PIN (6 to 16 bytes) padded
// with zero bytes to 16 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tokenctl::crypto {

constexpr size_t kAesVerifyBlockLength = 48;
constexpr size_t kAesChangeBlockLength = 32;

// The verification block: Kp = AES(P, P); a random K; block = AES-CBC under
// Kp of challenge || K || P; check value = AES(Kp, challenge XOR K), the key
// of the change block that follows.
int CRYPTO_AesPinBlockEx(const uint8_t* challenge, const uint8_t* pin, size_t pinLength,
                         uint8_t block[kAesVerifyBlockLength], uint8_t checkValue[16]);
// The change block: AES-CBC under the check value of P || P of the new PIN.
int CRYPTO_AesPinBlock(const uint8_t checkValue[16], const uint8_t* pin, size_t pinLength,
                       uint8_t block[kAesChangeBlockLength]);

}  // namespace tokenctl::crypto
