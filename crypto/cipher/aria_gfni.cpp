#include "crypto/cipher/aria_gfni.h"

#include <immintrin.h>

#include "crypto/cipher/aria_tables.h"
#include "platform/secure.h"

#define QV_GFNI_TARGET __attribute__((target("gfni,avx2,avx512f,avx512vl,avx512vbmi")))

namespace qvaria {
namespace {

using aria_tables::kSb1;
using aria_tables::kSb2;

// The state lives "grouped" in a 256-bit register: byte i of the block sits
// in 64-bit lane i % 4 (the lanes are the S-box kinds of a round), at byte
// i / 4 of it. The instructions take one matrix per 64-bit lane.
constexpr int grouped(int i) { return 8 * (i % 4) + i / 4; }

constexpr uint8_t multiply(uint8_t a, uint8_t b) {  // in GF(2^8) mod x^8+x^4+x^3+x+1, as AES and ARIA
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    b >>= 1;
    a = uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
  }
  return p;
}

constexpr uint8_t inverse(uint8_t x) {  // x^254; 0 stays 0
  uint8_t r = 1;
  for (int i = 0; i < 7; ++i) {
    x = multiply(x, x);
    r = multiply(r, x);
  }
  return r;
}

struct InverseBoxes {
  uint8_t sb3[256], sb4[256];
};

constexpr InverseBoxes makeInverseBoxes() {
  InverseBoxes t{};
  for (int x = 0; x < 256; ++x) t.sb3[kSb1[x]] = uint8_t(x), t.sb4[kSb2[x]] = uint8_t(x);
  return t;
}

constexpr InverseBoxes kInv = makeInverseBoxes();

// SB1(x) = L1(inv x) ^ c1 and SB2(x) = L2(inv x) ^ c2 with linear L1, L2;
// their inverses are SB3(y) = inv(L1^-1(y ^ c1)), SB4(y) = inv(L2^-1(y ^ c2)).
constexpr uint8_t kC1 = kSb1[0], kC2 = kSb2[0];
constexpr uint8_t l1(uint8_t v) { return uint8_t(kSb1[inverse(v)] ^ kC1); }
constexpr uint8_t l2(uint8_t v) { return uint8_t(kSb2[inverse(v)] ^ kC2); }
constexpr uint8_t l1Inverse(uint8_t v) { return inverse(kInv.sb3[v ^ kC1]); }
constexpr uint8_t l2Inverse(uint8_t v) { return inverse(kInv.sb4[v ^ kC2]); }
constexpr uint8_t identity(uint8_t v) { return v; }

template <uint8_t (*F)(uint8_t)>
constexpr bool isLinear() {
  for (int a = 0; a < 256; ++a)
    for (int b = 0; b < 256; b += 17)
      if (F(uint8_t(a ^ b)) != (F(uint8_t(a)) ^ F(uint8_t(b)))) return false;
  return true;
}
static_assert(isLinear<l1>() && isLinear<l2>() && isLinear<l1Inverse>() && isLinear<l2Inverse>(),
              "the ARIA S-boxes are affine maps of the field inversion");

// The GF2P8AFFINE matrix of a linear map: byte 7 - i holds the input bits
// that make output bit i.
template <uint8_t (*F)(uint8_t)>
constexpr uint64_t matrix() {
  uint64_t m = 0;
  for (int i = 0; i < 8; ++i) {
    uint64_t row = 0;
    for (int k = 0; k < 8; ++k) row |= uint64_t((F(uint8_t(1 << k)) >> i) & 1) << k;
    m |= row << (8 * (7 - i));
  }
  return m;
}

// The S-box of each lane: odd rounds (index 0, 2, ...) SB1 SB2 SB3 SB4,
// even rounds SB3 SB4 SB1 SB2. Per kind: the matrix before the inversion,
// the one after, the constant added to the input (folded into the round key)
// and the one left on the output (folded into the next round key).
struct Kind {
  uint64_t before, after;
  uint8_t inputConstant, outputConstant;
};
constexpr Kind kKinds[4] = {{matrix<identity>(), matrix<l1>(), 0, kC1},
                            {matrix<identity>(), matrix<l2>(), 0, kC2},
                            {matrix<l1Inverse>(), matrix<identity>(), kC1, 0},
                            {matrix<l2Inverse>(), matrix<identity>(), kC2, 0}};
constexpr const Kind& kindOf(int round, int lane) { return kKinds[(lane + 2 * (round & 1)) % 4]; }

struct Constants {
  __m256i before[2], after[2];  // by round parity
  __m256i diffusion[7];         // grouped sources of the diffusion layer
  __m256i toGrouped, toBlock;
};

QV_GFNI_TARGET Constants makeConstants() {
  Constants c;
  for (int parity = 0; parity < 2; ++parity) {
    uint64_t before[4], after[4];
    for (int lane = 0; lane < 4; ++lane) {
      before[lane] = kindOf(parity, lane).before;
      after[lane] = kindOf(parity, lane).after;
    }
    c.before[parity] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(before));
    c.after[parity] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(after));
  }
  uint8_t index[32] = {};
  for (int k = 0; k < 7; ++k) {
    for (int i = 0; i < 16; ++i) index[grouped(i)] = uint8_t(grouped(aria_tables::kDiffusionSources[k][i]));
    c.diffusion[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index));
  }
  uint8_t toGrouped[32] = {}, toBlock[32] = {};
  for (int i = 0; i < 16; ++i) toGrouped[grouped(i)] = uint8_t(i), toBlock[i] = uint8_t(grouped(i));
  c.toGrouped = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(toGrouped));
  c.toBlock = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(toBlock));
  return c;
}

QV_GFNI_TARGET const Constants& constants() {
  static const Constants c = makeConstants();
  return c;
}

// vpermb; the masked form because GCC 12's plain one reads an
// uninitialised vector.
QV_GFNI_TARGET inline __m256i permute(__m256i index, __m256i x) {
  return _mm256_maskz_permutexvar_epi8(~__mmask32(0), index, x);
}

QV_GFNI_TARGET inline __m256i toGrouped(const Constants& c, const uint8_t* in) {
  const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  return permute(c.toGrouped, _mm256_zextsi128_si256(block));
}

QV_GFNI_TARGET inline void storeBlock(const Constants& c, uint8_t* out, __m256i x) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(permute(c.toBlock, x)));
}

QV_GFNI_TARGET inline __m256i key(const QVAriaSchedule& s, int r) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.groupedKeys[r]));
}

QV_GFNI_TARGET inline __m256i substitute(const Constants& c, __m256i x, int parity) {
  return _mm256_gf2p8affineinv_epi64_epi8(_mm256_gf2p8affine_epi64_epi8(x, c.before[parity], 0), c.after[parity], 0);
}

// The diffusion layer and the next round key in one XOR tree.
QV_GFNI_TARGET inline __m256i diffuseAddKey(const Constants& c, __m256i x, __m256i k) {
  const __m256i a = _mm256_ternarylogic_epi32(permute(c.diffusion[0], x),
                                              permute(c.diffusion[1], x),
                                              permute(c.diffusion[2], x), 0x96);
  const __m256i b = _mm256_ternarylogic_epi32(permute(c.diffusion[3], x),
                                              permute(c.diffusion[4], x),
                                              permute(c.diffusion[5], x), 0x96);
  const __m256i d = _mm256_xor_si256(permute(c.diffusion[6], x), k);
  return _mm256_ternarylogic_epi32(a, b, d, 0x96);
}

// All rounds on a grouped state that has the first key added already.
QV_GFNI_TARGET inline __m256i rounds(const Constants& c, const QVAriaSchedule& s, __m256i x) {
  const int last = s.rounds;
  for (int r = 0; r < last - 1; r += 2) {
    x = diffuseAddKey(c, substitute(c, x, 0), key(s, r + 1));
    if (r + 2 < last) x = diffuseAddKey(c, substitute(c, x, 1), key(s, r + 2));
  }
  return _mm256_xor_si256(substitute(c, x, 1), key(s, last));
}

}  // namespace

bool gfniAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("gfni") && __builtin_cpu_supports("avx512f") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
}

// Grouped key r: the round key with the input constants of round r's
// S-boxes and the diffused output constants of round r - 1 folded in.
void prepareGfniKeys(QVAriaSchedule& s) {
  const int last = s.rounds;
  uint8_t k[16], carried[16] = {};
  for (int r = 0; r <= last; ++r) {
    for (int i = 0; i < 16; ++i) k[i] = uint8_t(s.roundKeys[r][i] ^ carried[i]);
    if (r < last) {
      uint8_t output[16];
      for (int i = 0; i < 16; ++i) {
        k[i] ^= kindOf(r, i % 4).inputConstant;
        output[i] = kindOf(r, i % 4).outputConstant;
      }
      // The last round's output is not diffused.
      if (r + 1 < last) QVAria_Diffuse(carried, output);
      else for (int i = 0; i < 16; ++i) carried[i] = output[i];
    }
    for (int i = 0; i < 32; ++i) s.groupedKeys[r][i] = 0;
    for (int i = 0; i < 16; ++i) s.groupedKeys[r][grouped(i)] = k[i];
  }
  plat::secureZero(k, sizeof k);
}

QV_GFNI_TARGET void processBlockGfni(uint8_t* out, const uint8_t* in, const QVAriaSchedule& s) {
  const Constants& c = constants();
  storeBlock(c, out, rounds(c, s, _mm256_xor_si256(toGrouped(c, in), key(s, 0))));
}

QV_GFNI_TARGET void processBlocksGfni(uint8_t* out, const uint8_t* in, int32_t count, const QVAriaSchedule& s) {
  const Constants& c = constants();
  const int last = s.rounds;
  for (; count >= 4; count -= 4, in += 64, out += 64) {
    __m256i x[4];
    const __m256i first = key(s, 0);
    for (int i = 0; i < 4; ++i) x[i] = _mm256_xor_si256(toGrouped(c, in + 16 * i), first);
    for (int r = 0; r < last - 1; ++r) {
      const __m256i k = key(s, r + 1);
      for (int i = 0; i < 4; ++i) x[i] = diffuseAddKey(c, substitute(c, x[i], r & 1), k);
    }
    const __m256i final = key(s, last);
    for (int i = 0; i < 4; ++i) storeBlock(c, out + 16 * i, _mm256_xor_si256(substitute(c, x[i], 1), final));
  }
  for (; count > 0; --count, in += 16, out += 16) processBlockGfni(out, in, s);
}

QV_GFNI_TARGET void cbcEncryptGfni(uint8_t* out, const uint8_t* in, int32_t count, const QVAriaSchedule& s,
                                   uint8_t* iv) {
  const Constants& c = constants();
  const __m256i first = key(s, 0);
  // The chaining value stays grouped: only the stores go back to block order.
  __m256i chain = toGrouped(c, iv);
  for (; count > 0; --count, in += 16, out += 16) {
    chain = rounds(c, s, _mm256_xor_si256(chain, _mm256_xor_si256(toGrouped(c, in), first)));
    storeBlock(c, out, chain);
  }
  storeBlock(c, iv, chain);
}

}  // namespace qvaria
