#include "crypto/has160.h"

#include <cstring>

#include "crypto/internal/block_buffer.h"
#include "crypto/internal/endian.h"
#include "platform/secure.h"

namespace {

// Word order of the 20 steps of each round; 16..19 are the round's extra
// words built from the block.
constexpr uint8_t kOrder[4][20] = {
    {18, 0, 1, 2, 3, 19, 4, 5, 6, 7, 16, 8, 9, 10, 11, 17, 12, 13, 14, 15},
    {18, 3, 6, 9, 12, 19, 15, 2, 5, 8, 16, 11, 14, 1, 4, 17, 7, 10, 13, 0},
    {18, 12, 5, 14, 7, 19, 0, 9, 2, 11, 16, 4, 13, 6, 15, 17, 8, 1, 10, 3},
    {18, 7, 2, 13, 8, 19, 3, 14, 9, 4, 16, 15, 10, 5, 0, 17, 11, 6, 1, 12}};
// The four block words XORed into each extra word, per round.
constexpr uint8_t kExtra[4][4][4] = {
    {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}},
    {{3, 6, 9, 12}, {15, 2, 5, 8}, {11, 14, 1, 4}, {7, 10, 13, 0}},
    {{12, 5, 14, 7}, {0, 9, 2, 11}, {4, 13, 6, 15}, {8, 1, 10, 3}},
    {{7, 2, 13, 8}, {3, 14, 9, 4}, {15, 10, 5, 0}, {11, 6, 1, 12}}};
constexpr int kShiftA[20] = {5, 11, 7, 15, 6, 13, 8, 14, 7, 12, 9, 11, 8, 15, 6, 12, 9, 14, 5, 13};
constexpr int kShiftB[4] = {10, 17, 25, 30};
constexpr uint32_t kConstant[4] = {0x00000000, 0x5a827999, 0x6ed9eba1, 0x8f1bbcdc};

inline uint32_t roundFunction(int round, uint32_t x, uint32_t y, uint32_t z) {
  switch (round) {
    case 0: return (x & y) | (~x & z);
    case 2: return y ^ (x | ~z);
    default: return x ^ y ^ z;
  }
}

}  // namespace

extern "C" {

void QVHas160_Starts(QVHas160Context* ctx) {
  *ctx = QVHas160Context{};
  for (int i = 0; i < 5; ++i) ctx->state[i] = qv::kSha1InitialState[i];
}

void QVHas160_Compress(uint32_t state[5], const uint8_t* block) {
  uint32_t x[20];
  for (int i = 0; i < 16; ++i) x[i] = qv::loadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int round = 0; round < 4; ++round) {
    for (int k = 0; k < 4; ++k) {
      const uint8_t* src = kExtra[round][k];
      x[16 + k] = x[src[0]] ^ x[src[1]] ^ x[src[2]] ^ x[src[3]];
    }
    for (int j = 0; j < 20; ++j) {
      uint32_t t = qv::rotl32(a, kShiftA[j]) + roundFunction(round, b, c, d) + e + x[kOrder[round][j]] +
                   kConstant[round];
      e = d;
      d = c;
      c = qv::rotl32(b, kShiftB[round]);
      b = a;
      a = t;
    }
  }
  qv::addToState(state, {a, b, c, d, e});
  plat::secureZero(x, sizeof x);
}

int QVHas160_Update(QVHas160Context* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  if (ctx == nullptr || data == nullptr) return 1;
  uint32_t fill = (ctx->bitLength[0] >> 3) & 63;
  // The bit count is 64-bit: 8 × length is computed wide and carried.
  uint64_t bits = (uint64_t(ctx->bitLength[1]) << 32 | ctx->bitLength[0]) + uint64_t(length) * 8;
  ctx->bitLength[0] = uint32_t(bits);
  ctx->bitLength[1] = uint32_t(bits >> 32);
  qv::absorb(ctx->block, fill, data, length, [ctx](const uint8_t* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) QVHas160_Compress(ctx->state, blocks + 64 * i);
  });
  return 0;
}

int QVHas160_Final(QVHas160Context* ctx, uint8_t out[20]) {
  if (ctx == nullptr || out == nullptr) return 1;
  uint32_t fill = (ctx->bitLength[0] >> 3) & 63;
  qv::padToLength(ctx->block, fill, 8, [ctx](const uint8_t* blocks, size_t) { QVHas160_Compress(ctx->state, blocks); });
  qv::storeLe32(ctx->block + 56, ctx->bitLength[0]);
  qv::storeLe32(ctx->block + 60, ctx->bitLength[1]);
  QVHas160_Compress(ctx->state, ctx->block);
  for (int i = 0; i < 5; ++i) qv::storeLe32(out + 4 * i, ctx->state[i]);
  plat::secureZero(ctx, sizeof *ctx);
  return 0;
}

}  // extern "C"
