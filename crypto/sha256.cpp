/*
 * Computes SHA-224 and SHA-256 with one set of traits over the shared hash templates. The two
 * differ only in the initial chaining words chosen by QVSha256_Starts and in how many digest bytes
 * are asked for at the end. Compression goes through the dispatch table.
 */
#include "crypto/sha256.h"

#include "crypto/internal/endian.h"
#include "crypto/internal/sha_core.h"
#include "crypto/internal/sha_dispatch.h"

namespace {

// These words are the high halves of the SHA-512 initial values, and those of kInit224 the low
// halves of the SHA-384 ones, which gives a way to check them.
constexpr uint32_t kInit256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
constexpr uint32_t kInit224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                                  0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};

struct Sha256Traits {
  static constexpr size_t kLengthBytes = 8;
  static void compress(QVSha256Context* ctx, const uint8_t* data, size_t blocks) {
    QVSha256_Compress(ctx->state, data, blocks);
  }
  static bool addLength(QVSha256Context* ctx, size_t bytes) { return qv::addBitLength64(ctx->bitLength, bytes); }
  static void writeLength(QVSha256Context* ctx, uint8_t* at) { qv::storeBe64(at, ctx->bitLength); }
  static void clearLength(QVSha256Context* ctx) { ctx->bitLength = 0; }
  static void writeDigest(QVSha256Context* ctx, uint8_t* out, size_t length) {
    qv::writeBigEndianDigest(ctx->state, out, length);
  }
};

}  // namespace

extern "C" {

void QVSha256_Starts(QVSha256Context* ctx, int is224) {
  *ctx = QVSha256Context{};
  const uint32_t* init = is224 ? kInit224 : kInit256;
  for (int i = 0; i < 8; ++i) ctx->state[i] = init[i];
  ctx->is224 = is224 ? 1 : 0;
}

int QVSha256_Update(QVSha256Context* ctx, const uint8_t* data, size_t length) {
  return qv::shaUpdate<Sha256Traits>(ctx, data, length);
}

int QVSha256_Finalize(QVSha256Context* ctx) { return qv::shaFinalize<Sha256Traits>(ctx); }

// Asks for seven of the eight state words. The is224 flag is not consulted here, so the caller
// must have started the context with is224 set; otherwise the result is a shortened SHA-256
// digest.
int QVSha224_Result(QVSha256Context* ctx, uint8_t out[28]) {
  return qv::shaResult<Sha256Traits>(ctx, out, 28);
}

int QVSha256_Result(QVSha256Context* ctx, uint8_t out[32]) {
  return qv::shaResult<Sha256Traits>(ctx, out, 32);
}

void QVSha256_Compress(uint32_t state[8], const uint8_t* data, size_t blocks) {
  qv::shaDispatch().sha256(state, data, blocks);
}

}  // extern "C"
