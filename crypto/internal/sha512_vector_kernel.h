// SHA-512 compression with the message schedule in vector registers: blocks
// go in pairs, one per 128-bit lane, and each vector step makes the next two
// schedule words of both blocks. The scalar unit runs the first block's
// rounds (rorx, andn) while the vector unit works ahead on the schedule; the
// second block's rounds then only read the stored words.
//
// Internal linkage on purpose, as in scalar_kernels.h: each back-end file
// includes this header and builds its own copy with its own CPU flags. A
// Sigmas type supplies the two schedule functions for its instruction set.
#pragma once
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/internal/sha_constants.h"

namespace qv {
namespace {
namespace sha512v {

// The steps must be inlined for the role rotation to cost nothing.
#define QV_SHA512V_INLINE inline __attribute__((always_inline))  // also for the Sigmas types

QV_SHA512V_INLINE uint64_t ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Rounds of one block; wk holds W[t] + K[t] at wk[(t / 2) * 4 + t % 2] (the
// first lane's words; the second lane's follow at +2). The roles rotate
// through v at compile time; ab carries a ^ b, which is the next round's
// b ^ c, so that Maj costs three operations.
template <int I>
QV_SHA512V_INLINE void round(uint64_t (&v)[8], uint64_t& ab, const uint64_t* wk) {
  constexpr int r = (8 - I % 8) % 8;
  uint64_t &a = v[r], &b = v[(r + 1) % 8], &d = v[(r + 3) % 8];
  uint64_t &e = v[(r + 4) % 8], &f = v[(r + 5) % 8], &g = v[(r + 6) % 8], &h = v[(r + 7) % 8];
  uint64_t bc = ab;
  ab = a ^ b;
  // (e & f) and (~e & g) have no bit in common: + is Ch's XOR.
  h += wk[(I / 2) * 4 + I % 2] + ((e & f) + (~e & g)) + (ror(e, 14) ^ ror(e, 18) ^ ror(e, 41));
  d += h;
  h += (ror(a, 28) ^ ror(a, 34) ^ ror(a, 39)) + (b ^ (ab & bc));  // h's slot holds the new a
}

QV_SHA512V_INLINE __m256i loadPair(const uint8_t* first, const uint8_t* second, __m256i byteSwap) {
  __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
  return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), byteSwap);
}

// Stores W + K for one schedule step (two words of both blocks); k points
// to the step's two constants.
QV_SHA512V_INLINE void storeWk(uint64_t* wk, const uint64_t* k, __m256i w) {
  __m256i k2 = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(wk), _mm256_add_epi64(w, k2));
}

// The rounds run in groups of sixteen (after eight the roles are back in
// place), looped rather than unrolled so that the code stays small enough
// for the decoded-instruction cache. wk and k point at the group's first
// step; one step is two rounds.

// Two rounds of the first block and, when Scheduling, the schedule step
// eight steps ahead, which the next group reads. x is a ring of the last
// eight steps: x[S] holds the words of step S and is replaced.
template <typename Sigmas, bool Scheduling, int S>
QV_SHA512V_INLINE void firstBlockStep(uint64_t (&v)[8], uint64_t& ab, __m256i (&x)[8], uint64_t* wk,
                                      const uint64_t* k) {
  round<2 * S>(v, ab, wk);
  round<2 * S + 1>(v, ab, wk);
  if constexpr (Scheduling) {
    __m256i w15 = _mm256_alignr_epi8(x[(S + 1) % 8], x[S], 8);           // W[t-15], W[t-14]
    __m256i w7 = _mm256_alignr_epi8(x[(S + 5) % 8], x[(S + 4) % 8], 8);  // W[t-7], W[t-6]
    x[S] = _mm256_add_epi64(_mm256_add_epi64(x[S], Sigmas::small0(w15)),
                            _mm256_add_epi64(w7, Sigmas::small1(x[(S + 7) % 8])));
    storeWk(wk + 4 * (S + 8), k + 2 * (S + 8), x[S]);
  }
}

template <typename Sigmas, bool Scheduling, int... S>
QV_SHA512V_INLINE void firstBlockGroup(std::integer_sequence<int, S...>, uint64_t (&v)[8], uint64_t& ab,
                                       __m256i (&x)[8], uint64_t* wk, const uint64_t* k) {
  (firstBlockStep<Sigmas, Scheduling, S>(v, ab, x, wk, k), ...);
}

template <int... I>
QV_SHA512V_INLINE void roundGroup(std::integer_sequence<int, I...>, uint64_t (&v)[8], uint64_t& ab,
                                  const uint64_t* wk) {
  (round<I>(v, ab, wk), ...);
}

QV_SHA512V_INLINE void startRounds(const uint64_t state[8], uint64_t (&v)[8], uint64_t& ab) {
  for (int i = 0; i < 8; ++i) v[i] = state[i];
  ab = v[1] ^ v[2];
}

QV_SHA512V_INLINE void feedForward(uint64_t state[8], const uint64_t (&v)[8]) {
  for (int i = 0; i < 8; ++i) state[i] += v[i];
}

template <typename Sigmas>
inline void compress(uint64_t state[8], const uint8_t* data, size_t blocks) {
  const __m256i byteSwap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,  //
                                            7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  constexpr auto steps = std::make_integer_sequence<int, 8>{};
  constexpr auto rounds = std::make_integer_sequence<int, 16>{};
  alignas(32) uint64_t wk[160];
  while (blocks != 0) {
    // A last odd block fills both lanes; the second lane's rounds are skipped.
    const bool pair = blocks >= 2;
    const uint8_t* second = pair ? data + 128 : data;
    __m256i x[8];
    for (int s = 0; s < 8; ++s) {
      x[s] = loadPair(data + 16 * s, second + 16 * s, byteSwap);
      storeWk(wk + 4 * s, kK512 + 2 * s, x[s]);
    }
    uint64_t v[8], ab;
    startRounds(state, v, ab);
    for (int group = 0; group < 4; ++group) {
      firstBlockGroup<Sigmas, true>(steps, v, ab, x, wk + 32 * group, kK512 + 16 * group);
    }
    firstBlockGroup<Sigmas, false>(steps, v, ab, x, wk + 128, kK512 + 64);
    feedForward(state, v);
    if (pair) {
      startRounds(state, v, ab);
      for (int group = 0; group < 5; ++group) roundGroup(rounds, v, ab, wk + 32 * group + 2);
      feedForward(state, v);
    }
    const size_t done = pair ? 2 : 1;
    blocks -= done;
    data += 128 * done;
  }
}

}  // namespace sha512v
}  // namespace
}  // namespace qv
