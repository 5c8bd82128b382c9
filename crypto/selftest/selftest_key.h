// The built-in key pair of the RSA power-up self-tests.
#pragma once
#include <cstdint>

namespace qvselftest {

extern const uint8_t kTestPrivateKey[];
extern const int32_t kTestPrivateKeyLength;
extern const uint8_t kTestPublicKey[];
extern const int32_t kTestPublicKeyLength;

}  // namespace qvselftest
