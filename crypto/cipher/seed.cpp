#include "crypto/cipher/seed.h"

#include <array>
#include <cstring>

#include "crypto/cipher/seed_sboxes.h"
#include "crypto/internal/endian.h"
#include "platform/secure.h"

namespace {

using seed_tables::kS1;
using seed_tables::kS2;

// The G function's four byte-position tables: each S-box output spread over a
// word through the masks m0..m3 in a position-dependent order.
struct GTables {
  std::array<uint32_t, 256> ss[4];
};

constexpr GTables makeGTables() {
  constexpr uint32_t m0 = 0xfc, m1 = 0xf3, m2 = 0xcf, m3 = 0x3f;
  GTables t{};
  for (int x = 0; x < 256; ++x) {
    const uint32_t a = kS1[x], b = kS2[x];
    t.ss[0][x] = ((a & m3) << 24) | ((a & m2) << 16) | ((a & m1) << 8) | (a & m0);
    t.ss[1][x] = ((b & m0) << 24) | ((b & m3) << 16) | ((b & m2) << 8) | (b & m1);
    t.ss[2][x] = ((a & m1) << 24) | ((a & m0) << 16) | ((a & m3) << 8) | (a & m2);
    t.ss[3][x] = ((b & m2) << 24) | ((b & m1) << 16) | ((b & m0) << 8) | (b & m3);
  }
  return t;
}

constexpr GTables kG = makeGTables();

inline uint32_t g(uint32_t x) {
  return kG.ss[0][x & 0xff] ^ kG.ss[1][(x >> 8) & 0xff] ^ kG.ss[2][(x >> 16) & 0xff] ^ kG.ss[3][x >> 24];
}

using qv::loadBe32;
using qv::storeBe32;

// One application of F on the right half (c, d) with round keys k0, k1; the
// result is XORed into the left half.
inline void round(uint32_t& l0, uint32_t& l1, uint32_t c, uint32_t d, uint32_t k0, uint32_t k1) {
  uint32_t t0 = c ^ k0;
  uint32_t t1 = g(t0 ^ d ^ k1);
  t0 = g(t1 + t0);
  t1 = g(t1 + t0);
  t0 += t1;
  l0 ^= t0;
  l1 ^= t1;
}

// The 16 rounds on the block (l0, l1, r0, r1), unrolled so that the round
// keys are plain loads at fixed offsets; leaves the output words in place
// (the last round does not swap the halves: output is r0 r1 l0 l1).
inline void rounds(uint32_t& l0, uint32_t& l1, uint32_t& r0, uint32_t& r1, const uint32_t* k) {
#pragma GCC unroll 8
  for (int i = 0; i < 16; i += 2) {
    round(l0, l1, r0, r1, k[2 * i], k[2 * i + 1]);
    round(r0, r1, l0, l1, k[2 * i + 2], k[2 * i + 3]);
  }
}

}  // namespace

extern "C" int32_t QVSeed_SetKey(void* schedule, const uint8_t* key, int32_t, int32_t direction) {
  auto* ks = static_cast<QVSeedSchedule*>(schedule);
  uint32_t a = loadBe32(key), b = loadBe32(key + 4), c = loadBe32(key + 8), d = loadBe32(key + 12);
  uint32_t kc = 0x9e3779b9;
  uint32_t keys[32];
  for (int i = 0; i < 16; ++i) {
    keys[2 * i] = g(a + c - kc);
    keys[2 * i + 1] = g(b - d + kc);
    if ((i & 1) == 0) {  // rounds 1, 3, 5, ...: A||B rotated right by 8
      const uint32_t t = a;
      a = (a >> 8) | (b << 24);
      b = (b >> 8) | (t << 24);
    } else {  // C||D rotated left by 8
      const uint32_t t = c;
      c = (c << 8) | (d >> 24);
      d = (d << 8) | (t >> 24);
    }
    kc = (kc << 1) | (kc >> 31);
  }
  for (int i = 0; i < 16; ++i) {
    const int from = direction == 1 ? 15 - i : i;
    ks->roundKeys[2 * i] = keys[2 * from];
    ks->roundKeys[2 * i + 1] = keys[2 * from + 1];
  }
  plat::secureZero(keys, sizeof keys);
  a = b = c = d = 0;
  return 0;
}

extern "C" int32_t QVSeed_ProcessBlock(uint8_t* out, const uint8_t* in, const void* schedule, int32_t) {
  const uint32_t* k = static_cast<const QVSeedSchedule*>(schedule)->roundKeys;
  uint32_t l0 = loadBe32(in), l1 = loadBe32(in + 4), r0 = loadBe32(in + 8), r1 = loadBe32(in + 12);
  rounds(l0, l1, r0, r1, k);
  storeBe32(out, r0);
  storeBe32(out + 4, r1);
  storeBe32(out + 8, l0);
  storeBe32(out + 12, l1);
  return 0;
}

extern "C" int32_t QVSeed_CbcEncrypt(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                     uint8_t* iv) {
  const uint32_t* k = static_cast<const QVSeedSchedule*>(schedule)->roundKeys;
  uint32_t c0 = loadBe32(iv), c1 = loadBe32(iv + 4), c2 = loadBe32(iv + 8), c3 = loadBe32(iv + 12);
  for (; count > 0; --count, in += 16, out += 16) {
    uint32_t l0 = loadBe32(in) ^ c0, l1 = loadBe32(in + 4) ^ c1, r0 = loadBe32(in + 8) ^ c2, r1 = loadBe32(in + 12) ^ c3;
    rounds(l0, l1, r0, r1, k);
    c0 = r0, c1 = r1, c2 = l0, c3 = l1;
    storeBe32(out, c0), storeBe32(out + 4, c1), storeBe32(out + 8, c2), storeBe32(out + 12, c3);
  }
  storeBe32(iv, c0), storeBe32(iv + 4, c1), storeBe32(iv + 8, c2), storeBe32(iv + 12, c3);
  return 0;
}

extern "C" int32_t QVSeed_ProcessBlocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                        int32_t direction) {
  const uint32_t* k = static_cast<const QVSeedSchedule*>(schedule)->roundKeys;
  for (; count >= 2; count -= 2, in += 32, out += 32) {
    uint32_t a0 = loadBe32(in), a1 = loadBe32(in + 4), a2 = loadBe32(in + 8), a3 = loadBe32(in + 12);
    uint32_t b0 = loadBe32(in + 16), b1 = loadBe32(in + 20), b2 = loadBe32(in + 24), b3 = loadBe32(in + 28);
    for (int i = 0; i < 16; i += 2) {
      round(a0, a1, a2, a3, k[2 * i], k[2 * i + 1]);
      round(b0, b1, b2, b3, k[2 * i], k[2 * i + 1]);
      round(a2, a3, a0, a1, k[2 * i + 2], k[2 * i + 3]);
      round(b2, b3, b0, b1, k[2 * i + 2], k[2 * i + 3]);
    }
    storeBe32(out, a2), storeBe32(out + 4, a3), storeBe32(out + 8, a0), storeBe32(out + 12, a1);
    storeBe32(out + 16, b2), storeBe32(out + 20, b3), storeBe32(out + 24, b0), storeBe32(out + 28, b1);
  }
  if (count == 1) QVSeed_ProcessBlock(out, in, schedule, direction);
  return 0;
}
