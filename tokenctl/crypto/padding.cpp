/*
 * Pads a message to whole cipher blocks, adding nothing to aligned data unless its end could be
 * taken for padding; paddingLength decides and CRYPTO_PadIso7816 writes.
 */
#include "tokenctl/crypto/padding.h"

#include <cstring>

#include "tokenctl/crypto/crypto_status.h"

namespace tokenctl::crypto {

namespace {

// Aligned data that a remover would mistake for padding: the last block ends
// in 0x80, or in 0x80 followed only by zero bytes.
bool endsLikePadding(size_t blockSize, const uint8_t* in, size_t length) {
  if (length == 0) return false;
  // Cannot wrap, because paddingLength calls this only for whole multiples of the block size.
  const size_t blockStart = length - blockSize;
  for (size_t i = length; i-- > blockStart;) {
    if (in[i] == 0x80) return true;
    if (in[i] != 0x00) return false;
  }
  // An all-zero last block holds no 0x80, so it needs no extra block.
  return false;
}

}  // namespace

size_t paddingLength(size_t blockSize, const uint8_t* in, size_t length) {
  const size_t rest = length % blockSize;
  // For 13 bytes and 8-byte blocks the rest is 5, so 3 bytes are added: 80 00 00.
  if (rest != 0) return blockSize - rest;
  return endsLikePadding(blockSize, in, length) ? blockSize : 0;
}

int CRYPTO_PadIso7816(size_t blockSize, const uint8_t* in, size_t length, uint8_t* out, size_t capacity,
                      size_t* outLength) {
  if ((blockSize != 8 && blockSize != 16) || out == nullptr || outLength == nullptr) return kCryptoBadArgument;
  if (in == nullptr && length > 0) return kCryptoBadArgument;
  const size_t pad = paddingLength(blockSize, in, length);
  if (length + pad > capacity) return kCryptoBadArgument;
  // memmove allows padding in place, with `out` equal to `in`.
  if (length > 0) std::memmove(out, in, length);
  if (pad > 0) {
    out[length] = 0x80;
    std::memset(out + length + 1, 0, pad - 1);
  }
  *outLength = length + pad;
  return kCryptoOk;
}

}  // namespace tokenctl::crypto
