#include "tokenctl/crypto/seed.h"

#include "crypto/cipher/seed_sboxes.h"
#include "platform/secure.h"

namespace tokenctl::crypto {
namespace {

using seed_tables::kS1;
using seed_tables::kS2;

constexpr uint32_t kM0 = 0xFC, kM1 = 0xF3, kM2 = 0xCF, kM3 = 0x3F;

// The G function: S2 on bytes 3 and 1, S1 on bytes 2 and 0 (byte 3 the most
// significant), then each output byte mixes all four through the masks.
uint32_t g(uint32_t x) {
  const uint32_t y0 = kS1[x & 0xFF], y1 = kS2[(x >> 8) & 0xFF], y2 = kS1[(x >> 16) & 0xFF], y3 = kS2[x >> 24];
  const uint32_t z0 = (y0 & kM0) ^ (y1 & kM1) ^ (y2 & kM2) ^ (y3 & kM3);
  const uint32_t z1 = (y0 & kM1) ^ (y1 & kM2) ^ (y2 & kM3) ^ (y3 & kM0);
  const uint32_t z2 = (y0 & kM2) ^ (y1 & kM3) ^ (y2 & kM0) ^ (y3 & kM1);
  const uint32_t z3 = (y0 & kM3) ^ (y1 & kM0) ^ (y2 & kM1) ^ (y3 & kM2);
  return (z3 << 24) | (z2 << 16) | (z1 << 8) | z0;
}

uint32_t readBig32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void writeBig32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

Seed::Seed(const uint8_t key[16]) {
  uint32_t a = readBig32(key), b = readBig32(key + 4), c = readBig32(key + 8), d = readBig32(key + 12);
  uint32_t kc = 0x9E3779B9;  // KC1; each next constant is the previous rotated left by one
  for (int i = 0; i < 16; ++i) {
    roundKeys_[2 * i] = g(a + c - kc);
    roundKeys_[2 * i + 1] = g(b - d + kc);
    if (i % 2 == 0) {  // after odd rounds: A||B rotated right by 8 bits
      const uint32_t t = a;
      a = (a >> 8) | (b << 24);
      b = (b >> 8) | (t << 24);
    } else {  // after even rounds: C||D rotated left by 8 bits
      const uint32_t t = c;
      c = (c << 8) | (d >> 24);
      d = (d << 8) | (t >> 24);
    }
    kc = (kc << 1) | (kc >> 31);
  }
  plat::secureZero(&a, sizeof a);
  plat::secureZero(&b, sizeof b);
  plat::secureZero(&c, sizeof c);
  plat::secureZero(&d, sizeof d);
}

Seed::~Seed() { plat::secureZero(roundKeys_.data(), sizeof roundKeys_); }

void Seed::encrypt(const uint8_t in[16], uint8_t out[16]) const {
  uint32_t l0 = readBig32(in), l1 = readBig32(in + 4), r0 = readBig32(in + 8), r1 = readBig32(in + 12);
  for (int i = 0; i < 16; ++i) {
    // F(K, R): C = R0 ^ K0, D = R1 ^ K1.
    const uint32_t c = r0 ^ roundKeys_[2 * i], d = r1 ^ roundKeys_[2 * i + 1];
    const uint32_t t1 = g(c ^ d);
    const uint32_t t2 = g(t1 + c);
    const uint32_t fd = g(t2 + t1);
    const uint32_t fc = t2 + fd;
    const uint32_t nl0 = r0, nl1 = r1;
    r0 = l0 ^ fc;
    r1 = l1 ^ fd;
    l0 = nl0;
    l1 = nl1;
  }
  // The last round does not swap the halves.
  writeBig32(out, r0);
  writeBig32(out + 4, r1);
  writeBig32(out + 8, l0);
  writeBig32(out + 12, l1);
}

}  // namespace tokenctl::crypto
