// Branch-free comparisons and selection for padding checks whose timing
// must not depend on the secret bytes being checked.
#pragma once
#include <cstddef>
#include <cstdint>

namespace qvct {

// All-ones when true, zero when false.
inline uint32_t isZero(uint32_t a) { return uint32_t(0) - ((~a & (a - 1)) >> 31); }
inline uint32_t equal(uint32_t a, uint32_t b) { return isZero(a ^ b); }
// a >= b for values below 2^31.
inline uint32_t greaterOrEqual(uint32_t a, uint32_t b) { return ~(uint32_t(0) - ((a - b) >> 31)); }
inline uint32_t select(uint32_t mask, uint32_t a, uint32_t b) { return (mask & a) | (~mask & b); }

inline uint32_t bytesEqual(const uint8_t* a, const uint8_t* b, size_t n) {
  uint32_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= uint32_t(a[i] ^ b[i]);
  return isZero(diff);
}

}  // namespace qvct
