// Status of the token control crypto helpers. These values stay inside the
// library: callers turn any non-zero status into an S_RESULT.
#pragma once
#include <cstddef>

namespace tokenctl::crypto {

constexpr int kCryptoOk = 0;
// A null pointer, a key that is not 16 bytes, a length out of range or an
// output buffer too small.
constexpr int kCryptoBadArgument = 1;
// A PKCS#1 v1.5 block that is not of the expected form.
constexpr int kCryptoBadPadding = 2;
// The random source failed.
constexpr int kCryptoNoRandom = 3;
// Anything else is an mbed TLS error code (negative).

constexpr size_t kKeyLength = 16;

}  // namespace tokenctl::crypto
