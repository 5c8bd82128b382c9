// The process-wide random bit generator: a Hash_DRBG with SHA-256 seeded
// from the platform, followed by a continuous test of its output. Shared by
// every thread of the process and serialised inside.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0, or 13, 15, 94 (continuous test failed; the output is zeroed), 202,
// 303, 304, 305 (more than 8192 bytes).
int QVRandom_Generate(uint8_t* out, size_t length);
// Reseeds with fresh entropy and `data` as additional input; -1 before the
// generator exists.
int QVRandom_Seed(const uint8_t* data, size_t length);

#ifdef __cplusplus
}
#endif
