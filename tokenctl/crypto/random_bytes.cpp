#include "tokenctl/crypto/random_bytes.h"

#include <mbedtls/error.h>

#include "platform/random.h"
#include "tokenctl/crypto/crypto_status.h"

namespace tokenctl::crypto {

int CRYPTO_RandomBytes(void* out, size_t count) {
  if (out == nullptr) return kCryptoBadArgument;
  if (count == 0) return kCryptoOk;
  return plat::randomBytes(out, count) ? kCryptoOk : kCryptoNoRandom;
}

int rsaRandomCallback(void*, unsigned char* out, size_t count) {
  // Any non-zero value makes mbed TLS give up the encryption.
  return CRYPTO_RandomBytes(out, count) == kCryptoOk ? 0 : MBEDTLS_ERR_ERROR_GENERIC_ERROR;
}

}  // namespace tokenctl::crypto
