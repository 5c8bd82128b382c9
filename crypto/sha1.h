// SHA-1 (FIPS 180-4), block-wise. Non-approved: the hash front refuses it
// while the module's non-approved flag is 0.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVSha1Context {
  uint32_t state[5];
  uint64_t bitLength;
  uint8_t block[64];
  uint32_t fill;
  int computed;
  int error;  // 0 none, 1 length overflow, 3 input after the result
} QVSha1Context;

void QVSha1_Starts(QVSha1Context* ctx);
int QVSha1_Update(QVSha1Context* ctx, const uint8_t* data, size_t length);
int QVSha1_Finalize(QVSha1Context* ctx);
int QVSha1_Result(QVSha1Context* ctx, uint8_t out[20]);
void QVSha1_Compress(uint32_t state[5], const uint8_t* data, size_t blocks);

#ifdef __cplusplus
}
#endif
