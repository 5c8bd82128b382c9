#include "crypto/sha1.h"

#include "crypto/internal/endian.h"
#include "crypto/internal/sha_core.h"
#include "crypto/internal/sha_dispatch.h"

namespace {

struct Sha1Traits {
  static constexpr size_t kLengthBytes = 8;
  static void compress(QVSha1Context* ctx, const uint8_t* data, size_t blocks) {
    QVSha1_Compress(ctx->state, data, blocks);
  }
  static bool addLength(QVSha1Context* ctx, size_t bytes) {
    uint64_t bits = uint64_t(bytes) * 8;
    if (uint64_t(bytes) > UINT64_MAX / 8 || ctx->bitLength > UINT64_MAX - bits) return false;
    ctx->bitLength += bits;
    return true;
  }
  static void writeLength(QVSha1Context* ctx, uint8_t* at) { qv::storeBe64(at, ctx->bitLength); }
  static void clearLength(QVSha1Context* ctx) { ctx->bitLength = 0; }
  static void writeDigest(QVSha1Context* ctx, uint8_t* out, size_t length) {
    uint8_t full[20];
    for (int i = 0; i < 5; ++i) qv::storeBe32(full + 4 * i, ctx->state[i]);
    for (size_t i = 0; i < length; ++i) out[i] = full[i];
  }
};

}  // namespace

extern "C" {

void QVSha1_Starts(QVSha1Context* ctx) {
  *ctx = QVSha1Context{};
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->state[4] = 0xc3d2e1f0;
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
