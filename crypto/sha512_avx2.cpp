// SHA-512 for CPUs with AVX2, BMI1 and BMI2. Built with those flags and only
// called after the CPU (and the OS, for the YMM registers) was seen to have
// them.
#include <immintrin.h>

#include "crypto/internal/sha512_vector_kernel.h"
#include "crypto/internal/sha_dispatch.h"

namespace qv {
namespace {

// AVX2 has no 64-bit rotation: each is two shifts, the one by 8 a byte
// shuffle.
struct Avx2Sigmas {
  static QV_SHA512V_INLINE __m256i small0(__m256i x) {
    const __m256i ror8 = _mm256_setr_epi8(1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8,  //
                                          1, 2, 3, 4, 5, 6, 7, 0, 9, 10, 11, 12, 13, 14, 15, 8);
    __m256i ror1 = _mm256_xor_si256(_mm256_srli_epi64(x, 1), _mm256_slli_epi64(x, 63));
    return _mm256_xor_si256(_mm256_xor_si256(ror1, _mm256_shuffle_epi8(x, ror8)), _mm256_srli_epi64(x, 7));
  }
  static QV_SHA512V_INLINE __m256i small1(__m256i x) {
    __m256i right = _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 19), _mm256_srli_epi64(x, 61)),
                                     _mm256_srli_epi64(x, 6));
    __m256i left = _mm256_xor_si256(_mm256_slli_epi64(x, 45), _mm256_slli_epi64(x, 3));
    return _mm256_xor_si256(right, left);
  }
};

}  // namespace

void sha512CompressAvx2(uint64_t state[8], const uint8_t* data, size_t blocks) {
  sha512v::compress<Avx2Sigmas>(state, data, blocks);
}

}  // namespace qv
