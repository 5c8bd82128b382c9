/*
 * Wraps mbed TLS for single AES-128 blocks, a fixed-length CBC-MAC and one-shot SHA digests. The
 * block functions share aesBlock, which builds a key schedule for one call and releases it on
 * return, so nothing carries over between calls. A result of 0 means success, and other codes pass
 * through to the caller.
 */
#include "userapi/aes_sha.h"

#include <mbedtls/aes.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>

#include "platform/secure.h"

namespace userapi {

namespace {

// Ties the context to a scope, so early returns on errors release it too. Copying is disabled to
// leave a single owner.
class AesKey {
 public:
  AesKey() { mbedtls_aes_init(&ctx_); }
  ~AesKey() { mbedtls_aes_free(&ctx_); }  // wipes the schedule
  AesKey(const AesKey&) = delete;
  AesKey& operator=(const AesKey&) = delete;
  mbedtls_aes_context* get() { return &ctx_; }

 private:
  mbedtls_aes_context ctx_;
};

int aesBlock(int mode, const uint8_t key[16], const uint8_t in[16], uint8_t out[16]) {
  AesKey ctx;
  // AES decryption uses a different schedule from encryption, so the setup must match the mode
  // given to the cipher call. The 128 is the key size in bits.
  int rc = mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(ctx.get(), key, 128)
                                       : mbedtls_aes_setkey_dec(ctx.get(), key, 128);
  if (rc != 0) return rc;
  return mbedtls_aes_crypt_ecb(ctx.get(), mode, in, out);
}

}  // namespace

int aesEncryptBlock(uint8_t block[16], const uint8_t key[16]) {
  // Input and output are the same buffer here, which the single-block cipher call allows.
  return aesBlock(MBEDTLS_AES_ENCRYPT, key, block, block);
}

int aesDecryptBlock(uint8_t block[16], const uint8_t key[16]) {
  return aesBlock(MBEDTLS_AES_DECRYPT, key, block, block);
}

int aesEncryptCbcBlock(const uint8_t input[16], const uint8_t key[16], uint8_t output[16]) {
  // With a zero chaining value the CBC XOR changes nothing, so plain encryption of the block gives
  // the same result.
  return aesBlock(MBEDTLS_AES_ENCRYPT, key, input, output);
}

int aesCbcMac(const uint8_t key[16], const uint8_t input[kMacInputLength], uint8_t output[16]) {
  AesKey ctx;
  int rc = mbedtls_aes_setkey_enc(ctx.get(), key, 128);
  if (rc != 0) return rc;
  // mbed TLS updates the IV as it goes, so it has to be a writable local that starts at zero for
  // each call.
  uint8_t iv[16] = {};
  uint8_t chained[kMacInputLength];
  rc = mbedtls_aes_crypt_cbc(ctx.get(), MBEDTLS_AES_ENCRYPT, kMacInputLength, iv, input, chained);
  if (rc == 0) {
    // The MAC is the last ciphertext block, bytes 80 to 95 of 96. On failure output is left
    // untouched.
    for (int i = 0; i < 16; ++i) output[i] = chained[kMacInputLength - 16 + i];
  }
  // The earlier cipher blocks are not part of the result, so they are wiped on success and failure
  // alike.
  plat::secureZero(chained, sizeof chained);
  plat::secureZero(iv, sizeof iv);
  return rc;
}

int sha1Digest(const uint8_t* data, size_t length, uint8_t out[kSha1Length], int* outLength) {
  // A null pointer is accepted only for empty input, which still has a digest. outLength may be
  // null and is written only on success.
  if (data == nullptr && length != 0) return -1;
  const int rc = mbedtls_sha1_ret(data, length, out);
  if (rc == 0 && outLength != nullptr) *outLength = static_cast<int>(kSha1Length);
  return rc;
}

int sha256Digest(const uint8_t* data, size_t length, uint8_t out[kSha256Length], int* outLength) {
  if (data == nullptr && length != 0) return -1;
  // The final 0 selects SHA-256; 1 would select SHA-224.
  const int rc = mbedtls_sha256_ret(data, length, out, 0);
  if (rc == 0 && outLength != nullptr) *outLength = static_cast<int>(kSha256Length);
  return rc;
}

}  // namespace userapi
