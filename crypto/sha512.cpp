/*
 * Computes SHA-384 and SHA-512 through the shared hash templates, with a 128-bit message length
 * kept in two 64-bit words. QVSha512_Starts picks the initial values and QVSha512_Result the
 * digest length; the caller must make the two agree.
 */
#include "crypto/sha512.h"

#include "crypto/internal/endian.h"
#include "crypto/internal/sha_core.h"
#include "crypto/internal/sha_dispatch.h"

namespace {

constexpr uint64_t kInit512[8] = {0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL,
                                  0xa54ff53a5f1d36f1ULL, 0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL,
                                  0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL};
constexpr uint64_t kInit384[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                  0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                  0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};

struct Sha512Traits {
  // The padding ends in a 16-byte length, so at most 111 message bytes fit a single 128-byte block
  // with the 0x80 byte.
  static constexpr size_t kLengthBytes = 16;
  static void compress(QVSha512Context* ctx, const uint8_t* data, size_t blocks) {
    QVSha512_Compress(ctx->state, data, blocks);
  }
  static bool addLength(QVSha512Context* ctx, size_t bytes) {
    // 128-bit counter: bytes * 8 as high/low words.
    uint64_t low = uint64_t(bytes) << 3;
    // The three bits that the shift by 3 pushes out of the low word: 2^61 bytes give low 0 and
    // high 1.
    uint64_t high = uint64_t(bytes) >> 61;
    uint64_t newLow = ctx->bitLengthLow + low;
    // A sum smaller than an addend has wrapped. With 2^64 - 8 bits counted, one more byte gives
    // newLow 0, below 8, so 1 is carried.
    high += newLow < low ? 1 : 0;
    // Checked before either word is stored, so a refused length leaves the counter unchanged.
    if (ctx->bitLengthHigh > UINT64_MAX - high) return false;
    ctx->bitLengthLow = newLow;
    ctx->bitLengthHigh += high;
    return true;
  }
  static void writeLength(QVSha512Context* ctx, uint8_t* at) {
    qv::storeBe64(at, ctx->bitLengthHigh);
    qv::storeBe64(at + 8, ctx->bitLengthLow);
  }
  static void clearLength(QVSha512Context* ctx) {
    ctx->bitLengthHigh = 0;
    ctx->bitLengthLow = 0;
  }
  static void writeDigest(QVSha512Context* ctx, uint8_t* out, size_t length) {
    qv::writeBigEndianDigest(ctx->state, out, length);
  }
};

}  // namespace

extern "C" {

void QVSha512_Starts(QVSha512Context* ctx, int is384) {
  *ctx = QVSha512Context{};
  const uint64_t* init = is384 ? kInit384 : kInit512;
  for (int i = 0; i < 8; ++i) ctx->state[i] = init[i];
}

int QVSha512_Update(QVSha512Context* ctx, const uint8_t* data, size_t length) {
  return qv::shaUpdate<Sha512Traits>(ctx, data, length);
}

int QVSha512_Finalize(QVSha512Context* ctx) { return qv::shaFinalize<Sha512Traits>(ctx); }

int QVSha512_Result(QVSha512Context* ctx, uint8_t* out, size_t digestLength) {
  // Other lengths return 1 before the context is touched.
  if (digestLength != 48 && digestLength != 64) return 1;
  return qv::shaResult<Sha512Traits>(ctx, out, digestLength);
}

void QVSha512_Compress(uint64_t state[8], const uint8_t* data, size_t blocks) {
  qv::shaDispatch().sha512(state, data, blocks);
}

}  // extern "C"
