// SHA-224 and SHA-256 (FIPS 180-4): one core for both, block-wise.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVSha256Context {
  uint32_t state[8];
  uint64_t bitLength;
  uint8_t block[64];
  uint32_t fill;
  int computed;
  int error;  // 0 none, 1 length overflow, 3 input after the result
  int is224;
} QVSha256Context;

void QVSha256_Starts(QVSha256Context* ctx, int is224);
int QVSha256_Update(QVSha256Context* ctx, const uint8_t* data, size_t length);
int QVSha256_Finalize(QVSha256Context* ctx);
int QVSha224_Result(QVSha256Context* ctx, uint8_t out[28]);
int QVSha256_Result(QVSha256Context* ctx, uint8_t out[32]);
// Compresses `blocks` consecutive 64-byte blocks into the chaining words.
void QVSha256_Compress(uint32_t state[8], const uint8_t* data, size_t blocks);

#ifdef __cplusplus
}
#endif
