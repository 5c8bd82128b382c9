// Random bytes for session keys, PIN-block keys and RSA padding, from the
// system's cryptographic random source.
#pragma once
#include <cstddef>

namespace tokenctl::crypto {

// 0, or kCryptoNoRandom / kCryptoBadArgument.
int CRYPTO_RandomBytes(void* out, size_t count);

// The random callback of mbed TLS's RSA encryption (f_rng); 0 on success.
int rsaRandomCallback(void* context, unsigned char* out, size_t count);

}  // namespace tokenctl::crypto
