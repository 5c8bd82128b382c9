// HMAC (RFC 2104) over the hashes of crypto/hash.h, streaming and one-shot.
// The pads and both hash states are wiped when the MAC is finished or the
// context is cleared.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "crypto/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVHmacContext {
  int blockLength;
  int digestLength;
  uint8_t innerPad[QV_HASH_MAX_BLOCK];
  uint8_t outerPad[QV_HASH_MAX_BLOCK];
  QVHashContext inner;
  QVHashContext outer;
} QVHmacContext;

// 0, 12 (hash id outside 3..8), 13, 15, 202.
int QVHmac_Init(QVHmacContext* ctx, int hash, const uint8_t* key, size_t keyLength);
int QVHmac_Update(QVHmacContext* ctx, const uint8_t* data, size_t length);
// *macLength 0 means the full digest; longer requests are cut to it.
int QVHmac_Final(QVHmacContext* ctx, uint8_t* out, size_t* macLength);
int QVHmac_Compute(int hash, const uint8_t* key, size_t keyLength, const uint8_t* data, size_t dataLength,
                   uint8_t* out, size_t* macLength);
// For a context abandoned before QVHmac_Final; takes null.
void QVHmac_Clear(QVHmacContext* ctx);

#ifdef __cplusplus
}
#endif
