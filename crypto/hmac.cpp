/*
 * Computes a keyed MAC with two hash contexts, each started on one block of key mixed with a
 * constant. Init absorbs both pads up front, Update feeds message bytes to the inner hash alone,
 * and Final passes the inner digest through the outer hash. Final clears a non-null context even
 * when it fails, so another MAC needs a new Init.
 */
#include "crypto/hmac.h"

#include <cstring>

#include "crypto/module_state.h"
#include "crypto/status.h"
#include "platform/secure.h"

namespace {

// The state pointer is untyped, so the family decides which type it is cast to; any other family
// is refused.
int feed(QVHashContext* ctx, const uint8_t* data, size_t length) {
  if (ctx->family == QV_HASH_FAMILY_SHA) {
    return QVHash_UpdateCore(data, length, static_cast<QVShaState*>(ctx->state));
  }
  if (ctx->family == QV_HASH_FAMILY_HAS160) {
    return QVHas160_Update(static_cast<QVHas160Context*>(ctx->state), data, length);
  }
  return QV_ERR_HASH;
}

int startWithPad(QVHashContext* ctx, int hash, const uint8_t* pad, int blockLength) {
  int status = QVHash_InitContext(ctx, hash);
  if (status == QV_OK) status = QVHash_Init(ctx);
  if (status == QV_OK) status = feed(ctx, pad, size_t(blockLength));
  return status;
}

}  // namespace

extern "C" {

void QVHmac_Clear(QVHmacContext* ctx) {
  if (ctx == nullptr) return;
  QVHash_ClearContext(&ctx->inner);
  QVHash_ClearContext(&ctx->outer);
  plat::secureZero(ctx, sizeof *ctx);
}

int QVHmac_Init(QVHmacContext* ctx, int hash, const uint8_t* key, size_t keyLength) {
  QVCrypto_Initialize();
  if (ctx == nullptr) return QV_ERR_NULL_OUTPUT;
  // Overwrites the owned state pointers without freeing them, so a context still in use must go
  // through QVHmac_Clear first.
  std::memset(ctx, 0, sizeof *ctx);
  int digestLength = QVHash_GetDigestLength(hash);
  if (hash < QV_HASH_SHA1 || hash > QV_HASH_HAS160) return QV_ERR_BAD_HASH_ID;
  ctx->digestLength = digestLength;
  ctx->blockLength = QVHash_GetBlockLength(hash);
  if (key == nullptr && keyLength != 0) return QV_ERR_NULL_OUTPUT;

  uint8_t padded[QV_HASH_MAX_BLOCK] = {};
  int status = QV_OK;
  // A key longer than one block is replaced by its digest: with SHA-256, a 65-byte key becomes 32
  // bytes plus zeros, while a 64-byte key is copied as it is.
  if (keyLength > size_t(ctx->blockLength)) {
    status = QVHash_Digest(padded, hash, key, keyLength);
  } else if (keyLength != 0) {
    std::memcpy(padded, key, keyLength);
  }
  if (status == QV_OK) {
    for (int i = 0; i < QV_HASH_MAX_BLOCK; ++i) {
      // Beyond the hash's block length the pads hold the bare constants, and startWithPad does not
      // feed those bytes.
      uint8_t k = i < ctx->blockLength ? padded[i] : 0;
      ctx->innerPad[i] = k ^ 0x36;
      ctx->outerPad[i] = k ^ 0x5c;
    }
    status = startWithPad(&ctx->inner, hash, ctx->innerPad, ctx->blockLength);
  }
  if (status == QV_OK) status = startWithPad(&ctx->outer, hash, ctx->outerPad, ctx->blockLength);
  plat::secureZero(padded, sizeof padded);
  if (status != QV_OK) QVHmac_Clear(ctx);
  return status;
}

int QVHmac_Update(QVHmacContext* ctx, const uint8_t* data, size_t length) {
  int status = QVCrypto_CheckState();
  if (status != QV_OK) return status;
  if (ctx == nullptr) return QV_ERR_NULL_OUTPUT;
  return feed(&ctx->inner, data, length);
}

int QVHmac_Final(QVHmacContext* ctx, uint8_t* out, size_t* macLength) {
  if (ctx == nullptr) return QV_ERR_NULL_OUTPUT;
  uint8_t innerDigest[QV_HASH_MAX_DIGEST];
  uint8_t outerDigest[QV_HASH_MAX_DIGEST];
  int status = out != nullptr && macLength != nullptr ? QV_OK : QV_ERR_NULL_OUTPUT;
  if (status == QV_OK) status = QVHash_Final(&ctx->inner, innerDigest);
  if (status == QV_OK) status = feed(&ctx->outer, innerDigest, size_t(ctx->digestLength));
  if (status == QV_OK) status = QVHash_Final(&ctx->outer, outerDigest);
  if (status == QV_OK) {
    size_t n = *macLength;
    // With SHA-256, a request of 0 or 100 yields 32 bytes and a request of 16 the first 16;
    // macLength then reports the count written.
    if (n == 0 || n > size_t(ctx->digestLength)) n = size_t(ctx->digestLength);
    std::memcpy(out, outerDigest, n);
    *macLength = n;
  }
  plat::secureZero(innerDigest, sizeof innerDigest);
  plat::secureZero(outerDigest, sizeof outerDigest);
  // Both states and the pads go on every path: the context can be dropped.
  QVHmac_Clear(ctx);
  return status;
}

int QVHmac_Compute(int hash, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
                   uint8_t* out, size_t* macLength) {
  QVHmacContext ctx;
  int status = QVHmac_Init(&ctx, hash, key, keyLength);
  if (status == QV_OK) status = QVHmac_Update(&ctx, data, dataLength);
  // QVHmac_Final clears the context itself; only the earlier failures need the clear below.
  if (status == QV_OK) return QVHmac_Final(&ctx, out, macLength);
  QVHmac_Clear(&ctx);
  return status;
}

}  // extern "C"
