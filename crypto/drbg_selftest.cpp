// Known-answer test of the Hash_DRBG on a context of its own: SHA-224,
// instantiate, generate, reseed, generate, compare.
#include <cstring>

#include "crypto/drbg.h"
#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/status.h"

namespace {

// Fixed entropy is passed in so that nothing is gathered from the platform and the output is
// repeatable. Changing an input or the call sequence changes the expected bytes.
const uint8_t kEntropy[24] = {
    0x10, 0x17, 0x1e, 0x25, 0x2c, 0x33, 0x3a, 0x41, 0x48, 0x4f, 0x56, 0x5d,
    0x64, 0x6b, 0x72, 0x79, 0x80, 0x87, 0x8e, 0x95, 0x9c, 0xa3, 0xaa, 0xb1,
};
const uint8_t kNonce[12] = {
    0x20, 0x25, 0x2a, 0x2f, 0x34, 0x39, 0x3e, 0x43, 0x48, 0x4d, 0x52, 0x57,
};
const uint8_t kReseedEntropy[24] = {
    0xa0, 0xa3, 0xa6, 0xa9, 0xac, 0xaf, 0xb2, 0xb5, 0xb8, 0xbb, 0xbe, 0xc1,
    0xc4, 0xc7, 0xca, 0xcd, 0xd0, 0xd3, 0xd6, 0xd9, 0xdc, 0xdf, 0xe2, 0xe5,
};
// One SHA-224 digest long, so a single hash of V produces the whole output.
const uint8_t kExpected[28] = {
    0xc8, 0x46, 0x73, 0x3c, 0x95, 0xcd, 0xed, 0xec, 0x0c, 0xd6, 0x5e, 0x8c,
    0x79, 0x8e, 0xfd, 0x69, 0x25, 0x33, 0x27, 0x9a, 0x27, 0x59, 0x29, 0x82,
    0x8f, 0x30, 0xaa, 0x66,
};

}  // namespace

extern "C" int QVSelfTest_HashDrbg(void) {
  QVDrbgContext* ctx = nullptr;
  if (QVDrbg_NewContext(&ctx) != QV_OK) return QV_ERR_MEMORY;
  // From here a failure skips the remaining steps but still reaches the free at the end.
  int status = QVCrypto_EntryGuard();
  uint8_t out[28];
  if (status == QV_OK) {
    ctx->hash = QV_HASH_SHA224;
    status = QVDrbg_Instantiate(ctx, QV_DRBG_STRENGTH_MAX, QV_DRBG_PREDICTION_UNSUPPORTED, kNonce, sizeof kNonce,
                                nullptr, 0, kEntropy, sizeof kEntropy);
  }
  // This output is overwritten later, but the call matters: it advances V, which the reseed hashes
  // in.
  if (status == QV_OK) status = QVDrbg_Generate(ctx, out, sizeof out * 8, 0, 0, nullptr, 0, nullptr, 0);
  if (status == QV_OK) status = QVDrbg_Reseed(ctx, nullptr, 0, kReseedEntropy, sizeof kReseedEntropy);
  if (status == QV_OK) {
    // The value 2 passed as prediction request differs from the request value 1, so no extra
    // reseed happens.
    status = QVDrbg_Generate(ctx, out, sizeof out * 8, QV_DRBG_STRENGTH_MAX, QV_DRBG_PREDICTION_UNSUPPORTED,
                             nullptr, 0, nullptr, 0);
  }
  if (status == QV_OK && std::memcmp(out, kExpected, sizeof kExpected) != 0) status = QV_ERR_SELFTEST_DRBG;
  QVDrbg_FreeContext(ctx);
  return status;
}
