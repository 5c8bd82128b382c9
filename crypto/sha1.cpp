/*
 * Computes SHA-1 by supplying its state, length counter and digest output to the shared hash
 * templates through a traits struct. QVSha1_Starts must come first, since it sets the chaining
 * words; message bytes then go through Update, and Result delivers 20 bytes. Block compression
 * goes through the dispatch table.
 */
#include "crypto/sha1.h"

#include "crypto/internal/endian.h"
#include "crypto/internal/sha_core.h"
#include "crypto/internal/sha_dispatch.h"

namespace {

struct Sha1Traits {
  // The length field closes the last 64-byte block: a message of up to 55 bytes fits one block
  // with its 0x80 byte and these 8.
  static constexpr size_t kLengthBytes = 8;
  static void compress(QVSha1Context* ctx, const uint8_t* data, size_t blocks) {
    QVSha1_Compress(ctx->state, data, blocks);
  }
  static bool addLength(QVSha1Context* ctx, size_t bytes) { return qv::addBitLength64(ctx->bitLength, bytes); }
  static void writeLength(QVSha1Context* ctx, uint8_t* at) { qv::storeBe64(at, ctx->bitLength); }
  static void clearLength(QVSha1Context* ctx) { ctx->bitLength = 0; }
  static void writeDigest(QVSha1Context* ctx, uint8_t* out, size_t length) {
    qv::writeBigEndianDigest(ctx->state, out, length);
  }
};

}  // namespace

extern "C" {

void QVSha1_Starts(QVSha1Context* ctx) {
  *ctx = QVSha1Context{};
  for (int i = 0; i < 5; ++i) ctx->state[i] = qv::kSha1InitialState[i];
}

int QVSha1_Update(QVSha1Context* ctx, const uint8_t* data, size_t length) {
  return qv::shaUpdate<Sha1Traits>(ctx, data, length);
}

int QVSha1_Finalize(QVSha1Context* ctx) { return qv::shaFinalize<Sha1Traits>(ctx); }

int QVSha1_Result(QVSha1Context* ctx, uint8_t out[20]) { return qv::shaResult<Sha1Traits>(ctx, out, 20); }

void QVSha1_Compress(uint32_t state[5], const uint8_t* data, size_t blocks) {
  qv::shaDispatch().sha1(state, data, blocks);
}

}  // extern "C"
