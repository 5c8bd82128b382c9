// The scalar compression functions of SHA-1, SHA-256, SHA-512 and HAS-160,
// fully unrolled: each step's word roles rotate through a small array at
// compile time instead of being moved.
//
// Everything here has internal linkage on purpose: each back-end file
// (portable, BMI2) includes this header and builds its own copy with its
// own CPU flags, so no copy built for one CPU can stand in for another.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/internal/sha_constants.h"

namespace qv {
namespace {
namespace kernel {

// The steps must be inlined for the role rotation to cost nothing.
#define QV_KERNEL_INLINE inline __attribute__((always_inline))

QV_KERNEL_INLINE uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
QV_KERNEL_INLINE uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
QV_KERNEL_INLINE uint64_t ror(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }
inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t be64(const uint8_t* p) { return uint64_t(be32(p)) << 32 | be32(p + 4); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// ---- SHA-1 ----

// The message schedule runs in a ring of 16 words beside the steps.
template <int I>
QV_KERNEL_INLINE void sha1Step(uint32_t (&v)[5], uint32_t (&w)[16]) {
  constexpr int r = (5 - I % 5) % 5;
  if constexpr (I >= 16) w[I & 15] = rol(w[(I - 3) & 15] ^ w[(I - 8) & 15] ^ w[(I - 14) & 15] ^ w[I & 15], 1);
  uint32_t &a = v[r], &b = v[(r + 1) % 5], &c = v[(r + 2) % 5], &d = v[(r + 3) % 5], &e = v[(r + 4) % 5];
  uint32_t f, k;
  if constexpr (I < 20) {
    f = d ^ (b & (c ^ d));
    k = 0x5a827999;
  } else if constexpr (I < 40) {
    f = b ^ c ^ d;
    k = 0x6ed9eba1;
  } else if constexpr (I < 60) {
    f = (b & c) | (d & (b | c));
    k = 0x8f1bbcdc;
  } else {
    f = b ^ c ^ d;
    k = 0xca62c1d6;
  }
  e += (w[I & 15] + k) + rol(a, 5) + f;  // e's slot holds the new a
  b = rol(b, 30);
}

template <int... I>
QV_KERNEL_INLINE void sha1Steps(std::integer_sequence<int, I...>, uint32_t (&v)[5], uint32_t (&w)[16]) {
  (sha1Step<I>(v, w), ...);
}

inline void sha1Kernel(uint32_t state[5], const uint8_t* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = be32(data + 4 * i);
    uint32_t v[5] = {state[0], state[1], state[2], state[3], state[4]};
    sha1Steps(std::make_integer_sequence<int, 80>{}, v, w);
    // After 80 steps the roles are back where they started.
    for (int i = 0; i < 5; ++i) state[i] += v[i];
  }
}

// ---- SHA-256 and SHA-512: one round shape, two word sizes ----

struct Sha256Words {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr size_t kBlockBytes = 64;
  static Word constant(int i) { return kK256[i]; }
  static Word load(const uint8_t* p) { return be32(p); }
  static Word bigSigma0(Word x) { return ror(x, 2) ^ ror(x, 13) ^ ror(x, 22); }
  static Word bigSigma1(Word x) { return ror(x, 6) ^ ror(x, 11) ^ ror(x, 25); }
  static Word smallSigma0(Word x) { return ror(x, 7) ^ ror(x, 18) ^ (x >> 3); }
  static Word smallSigma1(Word x) { return ror(x, 17) ^ ror(x, 19) ^ (x >> 10); }
};

struct Sha512Words {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr size_t kBlockBytes = 128;
  static Word constant(int i) { return kK512[i]; }
  static Word load(const uint8_t* p) { return be64(p); }
  static Word bigSigma0(Word x) { return ror(x, 28) ^ ror(x, 34) ^ ror(x, 39); }
  static Word bigSigma1(Word x) { return ror(x, 14) ^ ror(x, 18) ^ ror(x, 41); }
  static Word smallSigma0(Word x) { return ror(x, 1) ^ ror(x, 8) ^ (x >> 7); }
  static Word smallSigma1(Word x) { return ror(x, 19) ^ ror(x, 61) ^ (x >> 6); }
};

template <typename R, int I>
QV_KERNEL_INLINE void sha2Step(typename R::Word (&v)[8], const typename R::Word* w) {
  using Word = typename R::Word;
  constexpr int r = (8 - I % 8) % 8;
  Word &a = v[r], &b = v[(r + 1) % 8], &c = v[(r + 2) % 8], &d = v[(r + 3) % 8];
  Word &e = v[(r + 4) % 8], &f = v[(r + 5) % 8], &g = v[(r + 6) % 8], &h = v[(r + 7) % 8];
  Word t1 = h + (R::constant(I) + w[I]) + R::bigSigma1(e) + (g ^ (e & (f ^ g)));
  Word t2 = R::bigSigma0(a) + ((a & b) | (c & (a | b)));
  d += t1;
  h = t1 + t2;  // h's slot holds the new a
}

template <typename R, int... I>
QV_KERNEL_INLINE void sha2Steps(std::integer_sequence<int, I...>, typename R::Word (&v)[8], const typename R::Word* w) {
  (sha2Step<R, I>(v, w), ...);
}

template <typename R>
inline void sha2Kernel(typename R::Word state[8], const uint8_t* data, size_t blocks) {
  using Word = typename R::Word;
  for (; blocks != 0; --blocks, data += R::kBlockBytes) {
    Word w[R::kRounds];
    for (int i = 0; i < 16; ++i) w[i] = R::load(data + sizeof(Word) * i);
    for (int i = 16; i < R::kRounds; ++i) {
      w[i] = w[i - 16] + R::smallSigma0(w[i - 15]) + w[i - 7] + R::smallSigma1(w[i - 2]);
    }
    Word v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    sha2Steps<R>(std::make_integer_sequence<int, R::kRounds>{}, v, w);
    // 64 and 80 rounds are multiples of 8: the roles are back in place.
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

// ---- HAS-160 ----

// Word order of the 20 steps of each round; 16..19 are the round's extra
// words built from the block.
inline constexpr uint8_t kHasOrder[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12}};
// The four block words XORed into each extra word, per round.
inline constexpr uint8_t kHasExtra[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{3, 6, 9, 12}, {15, 2, 5, 8}, {11, 14, 1, 4}, {7, 10, 13, 0}},
    {{12, 5, 14, 7}, {0, 9, 2, 11}, {4, 13, 6, 15}, {8, 1, 10, 3}},
    {{7, 2, 13, 8}, {3, 14, 9, 4}, {15, 10, 5, 0}, {11, 6, 1, 12}}};
inline constexpr int kHasShiftA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
inline constexpr int kHasShiftB[4] = {10, 17, 25, 30};
inline constexpr uint32_t kHasConstant[4] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc};

// The block's sixteen words and the four extra words of the current round.
// Every index below is a compile-time constant, so all of them live in
// registers or fixed stack slots.
struct Has160Words {
  uint32_t x[16];
  uint32_t extra[4];
};

template <int Round, int K>
QV_KERNEL_INLINE uint32_t has160Extra(const Has160Words& w) {
  constexpr const uint8_t* src = kHasExtra[Round][K];
  return w.x[src[0]] ^ w.x[src[1]] ^ w.x[src[2]] ^ w.x[src[3]];
}

template <int Round, int Step>
QV_KERNEL_INLINE uint32_t has160Word(const Has160Words& w) {
  constexpr int index = kHasOrder[Round][Step];
  if constexpr (index < 16) {
    return w.x[index];
  } else {
    return w.extra[index - 16];
  }
}

template <int Round, int Step>
QV_KERNEL_INLINE void has160Step(uint32_t (&v)[5], const Has160Words& w) {
  constexpr int I = Round * 20 + Step;
  constexpr int r = (5 - I % 5) % 5;
  uint32_t &a = v[r], &b = v[(r + 1) % 5], &c = v[(r + 2) % 5], &d = v[(r + 3) % 5], &e = v[(r + 4) % 5];
  uint32_t sum = e + has160Word<Round, Step>(w);
  if constexpr (Round == 0) {
    sum += d ^ (b & (c ^ d));
  } else if constexpr (Round == 2) {
    sum += kHasConstant[Round] + (c ^ (b | ~d));
  } else {
    sum += kHasConstant[Round] + (b ^ c ^ d);
  }
  // The rotated a is added last: it is the only operand that waits on the
  // previous step, so the chain from step to step is one rotate and one add.
  e = sum + rol(a, kHasShiftA[Step]);
  b = rol(b, kHasShiftB[Round]);
}

template <int Round, int... Step>
QV_KERNEL_INLINE void has160Round(std::integer_sequence<int, Step...>, uint32_t (&v)[5], Has160Words& w) {
  w.extra[0] = has160Extra<Round, 0>(w);
  w.extra[1] = has160Extra<Round, 1>(w);
  w.extra[2] = has160Extra<Round, 2>(w);
  w.extra[3] = has160Extra<Round, 3>(w);
  (has160Step<Round, Step>(v, w), ...);
}

// Unrolled in the source: a loop here would be turned into a vector copy
// to the stack, and every word then read back through store forwarding.
template <int... I>
QV_KERNEL_INLINE void has160Load(std::integer_sequence<int, I...>, Has160Words& w, const uint8_t* data) {
  ((w.x[I] = le32(data + 4 * I)), ...);
}

inline void has160Kernel(uint32_t state[5], const uint8_t* data, size_t blocks) {
  uint32_t s0 = state[0], s1 = state[1], s2 = state[2], s3 = state[3], s4 = state[4];
  for (; blocks != 0; --blocks, data += 64) {
    Has160Words w;
    has160Load(std::make_integer_sequence<int, 16>{}, w, data);
    uint32_t v[5] = {s0, s1, s2, s3, s4};
    constexpr auto steps = std::make_integer_sequence<int, 20>{};
    has160Round<0>(steps, v, w);
    has160Round<1>(steps, v, w);
    has160Round<2>(steps, v, w);
    has160Round<3>(steps, v, w);
    // 80 steps are a multiple of five: the roles are back where they started.
    s0 += v[0];
    s1 += v[1];
    s2 += v[2];
    s3 += v[3];
    s4 += v[4];
  }
  state[0] = s0;
  state[1] = s1;
  state[2] = s2;
  state[3] = s3;
  state[4] = s4;
}

#undef QV_KERNEL_INLINE

}  // namespace kernel
}  // namespace
}  // namespace qv

// Defines the four entry points of one back-end build:
// sha1Compress<Suffix>, sha256Compress<Suffix>, sha512Compress<Suffix> and
// has160Compress<Suffix>, declared in sha_dispatch.h.
#define QV_DEFINE_SCALAR_BACKEND(Suffix)                                                   \
  namespace qv {                                                                           \
  void sha1Compress##Suffix(uint32_t state[5], const uint8_t* data, size_t blocks) {       \
    kernel::sha1Kernel(state, data, blocks);                                               \
  }                                                                                        \
  void sha256Compress##Suffix(uint32_t state[8], const uint8_t* data, size_t blocks) {     \
    kernel::sha2Kernel<kernel::Sha256Words>(state, data, blocks);                          \
  }                                                                                        \
  void sha512Compress##Suffix(uint64_t state[8], const uint8_t* data, size_t blocks) {     \
    kernel::sha2Kernel<kernel::Sha512Words>(state, data, blocks);                          \
  }                                                                                        \
  void has160Compress##Suffix(uint32_t state[5], const uint8_t* data, size_t blocks) {     \
    kernel::has160Kernel(state, data, blocks);                                             \
  }                                                                                        \
  }
