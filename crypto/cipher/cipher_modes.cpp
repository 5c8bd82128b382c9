#include "crypto/cipher/cipher_modes.h"

#include <cstring>

namespace qvcipher {
namespace {

// Ids 0-6 are told 1 only when the inverse cipher runs (ECB or CBC
// decryption); ids 7-10 expect the inverted convention.
int32_t blockDirection(const QVCipherContext& c) {
  const bool inverse = c.decrypting && (c.params.mode == QVMODE_ECB || c.params.mode == QVMODE_CBC);
  const int32_t d = inverse ? 1 : 0;
  return c.id >= QVCIPHER_DES ? 1 - d : d;
}

inline void runBlock(QVCipherContext& c, uint8_t* out, const uint8_t* in) {
  c.block(out, in, c.schedule, blockDirection(c));
}

void incrementCounter(QVCipherContext& c) {
  for (int i = c.params.ivLength - 1; i >= 0; --i)
    if (++c.params.iv[i] != 0) break;
}

// Shift the register left by n bytes and append `fresh`.
void shiftRegister(QVCipherContext& c, const uint8_t* fresh, int n) {
  const int b = c.info.blockLength;
  std::memmove(c.params.iv, c.params.iv + n, size_t(b - n));
  std::memcpy(c.params.iv + b - n, fresh, size_t(n));
}

}  // namespace

int32_t unitLength(const QVCipherContext& c) {
  return (c.params.mode == QVMODE_CFB || c.params.mode == QVMODE_OFB) ? c.params.feedbackLength
                                                                      : c.info.blockLength;
}

void nextCounterBlock(QVCipherContext& c, uint8_t* keystream) {
  runBlock(c, keystream, c.params.iv);
  incrementCounter(c);
}

void processUnit(QVCipherContext& c, uint8_t* out, const uint8_t* in) {
  const int b = c.info.blockLength;
  uint8_t text[32];
  uint8_t o[32];
  std::memcpy(text, in, size_t(unitLength(c)));
  switch (c.params.mode) {
    case QVMODE_ECB:
      runBlock(c, out, text);
      break;
    case QVMODE_CBC:
      if (c.decrypting) {
        runBlock(c, o, text);
        for (int i = 0; i < b; ++i) out[i] = o[i] ^ c.params.iv[i];
        std::memcpy(c.params.iv, text, size_t(b));
      } else {
        for (int i = 0; i < b; ++i) text[i] ^= c.params.iv[i];
        runBlock(c, out, text);
        std::memcpy(c.params.iv, out, size_t(b));
      }
      break;
    case QVMODE_CFB: {
      const int n = c.params.feedbackLength;
      runBlock(c, o, c.params.iv);
      for (int i = 0; i < n; ++i) out[i] = text[i] ^ o[i];
      shiftRegister(c, c.decrypting ? text : out, n);
      break;
    }
    case QVMODE_OFB: {
      const int n = c.params.feedbackLength;
      runBlock(c, o, c.params.iv);
      for (int i = 0; i < n; ++i) out[i] = text[i] ^ o[i];
      shiftRegister(c, o, n);
      break;
    }
    case QVMODE_CTR:
      nextCounterBlock(c, o);
      for (int i = 0; i < b; ++i) out[i] = text[i] ^ o[i];
      break;
  }
}

}  // namespace qvcipher
