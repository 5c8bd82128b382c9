// One digest over several concatenated parts, on a state on the stack: the
// derivation steps of the DRBG hash short strings many times per call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace qv {

struct ByteSpan {
  const uint8_t* data;
  size_t length;
};

// 0, or 202 for a hash outside SHA-1..SHA-512. `out` gets the digest length.
int hashParts(int alg, std::initializer_list<ByteSpan> parts, uint8_t* out);

}  // namespace qv
