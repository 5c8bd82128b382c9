// What these crypto parts need from the module core: the entry guard, the
// non-approved flag, the process-wide random generator and the hashes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvlink {

// Runs the module initialisation, then requires state 2 or 3; else 15.
int32_t entryGuard();
// Requires state 2 or 3 without initialising; else 15.
int32_t stateGuard();
bool nonApprovedAllowed();

// QVRandom_Generate and QVRandom_Seed of the process-wide generator.
int32_t randomGenerate(uint8_t* out, size_t length);
int32_t randomSeed(const uint8_t* data, size_t length);

// QVHash_Digest and the digest length (202 for an unknown id).
int32_t hashDigest(uint8_t* out, int32_t alg, const uint8_t* data, size_t length);
int32_t hashDigestLength(int32_t alg);

}  // namespace qvlink
