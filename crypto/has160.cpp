#include "crypto/has160.h"

#include <cstring>

#include "crypto/internal/block_buffer.h"
#include "crypto/internal/endian.h"
#include "crypto/internal/sha_dispatch.h"
#include "platform/secure.h"

namespace {

using Compress = void (*)(uint32_t state[5], const uint8_t* data, size_t blocks);

void startState(uint32_t state[5]) {
  for (int i = 0; i < 5; ++i) state[i] = qv::kSha1InitialState[i];
}

// Compresses the last bytes of the message (at most 119) with the padding
// and the 64-bit bit count, low word first, in one call of one or two
// blocks, and writes the digest.
void finish(Compress compress, uint32_t state[5], const uint8_t* tail, size_t tailLength, uint64_t bits,
            uint8_t out[20]) {
  uint8_t last[128] = {};
  const size_t end = tailLength + 9 <= 64 ? 64 : 128;
  if (tailLength != 0) std::memcpy(last, tail, tailLength);
  last[tailLength] = 0x80;
  qv::storeLe32(last + end - 8, uint32_t(bits));
  qv::storeLe32(last + end - 4, uint32_t(bits >> 32));
  compress(state, last, end / 64);
  for (int i = 0; i < 5; ++i) qv::storeLe32(out + 4 * i, state[i]);
  plat::secureZero(last, sizeof last);
}

}  // namespace

extern "C" {

void QVHas160_Starts(QVHas160Context* ctx) {
  *ctx = QVHas160Context{};
  startState(ctx->state);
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
  uint64_t bits = uint64_t(ctx->bitLength[1]) << 32 | ctx->bitLength[0];
  finish(qv::shaDispatch().has160, ctx->state, ctx->block, fill, bits, out);
  plat::secureZero(ctx, sizeof *ctx);
  return 0;
}

int QVHas160_Digest(const uint8_t* data, size_t length, uint8_t out[20]) {
  if (out == nullptr || (data == nullptr && length != 0)) return 1;
  const Compress compress = qv::shaDispatch().has160;
  uint32_t state[5];
  startState(state);
  // Whole blocks go straight from the input, except that a last whole block
  // joins a short tail: the final call then compresses both, and a 64-byte
  // message takes one call of the kernel, not two.
  size_t direct = length / 64;
  if (direct != 0 && length % 64 < 56) --direct;
  if (direct != 0) compress(state, data, direct);
  // The chaining values end as the digest itself: nothing of them to wipe.
  finish(compress, state, data + direct * 64, length - direct * 64, uint64_t(length) * 8, out);
  return 0;
}

}  // extern "C"
