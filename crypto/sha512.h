// SHA-384 and SHA-512 (FIPS 180-4): one core for both, block-wise.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QVSha512Context {
  uint64_t state[8];
  uint64_t bitLengthHigh;  // the 128-bit message length in bits
  uint64_t bitLengthLow;
  uint8_t block[128];
  uint32_t fill;
  int computed;
  int error;  // 0 none, 1 length overflow, 3 input after the result
} QVSha512Context;

void QVSha512_Starts(QVSha512Context* ctx, int is384);
int QVSha512_Update(QVSha512Context* ctx, const uint8_t* data, size_t length);
int QVSha512_Finalize(QVSha512Context* ctx);
// Writes the first `digestLength` bytes (48 or 64).
int QVSha512_Result(QVSha512Context* ctx, uint8_t* out, size_t digestLength);
void QVSha512_Compress(uint64_t state[8], const uint8_t* data, size_t blocks);

#ifdef __cplusplus
}
#endif
