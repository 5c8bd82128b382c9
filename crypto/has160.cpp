#include "crypto/has160.h"

#include <cstring>

#include "crypto/internal/block_buffer.h"
#include "crypto/internal/endian.h"
#include "crypto/internal/sha_dispatch.h"
#include "platform/secure.h"


extern "C" {

void QVHas160_Starts(QVHas160Context* ctx) {
  *ctx = QVHas160Context{};
  for (int i = 0; i < 5; ++i) ctx->state[i] = qv::kSha1InitialState[i];
}

void QVHas160_Compress(uint32_t state[5], const uint8_t* block) { qv::shaDispatch().has160(state, block, 1); }

int QVHas160_Update(QVHas160Context* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  if (ctx == nullptr || data == nullptr) return 1;
  uint32_t fill = (ctx->bitLength[0] >> 3) & 63;
  // The bit count is 64-bit: 8 × length is computed wide and carried.
  uint64_t bits = (uint64_t(ctx->bitLength[1]) << 32 | ctx->bitLength[0]) + uint64_t(length) * 8;
  ctx->bitLength[0] = uint32_t(bits);
  ctx->bitLength[1] = uint32_t(bits >> 32);
  qv::absorb(ctx->block, fill, data, length,
             [ctx](const uint8_t* blocks, size_t count) { qv::shaDispatch().has160(ctx->state, blocks, count); });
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
