// SHA-1 and SHA-256 compression with the x86 SHA extensions. Built with
// -msha -msse4.1 and only called after the CPU was seen to have them.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/internal/sha_constants.h"

namespace qv {
namespace {

// SHA-256: sixteen groups of four rounds; M holds the four message-schedule
// vectors, group g works on M[g % 4].
template <int G>
inline void sha256Group(__m128i (&m)[4], __m128i& state0, __m128i& state1, const uint8_t* data, __m128i mask) {
  // The first four groups load the message, the mask turning its big-endian words into native
  // ones; later groups find their words already computed in m.
  if constexpr (G < 4) {
    m[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), mask);
  }
  __m128i msg = _mm_add_epi32(m[G % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kK256[4 * G])));
  // Each sha256rnds2 does two rounds and returns the new ABEF, while the old ABEF becomes CDGH.
  // The two calls therefore swap roles, and after four rounds state0 is ABEF again.
  state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
  if constexpr (G >= 3 && G <= 14) {
    // carried holds the words W[t-7]. In group 3 it is W[9..12], and m[0] becomes W[16..19]; group
    // 14 makes the last ones, W[60..63].
    __m128i carried = _mm_alignr_epi8(m[G % 4], m[(G + 3) % 4], 4);
    m[(G + 1) % 4] = _mm_sha256msg2_epu32(_mm_add_epi32(m[(G + 1) % 4], carried), m[G % 4]);
  }
  // sha256rnds2 reads only the two low words, so the upper two move down for rounds three and
  // four.
  msg = _mm_shuffle_epi32(msg, 0x0E);
  state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
  // Starts the vector that group G + 2 completes. It must follow the alignr above, which still
  // needs the old m[(G + 3) % 4].
  if constexpr (G >= 1 && G <= 12) m[(G + 3) % 4] = _mm_sha256msg1_epu32(m[(G + 3) % 4], m[G % 4]);
}

// The comma fold runs the groups strictly from left to right, as each needs the state and schedule
// of the one before.
template <int... G>
inline void sha256Block(std::integer_sequence<int, G...>, __m128i (&m)[4], __m128i& state0, __m128i& state1,
                        const uint8_t* data, __m128i mask) {
  (sha256Group<G>(m, state0, state1, data, mask), ...);
}

// SHA-1: twenty groups of four rounds, the round function changing every
// five groups.
template <int G>
inline void sha1Group(__m128i (&m)[4], __m128i& abcd, __m128i& e0, __m128i& e1, const uint8_t* data, __m128i mask) {
  if constexpr (G < 4) {
    m[G] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * G)), mask);
  }
  // e0 and e1 alternate: one feeds this group, the other keeps the ABCD from before it, whose A,
  // rotated by 30, is the E of the next group.
  __m128i& in = G % 2 == 0 ? e0 : e1;
  __m128i& saved = G % 2 == 0 ? e1 : e0;
  // Only at the start of a block is E plain, so it is added without the rotation that sha1nexte
  // applies.
  if constexpr (G == 0) {
    in = _mm_add_epi32(in, m[0]);
  } else {
    in = _mm_sha1nexte_epu32(in, m[G % 4]);
  }
  saved = abcd;
  // A schedule vector takes three steps in successive groups: m[0] gets msg1 in group 1, the xor
  // in group 2 and msg2 in group 3, which makes it W[16..19].
  if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
  abcd = _mm_sha1rnds4_epu32(abcd, in, G / 5);
  if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
  if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <int... G>
inline void sha1Block(std::integer_sequence<int, G...>, __m128i (&m)[4], __m128i& abcd, __m128i& e0, __m128i& e1,
                      const uint8_t* data, __m128i mask) {
  (sha1Group<G>(m, abcd, e0, e1, data, mask), ...);
}

}  // namespace

void sha256CompressShaNi(uint32_t state[8], const uint8_t* data, size_t blocks) {
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The shuffles give CDAB and EFGH, named from the high word down, from which the two lines below
  // build the order the SHA instructions expect.
  __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
  __m128i state0 = _mm_alignr_epi8(dcba, efgh, 8);      // ABEF
  __m128i state1 = _mm_blend_epi16(efgh, dcba, 0xF0);   // CDGH
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abefSaved = state0, cdghSaved = state1;
    __m128i m[4];
    sha256Block(std::make_integer_sequence<int, 16>{}, m, state0, state1, data, mask);
    state0 = _mm_add_epi32(state0, abefSaved);
    state1 = _mm_add_epi32(state1, cdghSaved);
  }
  __m128i feba = _mm_shuffle_epi32(state0, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(state1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

void sha1CompressShaNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
  // Reverses all 16 bytes, not each word alone, because the SHA-1 instructions want the earliest
  // word in the top lane.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(state[4]), 0, 0, 0);
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abcdSaved = abcd, eSaved = e0;
    // Needs no start value: group 0 stores ABCD here before group 1 reads it.
    __m128i e1;
    __m128i m[4];
    sha1Block(std::make_integer_sequence<int, 20>{}, m, abcd, e0, e1, data, mask);
    // e0 holds ABCD from before the last four rounds, so this rotates its A into the final E and
    // adds the old E, leaving E plain for the next block.
    e0 = _mm_sha1nexte_epu32(e0, eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

}  // namespace qv
