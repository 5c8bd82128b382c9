// Portable compression functions of SHA-1, SHA-256 and SHA-512.
#include "crypto/internal/endian.h"
#include "crypto/internal/sha_constants.h"
#include "crypto/internal/sha_dispatch.h"

namespace qv {

void sha1CompressPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
  for (; blocks != 0; --blocks, data += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = loadBe32(data + 4 * i);
    for (int i = 16; i < 80; ++i) w[i] = rotl32(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5a827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      uint32_t t = rotl32(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl32(b, 30);
      b = a;
      a = t;
    }
    addToState(state, {a, b, c, d, e});
  }
}

namespace {

// SHA-256 and SHA-512 differ only in word size, round count, constants and
// rotation amounts; one round loop serves both.
struct Sha256Rounds {
  using Word = uint32_t;
  static constexpr int kRounds = 64;
  static constexpr size_t kBlockBytes = 64;
  static const Word* constants() { return kK256; }
  static Word load(const uint8_t* p) { return loadBe32(p); }
  static Word bigSigma0(Word x) { return rotr32(x, 2) ^ rotr32(x, 13) ^ rotr32(x, 22); }
  static Word bigSigma1(Word x) { return rotr32(x, 6) ^ rotr32(x, 11) ^ rotr32(x, 25); }
  static Word smallSigma0(Word x) { return rotr32(x, 7) ^ rotr32(x, 18) ^ (x >> 3); }
  static Word smallSigma1(Word x) { return rotr32(x, 17) ^ rotr32(x, 19) ^ (x >> 10); }
};

struct Sha512Rounds {
  using Word = uint64_t;
  static constexpr int kRounds = 80;
  static constexpr size_t kBlockBytes = 128;
  static const Word* constants() { return kK512; }
  static Word load(const uint8_t* p) { return loadBe64(p); }
  static Word bigSigma0(Word x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
  static Word bigSigma1(Word x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
  static Word smallSigma0(Word x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
  static Word smallSigma1(Word x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
};

template <typename R>
void sha2Compress(typename R::Word state[8], const uint8_t* data, size_t blocks) {
  using Word = typename R::Word;
  const Word* k = R::constants();
  for (; blocks != 0; --blocks, data += R::kBlockBytes) {
    Word w[R::kRounds];
    for (int i = 0; i < 16; ++i) w[i] = R::load(data + sizeof(Word) * i);
    for (int i = 16; i < R::kRounds; ++i) {
      w[i] = w[i - 16] + R::smallSigma0(w[i - 15]) + w[i - 7] + R::smallSigma1(w[i - 2]);
    }
    Word v[8];
    for (int i = 0; i < 8; ++i) v[i] = state[i];
    for (int i = 0; i < R::kRounds; ++i) {
      Word t1 = v[7] + R::bigSigma1(v[4]) + ((v[4] & v[5]) ^ (~v[4] & v[6])) + k[i] + w[i];
      Word t2 = R::bigSigma0(v[0]) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
      v[7] = v[6];
      v[6] = v[5];
      v[5] = v[4];
      v[4] = v[3] + t1;
      v[3] = v[2];
      v[2] = v[1];
      v[1] = v[0];
      v[0] = t1 + t2;
    }
    for (int i = 0; i < 8; ++i) state[i] += v[i];
  }
}

}  // namespace

void sha256CompressPortable(uint32_t state[8], const uint8_t* data, size_t blocks) {
  sha2Compress<Sha256Rounds>(state, data, blocks);
}

void sha512CompressPortable(uint64_t state[8], const uint8_t* data, size_t blocks) {
  sha2Compress<Sha512Rounds>(state, data, blocks);
}

}  // namespace qv
