#include "crypto/cipher/cipher_modes.h"

#include <cstring>

namespace qvcipher {
namespace {

// A cipher that cannot process its blocks is not available to this
// operation, as one whose implementation was missing at start-up.
constexpr int32_t kBlockFailed = QVCIPHER_NOT_REGISTERED;

inline int32_t checked(int32_t blockStatus) { return blockStatus == 0 ? 0 : kBlockFailed; }

// Ids 0-6 are told 1 only when the inverse cipher runs (ECB or CBC
// decryption); ids 7-10 expect the inverted convention.
int32_t blockDirection(const QVCipherContext& c) {
  const bool inverse = c.decrypting && (c.params.mode == QVMODE_ECB || c.params.mode == QVMODE_CBC);
  const int32_t d = inverse ? 1 : 0;
  // DES (id 7) in CBC gets 1 to encrypt and 1 - 1 = 0 to decrypt; in CTR it gets 1 both ways,
  // since CFB, OFB and CTR run the forward cipher even when decrypting.
  return c.id >= QVCIPHER_DES ? 1 - d : d;
}

inline int32_t runBlock(QVCipherContext& c, uint8_t* out, const uint8_t* in) {
  return checked(c.block(out, in, c.schedule, blockDirection(c)));
}

// Big-endian over ivLength bytes: the carry moves left while a byte wraps to zero, so 00 FF
// becomes 01 00, and a counter of all FF starts again at zero.
void incrementCounter(QVCipherContext& c) {
  for (int i = c.params.ivLength - 1; i >= 0; --i)
    if (++c.params.iv[i] != 0) break;
}

// Shift the register left by n bytes and append `fresh`.
void shiftRegister(QVCipherContext& c, const uint8_t* fresh, int n) {
  const int b = c.info.blockLength;
  // The ranges overlap when n is under half a block, hence memmove. With b = 8 and n = 3, bytes
  // 3..7 move to 0..4 and the fresh bytes fill 5..7; with n = b nothing moves and the whole
  // register is replaced.
  std::memmove(c.params.iv, c.params.iv + n, size_t(b - n));
  std::memcpy(c.params.iv + b - n, fresh, size_t(n));
}

// a XOR b for one 8- or 16-byte block, in 64-bit words.
inline void xorBlock(uint8_t* out, const uint8_t* a, const uint8_t* b, int n) {
  // n must be a multiple of 8. Both words are loaded before the store, so out may be a or b.
  for (int i = 0; i < n; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    x ^= y;
    std::memcpy(out + i, &x, 8);
  }
}

}  // namespace

int32_t unitLength(const QVCipherContext& c) {
  return (c.params.mode == QVMODE_CFB || c.params.mode == QVMODE_OFB) ? c.params.feedbackLength
                                                                      : c.info.blockLength;
}

int32_t nextCounterBlock(QVCipherContext& c, uint8_t* keystream) {
  if (int32_t st = runBlock(c, keystream, c.params.iv)) return st;
  incrementCounter(c);
  return 0;
}

// ECB and CBC run block after block without the per-unit dispatch: that
// loop is where bulk data spend their time.
int32_t processUnits(QVCipherContext& c, uint8_t* out, const uint8_t* in, int32_t count) {
  const int b = c.info.blockLength;
  const int32_t direction = blockDirection(c);
  const QVCipherBlockFunction block = c.block;
  const void* schedule = c.schedule;
  uint8_t* chain = c.params.iv;
  uint8_t text[32];
  uint8_t o[32];
  const QVCipherBlocksFunction blocks = c.blocks;
  switch (c.params.mode) {
    case QVMODE_ECB:
      if (blocks) return checked(blocks(out, in, count, schedule, direction));
      for (int32_t i = 0; i < count; ++i, in += b, out += b)
        if (block(out, in, schedule, direction)) return kBlockFailed;
      return 0;
    case QVMODE_CBC:
      if (!c.decrypting && c.cbcEncrypt) {
        return checked(c.cbcEncrypt(out, in, count, schedule, chain));
      } else if (!c.decrypting) {
        // Each block is chained to the ciphertext just written; out may be in.
        const uint8_t* previous = chain;
        for (int32_t i = 0; i < count; ++i, in += b, out += b) {
          xorBlock(text, in, previous, b);
          if (block(out, text, schedule, direction)) return kBlockFailed;
          previous = out;
        }
        if (count > 0) std::memcpy(chain, previous, size_t(b));
      } else if (blocks) {
        // Decrypt a group at once, then chain; the group's ciphertext is
        // copied first because out may overwrite in.
        constexpr int32_t kGroup = 8;
        uint8_t cipher[kGroup * 32];
        uint8_t plain[kGroup * 32];
        while (count > 0) {
          const int32_t n = count < kGroup ? count : kGroup;
          std::memcpy(cipher, in, size_t(n * b));
          if (blocks(plain, cipher, n, schedule, direction)) return kBlockFailed;
          xorBlock(out, plain, chain, b);
          for (int32_t i = 1; i < n; ++i) xorBlock(out + i * b, plain + i * b, cipher + (i - 1) * b, b);
          std::memcpy(chain, cipher + (n - 1) * b, size_t(b));
          in += n * b;
          out += n * b;
          count -= n;
        }
      } else {
        for (int32_t i = 0; i < count; ++i, in += b, out += b) {
          std::memcpy(text, in, size_t(b));
          if (block(o, text, schedule, direction)) return kBlockFailed;
          xorBlock(out, o, chain, b);
          std::memcpy(chain, text, size_t(b));
        }
      }
      return 0;
    default: {
      const int unit = unitLength(c);
      for (int32_t i = 0; i < count; ++i, in += unit, out += unit)
        if (int32_t st = processUnit(c, out, in)) return st;
      return 0;
    }
  }
}

int32_t processUnit(QVCipherContext& c, uint8_t* out, const uint8_t* in) {
  const int b = c.info.blockLength;
  uint8_t text[32];
  uint8_t o[32];
  std::memcpy(text, in, size_t(unitLength(c)));
  switch (c.params.mode) {
    case QVMODE_ECB:
      return runBlock(c, out, text);
    case QVMODE_CBC:
      if (c.decrypting) {
        if (int32_t st = runBlock(c, o, text)) return st;
        for (int i = 0; i < b; ++i) out[i] = o[i] ^ c.params.iv[i];
        std::memcpy(c.params.iv, text, size_t(b));
      } else {
        for (int i = 0; i < b; ++i) text[i] ^= c.params.iv[i];
        if (int32_t st = runBlock(c, out, text)) return st;
        std::memcpy(c.params.iv, out, size_t(b));
      }
      return 0;
    case QVMODE_CFB: {
      const int n = c.params.feedbackLength;
      if (int32_t st = runBlock(c, o, c.params.iv)) return st;
      for (int i = 0; i < n; ++i) out[i] = text[i] ^ o[i];
      shiftRegister(c, c.decrypting ? text : out, n);
      return 0;
    }
    case QVMODE_OFB: {
      const int n = c.params.feedbackLength;
      if (int32_t st = runBlock(c, o, c.params.iv)) return st;
      for (int i = 0; i < n; ++i) out[i] = text[i] ^ o[i];
      shiftRegister(c, o, n);
      return 0;
    }
    case QVMODE_CTR:
      if (int32_t st = nextCounterBlock(c, o)) return st;
      for (int i = 0; i < b; ++i) out[i] = text[i] ^ o[i];
      return 0;
  }
  return 0;
}

}  // namespace qvcipher
