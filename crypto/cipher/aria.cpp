#include "crypto/cipher/aria.h"

#include "crypto/cipher/aria_aesni.h"

#include <cstdlib>
#include <cstring>

#include "platform/secure.h"

namespace {

constexpr uint8_t kSb1[256] = {  // the AES S-box
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

constexpr uint8_t kSb2[256] = {
    0xe2, 0x4e, 0x54, 0xfc, 0x94, 0xc2, 0x4a, 0xcc, 0x62, 0x0d, 0x6a, 0x46, 0x3c, 0x4d, 0x8b, 0xd1,
    0x5e, 0xfa, 0x64, 0xcb, 0xb4, 0x97, 0xbe, 0x2b, 0xbc, 0x77, 0x2e, 0x03, 0xd3, 0x19, 0x59, 0xc1,
    0x1d, 0x06, 0x41, 0x6b, 0x55, 0xf0, 0x99, 0x69, 0xea, 0x9c, 0x18, 0xae, 0x63, 0xdf, 0xe7, 0xbb,
    0x00, 0x73, 0x66, 0xfb, 0x96, 0x4c, 0x85, 0xe4, 0x3a, 0x09, 0x45, 0xaa, 0x0f, 0xee, 0x10, 0xeb,
    0x2d, 0x7f, 0xf4, 0x29, 0xac, 0xcf, 0xad, 0x91, 0x8d, 0x78, 0xc8, 0x95, 0xf9, 0x2f, 0xce, 0xcd,
    0x08, 0x7a, 0x88, 0x38, 0x5c, 0x83, 0x2a, 0x28, 0x47, 0xdb, 0xb8, 0xc7, 0x93, 0xa4, 0x12, 0x53,
    0xff, 0x87, 0x0e, 0x31, 0x36, 0x21, 0x58, 0x48, 0x01, 0x8e, 0x37, 0x74, 0x32, 0xca, 0xe9, 0xb1,
    0xb7, 0xab, 0x0c, 0xd7, 0xc4, 0x56, 0x42, 0x26, 0x07, 0x98, 0x60, 0xd9, 0xb6, 0xb9, 0x11, 0x40,
    0xec, 0x20, 0x8c, 0xbd, 0xa0, 0xc9, 0x84, 0x04, 0x49, 0x23, 0xf1, 0x4f, 0x50, 0x1f, 0x13, 0xdc,
    0xd8, 0xc0, 0x9e, 0x57, 0xe3, 0xc3, 0x7b, 0x65, 0x3b, 0x02, 0x8f, 0x3e, 0xe8, 0x25, 0x92, 0xe5,
    0x15, 0xdd, 0xfd, 0x17, 0xa9, 0xbf, 0xd4, 0x9a, 0x7e, 0xc5, 0x39, 0x67, 0xfe, 0x76, 0x9d, 0x43,
    0xa7, 0xe1, 0xd0, 0xf5, 0x68, 0xf2, 0x1b, 0x34, 0x70, 0x05, 0xa3, 0x8a, 0xd5, 0x79, 0x86, 0xa8,
    0x30, 0xc6, 0x51, 0x4b, 0x1e, 0xa6, 0x27, 0xf6, 0x35, 0xd2, 0x6e, 0x24, 0x16, 0x82, 0x5f, 0xda,
    0xe6, 0x75, 0xa2, 0xef, 0x2c, 0xb2, 0x1c, 0x9f, 0x5d, 0x6f, 0x80, 0x0a, 0x72, 0x44, 0x9b, 0x6c,
    0x90, 0x0b, 0x5b, 0x33, 0x7d, 0x5a, 0x52, 0xf3, 0x61, 0xa1, 0xf7, 0xb0, 0xd6, 0x3f, 0x7c, 0x6d,
    0xed, 0x14, 0xe0, 0xa5, 0x3d, 0x22, 0xb3, 0xf8, 0x89, 0xde, 0x71, 0x1a, 0xaf, 0xba, 0xb5, 0x81};

struct InverseBoxes {
  uint8_t sb3[256];
  uint8_t sb4[256];
};

constexpr InverseBoxes makeInverse() {
  InverseBoxes t{};
  for (int x = 0; x < 256; ++x) {
    t.sb3[kSb1[x]] = uint8_t(x);
    t.sb4[kSb2[x]] = uint8_t(x);
  }
  return t;
}

constexpr InverseBoxes kInv = makeInverse();

// The two substitution layers: odd rounds use SB1 SB2 SB3 SB4 repeated, even
// rounds SB3 SB4 SB1 SB2.
inline void substituteOdd(uint8_t* x) {
  for (int i = 0; i < 16; i += 4) {
    x[i] = kSb1[x[i]];
    x[i + 1] = kSb2[x[i + 1]];
    x[i + 2] = kInv.sb3[x[i + 2]];
    x[i + 3] = kInv.sb4[x[i + 3]];
  }
}

inline void substituteEven(uint8_t* x) {
  for (int i = 0; i < 16; i += 4) {
    x[i] = kInv.sb3[x[i]];
    x[i + 1] = kInv.sb4[x[i + 1]];
    x[i + 2] = kSb1[x[i + 2]];
    x[i + 3] = kSb2[x[i + 3]];
  }
}

inline void xor16(uint8_t* x, const uint8_t* k) {
  for (int i = 0; i < 16; ++i) x[i] ^= k[i];
}

// FO and FE of the key schedule: round key, substitution, diffusion.
void roundOdd(uint8_t* x, const uint8_t* k) {
  xor16(x, k);
  substituteOdd(x);
  QVAria_Diffuse(x, x);
}

void roundEven(uint8_t* x, const uint8_t* k) {
  xor16(x, k);
  substituteEven(x);
  QVAria_Diffuse(x, x);
}

// The key-schedule constants: the first 384 bits of the fraction of 1/pi.
constexpr uint8_t kC[3][16] = {
    {0x51, 0x7c, 0xc1, 0xb7, 0x27, 0x22, 0x0a, 0x94, 0xfe, 0x13, 0xab, 0xe8, 0xfa, 0x9a, 0x6e, 0xe0},
    {0x6d, 0xb1, 0x4a, 0xcc, 0x9e, 0x21, 0xc8, 0x20, 0xff, 0x28, 0xb1, 0xd5, 0xef, 0x5d, 0xe2, 0xb0},
    {0xdb, 0x92, 0x37, 0x1d, 0x21, 0x26, 0xe9, 0x70, 0x03, 0x24, 0x97, 0x75, 0x04, 0xe8, 0xc9, 0x0e}};

// Word-level rounds: the 16 bytes as four big-endian words. The diffusion
// layer factors into an in-word spread (folded into the S-box tables), two
// word mixes MM and a byte permutation P in between; odd and even rounds
// differ only in which table serves which byte and where P applies.
struct SpreadTables {
  uint32_t t[4][256];
};

constexpr SpreadTables makeSpread() {
  SpreadTables s{};
  for (int v = 0; v < 256; ++v) {
    s.t[0][v] = uint32_t(kSb1[v]) * 0x00010101u;
    s.t[1][v] = uint32_t(kSb2[v]) * 0x01000101u;
    s.t[2][v] = uint32_t(kInv.sb3[v]) * 0x01010001u;
    s.t[3][v] = uint32_t(kInv.sb4[v]) * 0x01010100u;
  }
  return s;
}

constexpr SpreadTables kSpread = makeSpread();

inline uint32_t swapPairs(uint32_t t) { return ((t << 8) & 0xff00ff00u) | ((t >> 8) & 0x00ff00ffu); }
inline uint32_t rotate16(uint32_t t) { return (t << 16) | (t >> 16); }

inline uint32_t spreadOdd(uint32_t w) {
  return kSpread.t[0][w >> 24] ^ kSpread.t[1][(w >> 16) & 0xff] ^ kSpread.t[2][(w >> 8) & 0xff] ^
         kSpread.t[3][w & 0xff];
}

inline uint32_t spreadEven(uint32_t w) {
  return kSpread.t[2][w >> 24] ^ kSpread.t[3][(w >> 16) & 0xff] ^ kSpread.t[0][(w >> 8) & 0xff] ^
         kSpread.t[1][w & 0xff];
}

inline void mixWords(uint32_t& t0, uint32_t& t1, uint32_t& t2, uint32_t& t3) {
  t1 ^= t2;
  t2 ^= t3;
  t0 ^= t1;
  t3 ^= t1;
  t2 ^= t0;
  t1 ^= t2;
}

inline void wordRoundOdd(uint32_t* t, const uint32_t* k) {
  uint32_t t0 = spreadOdd(t[0] ^ k[0]), t1 = spreadOdd(t[1] ^ k[1]);
  uint32_t t2 = spreadOdd(t[2] ^ k[2]), t3 = spreadOdd(t[3] ^ k[3]);
  mixWords(t0, t1, t2, t3);
  t1 = swapPairs(t1);
  t2 = rotate16(t2);
  t3 = __builtin_bswap32(t3);
  mixWords(t0, t1, t2, t3);
  t[0] = t0, t[1] = t1, t[2] = t2, t[3] = t3;
}

inline void wordRoundEven(uint32_t* t, const uint32_t* k) {
  uint32_t t0 = spreadEven(t[0] ^ k[0]), t1 = spreadEven(t[1] ^ k[1]);
  uint32_t t2 = spreadEven(t[2] ^ k[2]), t3 = spreadEven(t[3] ^ k[3]);
  mixWords(t0, t1, t2, t3);
  t3 = swapPairs(t3);
  t0 = rotate16(t0);
  t1 = __builtin_bswap32(t1);
  mixWords(t0, t1, t2, t3);
  t[0] = t0, t[1] = t1, t[2] = t2, t[3] = t3;
}

inline uint32_t load32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

}  // namespace

extern "C" void QVAria_Diffuse(uint8_t out[16], const uint8_t in[16]) {
  uint8_t x[16];
  std::memcpy(x, in, 16);
  out[0] = x[3] ^ x[4] ^ x[6] ^ x[8] ^ x[9] ^ x[13] ^ x[14];
  out[1] = x[2] ^ x[5] ^ x[7] ^ x[8] ^ x[9] ^ x[12] ^ x[15];
  out[2] = x[1] ^ x[4] ^ x[6] ^ x[10] ^ x[11] ^ x[12] ^ x[15];
  out[3] = x[0] ^ x[5] ^ x[7] ^ x[10] ^ x[11] ^ x[13] ^ x[14];
  out[4] = x[0] ^ x[2] ^ x[5] ^ x[8] ^ x[11] ^ x[14] ^ x[15];
  out[5] = x[1] ^ x[3] ^ x[4] ^ x[9] ^ x[10] ^ x[14] ^ x[15];
  out[6] = x[0] ^ x[2] ^ x[7] ^ x[9] ^ x[10] ^ x[12] ^ x[13];
  out[7] = x[1] ^ x[3] ^ x[6] ^ x[8] ^ x[11] ^ x[12] ^ x[13];
  out[8] = x[0] ^ x[1] ^ x[4] ^ x[7] ^ x[10] ^ x[13] ^ x[15];
  out[9] = x[0] ^ x[1] ^ x[5] ^ x[6] ^ x[11] ^ x[12] ^ x[14];
  out[10] = x[2] ^ x[3] ^ x[5] ^ x[6] ^ x[8] ^ x[13] ^ x[15];
  out[11] = x[2] ^ x[3] ^ x[4] ^ x[7] ^ x[9] ^ x[12] ^ x[14];
  out[12] = x[1] ^ x[2] ^ x[6] ^ x[7] ^ x[9] ^ x[11] ^ x[12];
  out[13] = x[0] ^ x[3] ^ x[6] ^ x[7] ^ x[8] ^ x[10] ^ x[13];
  out[14] = x[0] ^ x[3] ^ x[4] ^ x[5] ^ x[9] ^ x[11] ^ x[14];
  out[15] = x[1] ^ x[2] ^ x[4] ^ x[5] ^ x[8] ^ x[10] ^ x[15];
}

extern "C" void QVAria_RotateXor(uint8_t out[16], const uint8_t a[16], const uint8_t b[16], int bits) {
  const int bytes = (bits / 8) % 16;
  const int rest = bits % 8;
  uint8_t r[16];
  for (int i = 0; i < 16; ++i) {
    // Bit i*8.. of the rotated value comes from bit i*8 - bits of b.
    const uint8_t hi = b[(i - bytes + 16) % 16];
    const uint8_t lo = b[(i - bytes - 1 + 32) % 16];
    r[i] = rest == 0 ? hi : uint8_t((hi >> rest) | (lo << (8 - rest)));
  }
  for (int i = 0; i < 16; ++i) out[i] = a[i] ^ r[i];
}

extern "C" int32_t QVAria_SetKey(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction) {
  if (keyLength < 16) return 403;
  auto* ks = static_cast<QVAriaSchedule*>(schedule);
  const int length = keyLength >= 32 ? 32 : keyLength >= 24 ? 24 : 16;
  const int c1 = (length - 16) / 8;  // 128: C1 C2 C3, 192: C2 C3 C1, 256: C3 C1 C2
  uint8_t w[4][16] = {};
  uint8_t kr[16] = {};
  std::memcpy(w[0], key, 16);
  std::memcpy(kr, key + 16, size_t(length - 16));
  std::memcpy(w[1], w[0], 16);
  roundOdd(w[1], kC[c1]);
  xor16(w[1], kr);
  std::memcpy(w[2], w[1], 16);
  roundEven(w[2], kC[(c1 + 1) % 3]);
  xor16(w[2], w[0]);
  std::memcpy(w[3], w[2], 16);
  roundOdd(w[3], kC[(c1 + 2) % 3]);
  xor16(w[3], w[1]);

  ks->rounds = length == 32 ? 16 : length == 24 ? 14 : 12;
  ks->keyLength = length;
  uint8_t ek[17][16];
  // ek(4g+i) = W(i) XOR (W(i+1 mod 4) rotated right by 19, 31, 128-61, 128-31 bits)
  constexpr int kRotation[5] = {19, 31, 67, 97, 109};
  for (int n = 0; n < 17; ++n) {
    const int i = n % 4;
    QVAria_RotateXor(ek[n], w[i], w[(i + 1) % 4], kRotation[n / 4]);
  }
  const int last = ks->rounds;
  if (direction == 1) {
    std::memcpy(ks->roundKeys[0], ek[last], 16);
    for (int i = 1; i < last; ++i) QVAria_Diffuse(ks->roundKeys[i], ek[last - i]);
    std::memcpy(ks->roundKeys[last], ek[0], 16);
  } else {
    std::memcpy(ks->roundKeys, ek, sizeof(uint8_t) * 16 * size_t(last + 1));
  }
  for (int r = 0; r <= last; ++r)
    for (int i = 0; i < 4; ++i) ks->roundWords[r][i] = load32(ks->roundKeys[r] + 4 * i);
  plat::secureZero(w, sizeof w);
  plat::secureZero(kr, sizeof kr);
  plat::secureZero(ek, sizeof ek);
  return 0;
}

namespace {
// Decided on first use: the self-tests may run from another unit's static
// initialisation. LUMORA_ARIA_PORTABLE=1 forces the portable rounds.
bool useAesInstructions() {
  static const bool use = qvaria::aesInstructionsAvailable() && !std::getenv("LUMORA_ARIA_PORTABLE");
  return use;
}
}  // namespace

extern "C" void QVAria_ProcessBlocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                     int32_t direction) {
  const auto* ks = static_cast<const QVAriaSchedule*>(schedule);
  if (useAesInstructions()) {
    for (; count >= 4; count -= 4, in += 64, out += 64) qvaria::processFourBlocksAesNi(out, in, *ks);
  }
  for (; count > 0; --count, in += 16, out += 16) QVAria_ProcessBlock(out, in, schedule, direction);
}

extern "C" int32_t QVAria_ProcessBlock(uint8_t* out, const uint8_t* in, const void* schedule, int32_t) {
  const auto* ks = static_cast<const QVAriaSchedule*>(schedule);
  if (useAesInstructions()) {
    qvaria::processBlockAesNi(out, in, *ks);
    return 0;
  }
  const int last = ks->rounds;  // 12, 14 or 16: rounds 1..last-1 are full rounds
  uint32_t t[4] = {load32(in), load32(in + 4), load32(in + 8), load32(in + 12)};
  for (int r = 0; r < last - 2; r += 2) {
    wordRoundOdd(t, ks->roundWords[r]);
    wordRoundEven(t, ks->roundWords[r + 1]);
  }
  wordRoundOdd(t, ks->roundWords[last - 2]);
  // The last round substitutes without diffusion and adds the final key.
  uint8_t x[16];
  for (int i = 0; i < 4; ++i) store32(x + 4 * i, t[i] ^ ks->roundWords[last - 1][i]);
  substituteEven(x);
  xor16(x, ks->roundKeys[last]);
  std::memcpy(out, x, 16);
  return 0;
}
