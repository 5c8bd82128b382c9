// HAS-160 (TTAS.KO-12.0011/R2): little-endian words, 64-byte blocks,
// 20-byte digest. Non-approved like SHA-1.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVHas160Context {
  uint32_t state[5];
  uint32_t bitLength[2];  // low word, high word
  uint8_t block[64];
} QVHas160Context;

void QVHas160_Starts(QVHas160Context* ctx);
int QVHas160_Update(QVHas160Context* ctx, const uint8_t* data, size_t length);
// Writes the digest and wipes the chaining values and the block.
int QVHas160_Final(QVHas160Context* ctx, uint8_t out[20]);
// One-shot digest without a context; 1 on a null output or null input with
// a length.
int QVHas160_Digest(const uint8_t* data, size_t length, uint8_t out[20]);
void QVHas160_Compress(uint32_t state[5], const uint8_t* block);

#ifdef __cplusplus
}
#endif
