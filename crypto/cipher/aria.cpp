/*
 * Implements the ARIA key schedule, single and multiple block processing and CBC encryption.
 * QVAria_SetKey must run first: it expands the key into a QVAriaSchedule that holds the round keys
 * as bytes, as words and, where the GFNI rounds run, in grouped form. The block functions then
 * take one of three round implementations, picked once per process by rounds(). Encryption and
 * decryption share the same round code, and only the schedule tells them apart.
 */
#include "crypto/cipher/aria.h"

#include "crypto/cipher/aria_aesni.h"
#include "crypto/cipher/aria_gfni.h"
#include "crypto/cipher/aria_tables.h"

#include <cstdlib>
#include <cstring>

#include "crypto/internal/endian.h"
#include "platform/secure.h"

namespace {

using aria_tables::kSb1;
using aria_tables::kSb2;

struct InverseBoxes {
  uint8_t sb3[256];
  uint8_t sb4[256];
};

constexpr InverseBoxes makeInverse() {
  InverseBoxes t{};
  for (int x = 0; x < 256; ++x) {
    // Swapping index and value inverts a box. This fills all 256 entries only because kSb1 and
    // kSb2 are permutations of the byte values.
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

// Position by position the inverse of substituteOdd: SB3 undoes SB1 and SB4 undoes SB2. As the
// round count is even, the cipher starts with the odd layer and ends with this one, which lets
// decryption run through the same rounds.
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

// Each multiplier copies the S-box output into three bytes of the word. For t[0], 0x00010101 puts
// the output of the top byte into the other three bytes and leaves its own place zero, so XORing
// the four lookups of an odd round gives every byte the sum of the other three.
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

// Swaps the bytes within each half: 0xaabbccdd becomes 0xbbaaddcc.
inline uint32_t swapPairs(uint32_t t) { return ((t << 8) & 0xff00ff00u) | ((t >> 8) & 0x00ff00ffu); }
inline uint32_t rotate16(uint32_t t) { return (t << 16) | (t >> 16); }

inline uint32_t spreadOdd(uint32_t w) {
  return kSpread.t[0][w >> 24] ^ kSpread.t[1][(w >> 16) & 0xff] ^ kSpread.t[2][(w >> 8) & 0xff] ^
         kSpread.t[3][w & 0xff];
}

// The tables keep the multipliers chosen for their odd-round positions, so the result here is the
// in-word spread with its two halves swapped. wordRoundEven makes up for that in its permutation
// step.
inline uint32_t spreadEven(uint32_t w) {
  return kSpread.t[2][w >> 24] ^ kSpread.t[3][(w >> 16) & 0xff] ^ kSpread.t[0][(w >> 8) & 0xff] ^
         kSpread.t[1][w & 0xff];
}

// From a, b, c, d this leaves a^b^c, a^c^d, a^b^d, b^c^d. The statements build on each other's
// updated values, so their order matters.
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
  // The odd round's permutation with an extra 16-bit rotation on every word, which cancels the
  // swapped halves from spreadEven: t0 gains a rotation, t2 loses its own, and t1 and t3 trade the
  // pair swap and the full byte swap.
  t3 = swapPairs(t3);
  t0 = rotate16(t0);
  t1 = __builtin_bswap32(t1);
  mixWords(t0, t1, t2, t3);
  t[0] = t0, t[1] = t1, t[2] = t2, t[3] = t3;
}

using qv::loadBe32;
using qv::storeBe32;

}  // namespace

// Each output byte is the XOR of seven input bytes. The layer is its own inverse, which the
// decryption keys rely on. The copy in x is what allows out and in to be the same buffer.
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

// Splits the rotation into whole bytes and leftover bits. For 19 bits that is 2 bytes and 3 bits,
// so r[0] = (b[14] >> 3) | (b[13] << 5). The result is collected in r first, so out may overlap a
// or b.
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

namespace {
enum class Rounds { gfni, aesni, portable };

// Decided on first use: the self-tests may run from another unit's static
// initialisation. LUMORA_ARIA_PORTABLE=1 forces the portable rounds,
// LUMORA_ARIA_NO_GFNI=1 the AES-instruction ones where they exist.
Rounds rounds() {
  // The choice must stay fixed for the process, because QVAria_SetKey fills groupedKeys only when
  // it is gfni. Just the presence of a variable is tested, so a value of 0 counts as set too.
  static const Rounds chosen = [] {
    if (std::getenv("LUMORA_ARIA_PORTABLE")) return Rounds::portable;
    if (qvaria::gfniAvailable() && !std::getenv("LUMORA_ARIA_NO_GFNI")) return Rounds::gfni;
    return qvaria::aesInstructionsAvailable() ? Rounds::aesni : Rounds::portable;
  }();
  return chosen;
}
}  // namespace

extern "C" int32_t QVAria_SetKey(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction) {
  if (keyLength < 16) return 403;
  auto* ks = static_cast<QVAriaSchedule*>(schedule);
  // Surplus bytes are ignored: a 20-byte key is used as its first 16 bytes.
  const int length = keyLength >= 32 ? 32 : keyLength >= 24 ? 24 : 16;
  const int c1 = (length - 16) / 8;  // 128: C1 C2 C3, 192: C2 C3 C1, 256: C3 C1 C2
  uint8_t w[4][16] = {};
  uint8_t kr[16] = {};
  std::memcpy(w[0], key, 16);
  // For a 16-byte key this copies nothing and kr stays zero.
  std::memcpy(kr, key + 16, size_t(length - 16));
  // A three-round Feistel network: each new w is a round function of the previous one, XORed with
  // the one before that, with kr taking that place for w[1].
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
  // For n = 5 this gives w[1] XOR (w[2] rotated by 31). All 17 keys are made whatever the key
  // length; ARIA-128 then uses only the first 13.
  for (int n = 0; n < 17; ++n) {
    const int i = n % 4;
    QVAria_RotateXor(ek[n], w[i], w[(i + 1) % 4], kRotation[n / 4]);
  }
  const int last = ks->rounds;
  // Decryption takes the keys in reverse. The inner ones are diffused because undoing a round
  // moves the key XOR across the diffusion layer. For ARIA-128, key 0 is ek[12], key 1 is the
  // diffused ek[11], and key 12 is ek[0].
  if (direction == 1) {
    std::memcpy(ks->roundKeys[0], ek[last], 16);
    for (int i = 1; i < last; ++i) QVAria_Diffuse(ks->roundKeys[i], ek[last - i]);
    std::memcpy(ks->roundKeys[last], ek[0], 16);
  } else {
    std::memcpy(ks->roundKeys, ek, sizeof(uint8_t) * 16 * size_t(last + 1));
  }
  // The word and grouped forms derive from roundKeys, so both steps must come after the direction
  // has been settled.
  for (int r = 0; r <= last; ++r)
    for (int i = 0; i < 4; ++i) ks->roundWords[r][i] = loadBe32(ks->roundKeys[r] + 4 * i);
  if (rounds() == Rounds::gfni) qvaria::prepareGfniKeys(*ks);
  // Clears only the working copies; the caller's schedule still holds key material.
  plat::secureZero(w, sizeof w);
  plat::secureZero(kr, sizeof kr);
  plat::secureZero(ek, sizeof ek);
  return 0;
}

extern "C" int32_t QVAria_ProcessBlocks(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                        int32_t direction) {
  const auto* ks = static_cast<const QVAriaSchedule*>(schedule);
  switch (rounds()) {
    case Rounds::gfni:
      qvaria::processBlocksGfni(out, in, count, *ks);
      return 0;
    case Rounds::aesni:
      // Leaves up to three blocks for the loop below: a count of 10 runs as two groups of four and
      // two single blocks.
      for (; count >= 4; count -= 4, in += 64, out += 64) qvaria::processFourBlocksAesNi(out, in, *ks);
      break;
    case Rounds::portable:
      break;
  }
  for (; count > 0; --count, in += 16, out += 16) QVAria_ProcessBlock(out, in, schedule, direction);
  return 0;
}

extern "C" int32_t QVAria_CbcEncrypt(uint8_t* out, const uint8_t* in, int32_t count, const void* schedule,
                                     uint8_t* iv) {
  const auto* ks = static_cast<const QVAriaSchedule*>(schedule);
  if (rounds() == Rounds::gfni) {
    qvaria::cbcEncryptGfni(out, in, count, *ks, iv);
    return 0;
  }
  // Every block needs the previous ciphertext, so this path cannot use the four-block routine.
  // Input is mixed into chain before out is written, so out may equal in.
  uint8_t chain[16];
  std::memcpy(chain, iv, 16);
  for (; count > 0; --count, in += 16, out += 16) {
    for (int i = 0; i < 16; ++i) chain[i] ^= in[i];
    QVAria_ProcessBlock(chain, chain, schedule, 0);
    std::memcpy(out, chain, 16);
  }
  // Hands the last ciphertext block back, so a following call continues the same chain; with count
  // 0 the iv keeps its value.
  std::memcpy(iv, chain, 16);
  return 0;
}

// The direction argument is ignored; the schedule alone decides whether this encrypts or decrypts.
extern "C" int32_t QVAria_ProcessBlock(uint8_t* out, const uint8_t* in, const void* schedule, int32_t) {
  const auto* ks = static_cast<const QVAriaSchedule*>(schedule);
  switch (rounds()) {
    case Rounds::gfni:
      qvaria::processBlockGfni(out, in, *ks);
      return 0;
    case Rounds::aesni:
      qvaria::processBlockAesNi(out, in, *ks);
      return 0;
    case Rounds::portable:
      break;
  }
  const int last = ks->rounds;  // 12, 14 or 16: rounds 1..last-1 are full rounds
  uint32_t t[4] = {loadBe32(in), loadBe32(in + 4), loadBe32(in + 8), loadBe32(in + 12)};
  // With 12 rounds this loop does ten, using keys 0 to 9. The odd round after it takes key 10, and
  // the closing substitution takes keys 11 and 12.
  for (int r = 0; r < last - 2; r += 2) {
    wordRoundOdd(t, ks->roundWords[r]);
    wordRoundEven(t, ks->roundWords[r + 1]);
  }
  wordRoundOdd(t, ks->roundWords[last - 2]);
  // The last round substitutes without diffusion and adds the final key.
  uint8_t x[16];
  for (int i = 0; i < 4; ++i) storeBe32(x + 4 * i, t[i] ^ ks->roundWords[last - 1][i]);
  substituteEven(x);
  xor16(x, ks->roundKeys[last]);
  std::memcpy(out, x, 16);
  return 0;
}
