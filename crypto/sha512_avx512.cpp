// SHA-512 for CPUs with AVX-512 (F and VL), BMI1 and BMI2: the same kernel
// as the AVX2 build, the schedule functions using the 64-bit rotation and
// the three-input logic on YMM registers. Built with those flags and only
// called after the CPU and the OS were seen to support them.
#include <immintrin.h>

#include "crypto/internal/sha512_vector_kernel.h"
#include "crypto/internal/sha_dispatch.h"

namespace qv {
namespace {

constexpr int kXor3 = 0x96;  // the truth table of a ^ b ^ c

struct Avx512Sigmas {
  static QV_SHA512V_INLINE __m256i small0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7), kXor3);
  }
  static QV_SHA512V_INLINE __m256i small1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6),
                                     kXor3);
  }
};

}  // namespace

void sha512CompressAvx512(uint64_t state[8], const uint8_t* data, size_t blocks) {
  sha512v::compress<Avx512Sigmas>(state, data, blocks);
}

}  // namespace qv
