// The rules every SHA core follows around its compression function: the
// checks of an update, the one-time finalisation and the repeatable result.
// A Traits type supplies the block size, the length counter and the words.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/internal/block_buffer.h"
#include "platform/secure.h"

namespace qv {

// Adds 8 × bytes to a 64-bit bit counter; false when it would wrap.
inline bool addBitLength64(uint64_t& counter, size_t bytes) {
  if (uint64_t(bytes) > UINT64_MAX / 8) return false;
  uint64_t bits = uint64_t(bytes) * 8;
  if (counter > UINT64_MAX - bits) return false;
  counter += bits;
  return true;
}

// Writes the first `length` bytes of the chaining words, big-endian.
template <typename Word, size_t N>
void writeBigEndianDigest(const Word (&state)[N], uint8_t* out, size_t length) {
  uint8_t full[N * sizeof(Word)];
  for (size_t i = 0; i < N; ++i) {
    for (size_t b = 0; b < sizeof(Word); ++b) full[i * sizeof(Word) + b] = uint8_t(state[i] >> (8 * (sizeof(Word) - 1 - b)));
  }
  for (size_t i = 0; i < length && i < sizeof full; ++i) out[i] = full[i];
}

enum ShaError { kShaNoError = 0, kShaLengthOverflow = 1, kShaInputAfterResult = 3 };

template <typename Traits, typename Ctx>
int shaUpdate(Ctx* ctx, const uint8_t* data, size_t length) {
  if (length == 0) return 0;
  if (ctx == nullptr || data == nullptr) return 1;
  if (ctx->error != kShaNoError) return ctx->error;
  if (ctx->computed) {
    ctx->error = kShaInputAfterResult;
    return ctx->error;
  }
  if (!Traits::addLength(ctx, length)) {
    ctx->error = kShaLengthOverflow;
    return ctx->error;
  }
  absorb(ctx->block, ctx->fill, data, length,
         [ctx](const uint8_t* blocks, size_t count) { Traits::compress(ctx, blocks, count); });
  return 0;
}

template <typename Traits, typename Ctx>
int shaFinalize(Ctx* ctx) {
  if (ctx == nullptr) return 1;
  if (ctx->error != kShaNoError) return ctx->error;
  if (ctx->computed) return 0;
  constexpr size_t kBlock = sizeof(ctx->block);
  auto compressOne = [ctx](const uint8_t* blocks, size_t count) { Traits::compress(ctx, blocks, count); };
  padToLength(ctx->block, ctx->fill, Traits::kLengthBytes, compressOne);
  Traits::writeLength(ctx, ctx->block + kBlock - Traits::kLengthBytes);
  Traits::compress(ctx, ctx->block, 1);
  plat::secureZero(ctx->block, kBlock);
  Traits::clearLength(ctx);
  ctx->fill = 0;
  ctx->computed = 1;
  return 0;
}

template <typename Traits, typename Ctx>
int shaResult(Ctx* ctx, uint8_t* out, size_t digestLength) {
  if (ctx == nullptr || out == nullptr) return 1;
  int status = shaFinalize<Traits>(ctx);
  if (status != 0) return status;
  Traits::writeDigest(ctx, out, digestLength);
  return 0;
}

}  // namespace qv
