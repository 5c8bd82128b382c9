/*
 * Runs the cipher rounds on one or four blocks, each held in block order in a single 128-bit
 * register. A round is a substitution, which computes all four S-boxes for all bytes and then
 * selects by position, followed by the diffusion with the next round key. Shuffle masks and maps
 * are gathered into a Constants object on first use. The schedule decides between encryption and
 * decryption, and callers must have seen aesInstructionsAvailable return true, since the block
 * functions execute these instructions unconditionally.
 */
#include "crypto/cipher/aria_aesni.h"

#include <immintrin.h>

#include "crypto/cipher/aria_tables.h"

// Enables the instructions per function, so the rest of the program can be built for older
// processors. The inline helpers need it too, or the intrinsics in them would not compile.
#define QV_AES_TARGET __attribute__((target("aes,ssse3,sse4.1")))

namespace qvaria {
namespace {

// AES's ShiftRows and its inverse as shuffles: AESENCLAST after the inverse
// shift is SubBytes in place, AESDECLAST after the shift InvSubBytes.
alignas(16) constexpr uint8_t kShiftRows[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};
// Inverse of the table above: entry 1 there is 5, entry 5 here is 1.
alignas(16) constexpr uint8_t kInvShiftRows[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};

// Affine maps as two nibble lookups (constant folded into the low table):
// SB2(x) = map2(SB1(x)); SB4(y) = InvSubBytes(map4(y)).
alignas(16) constexpr uint8_t kMap2Low[16] = {0x88, 0x0d, 0x37, 0xb2, 0x00, 0x85, 0xbf, 0x3a,
                                              0xa8, 0x2d, 0x17, 0x92, 0x20, 0xa5, 0x9f, 0x1a};
alignas(16) constexpr uint8_t kMap2High[16] = {0x00, 0x3e, 0xd4, 0xea, 0x84, 0xba, 0x50, 0x6e,
                                               0xcd, 0xf3, 0x19, 0x27, 0x49, 0x77, 0x9d, 0xa3};
alignas(16) constexpr uint8_t kMap4Low[16] = {0x04, 0x45, 0xee, 0xaf, 0x17, 0x56, 0xfd, 0xbc,
                                              0x53, 0x12, 0xb9, 0xf8, 0x40, 0x01, 0xaa, 0xeb};
alignas(16) constexpr uint8_t kMap4High[16] = {0x00, 0xb6, 0x08, 0xbe, 0xd6, 0x60, 0xde, 0x68,
                                               0x53, 0xe5, 0x5b, 0xed, 0x85, 0x33, 0x8d, 0x3b};

struct Constants {
  __m128i shuffles[7], shiftRows, invShiftRows, map2Low, map2High, map4Low, map4High, nibble;
  __m128i lane[4];    // lanes i with i % 4 == n
  __m128i upperLanes;  // lanes i with i % 4 >= 2
};

// An aligned load, which faults on other addresses; the tables passed to it are alignas(16) for
// that reason.
QV_AES_TARGET inline __m128i load(const uint8_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

QV_AES_TARGET Constants makeConstants() {
  Constants c;
  // Mask k holds, for each output byte, the position of its k-th source byte, so XORing the seven
  // shuffles gives the whole diffusion layer.
  for (int k = 0; k < 7; ++k)
    c.shuffles[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(aria_tables::kDiffusionSources[k]));
  c.shiftRows = load(kShiftRows);
  c.invShiftRows = load(kInvShiftRows);
  c.map2Low = load(kMap2Low);
  c.map2High = load(kMap2High);
  c.map4Low = load(kMap4Low);
  c.map4High = load(kMap4High);
  c.nibble = _mm_set1_epi8(0x0f);
  // Lane 1 is 0x0000ff00 in each word, which selects bytes 1, 5, 9 and 13 in memory order.
  for (int n = 0; n < 4; ++n) c.lane[n] = _mm_set1_epi32(int(0xffu << (8 * n)));
  c.upperLanes = _mm_or_si128(c.lane[2], c.lane[3]);
  return c;
}

QV_AES_TARGET inline __m128i affine(const Constants& c, __m128i x, __m128i low, __m128i high) {
  const __m128i lo = _mm_and_si128(x, c.nibble);
  // There is no byte-wise shift, so bits of the neighbouring byte slide in and the mask removes
  // them. A byte 0x3a thus becomes low[0xa] ^ high[0x3].
  const __m128i hi = _mm_and_si128(_mm_srli_epi16(x, 4), c.nibble);
  return _mm_xor_si128(_mm_shuffle_epi8(low, lo), _mm_shuffle_epi8(high, hi));
}

// The substitution layer: odd rounds SB1 SB2 SB3 SB4 by lane, even rounds
// SB3 SB4 SB1 SB2.
QV_AES_TARGET inline __m128i substitute(const Constants& c, __m128i x, bool odd) {
  const __m128i zero = _mm_setzero_si128();
  // The zero key makes the instruction's own key addition a no-op, and the shuffle beforehand
  // cancels its row shift.
  const __m128i s1 = _mm_aesenclast_si128(_mm_shuffle_epi8(x, c.invShiftRows), zero);
  const __m128i s3 = _mm_aesdeclast_si128(_mm_shuffle_epi8(x, c.shiftRows), zero);
  const __m128i s2 = affine(c, s1, c.map2Low, c.map2High);
  const __m128i z = affine(c, x, c.map4Low, c.map4High);
  const __m128i s4 = _mm_aesdeclast_si128(_mm_shuffle_epi8(z, c.shiftRows), zero);
  const __m128i a = odd ? s1 : s3, b = odd ? s2 : s4, d = odd ? s3 : s1, e = odd ? s4 : s2;
  // Lanes 2 and 3 of this blend hold unwanted bytes, which the last blend replaces with those from
  // high.
  const __m128i low = _mm_blendv_epi8(a, b, c.lane[1]);   // lanes 0, 1
  const __m128i high = _mm_blendv_epi8(d, e, c.lane[3]);  // lanes 2, 3
  return _mm_blendv_epi8(low, high, c.upperLanes);
}

// The diffusion layer followed by the next round key, in one XOR tree.
QV_AES_TARGET inline __m128i diffuseAddKey(const Constants& c, __m128i x, __m128i key) {
  // Seven shuffles and the key are eight operands, paired so that the XORs are three deep instead
  // of seven.
  const __m128i a = _mm_xor_si128(_mm_shuffle_epi8(x, c.shuffles[0]), _mm_shuffle_epi8(x, c.shuffles[1]));
  const __m128i b = _mm_xor_si128(_mm_shuffle_epi8(x, c.shuffles[2]), _mm_shuffle_epi8(x, c.shuffles[3]));
  const __m128i d = _mm_xor_si128(_mm_shuffle_epi8(x, c.shuffles[4]), _mm_shuffle_epi8(x, c.shuffles[5]));
  const __m128i e = _mm_xor_si128(_mm_shuffle_epi8(x, c.shuffles[6]), key);
  return _mm_xor_si128(_mm_xor_si128(a, b), _mm_xor_si128(d, e));
}

QV_AES_TARGET inline __m128i roundKey(const QVAriaSchedule& s, int r) {
  // The keys start 8 bytes into the schedule, so an aligned load cannot be used.
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.roundKeys[r]));
}

}  // namespace

bool aesInstructionsAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("aes") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
}

QV_AES_TARGET void processBlockAesNi(uint8_t* out, const uint8_t* in, const QVAriaSchedule& s) {
  static const Constants c = makeConstants();
  const int last = s.rounds;
  // x carries the state with the next round key already added.
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), roundKey(s, 0));
  // Round numbers start at 1, so an even r means an odd round. With 12 rounds, r runs from 0 to 10
  // and adds keys 1 to 11; the last round is even and skips diffusion.
  for (int r = 0; r < last - 1; ++r) x = diffuseAddKey(c, substitute(c, x, (r & 1) == 0), roundKey(s, r + 1));
  x = _mm_xor_si128(substitute(c, x, false), roundKey(s, last));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
}

QV_AES_TARGET void processFourBlocksAesNi(uint8_t* out, const uint8_t* in, const QVAriaSchedule& s) {
  static const Constants c = makeConstants();
  const int last = s.rounds;
  __m128i x[4];
  const __m128i first = roundKey(s, 0);
  // All four blocks are read before any is stored, so out may equal in.
  for (int i = 0; i < 4; ++i) x[i] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)), first);
  for (int r = 0; r < last - 1; ++r) {
    const __m128i k = roundKey(s, r + 1);
    const bool odd = (r & 1) == 0;
    for (int i = 0; i < 4; ++i) x[i] = diffuseAddKey(c, substitute(c, x[i], odd), k);
  }
  const __m128i final = roundKey(s, last);
  for (int i = 0; i < 4; ++i) {
    x[i] = _mm_xor_si128(substitute(c, x[i], false), final);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), x[i]);
  }
}

}  // namespace qvaria
