// RSAES-PKCS1-v1_5.
#include <cstring>

#include "crypto/random.h"
#include "crypto/rsa/constant_time.h"
#include "crypto/rsa/rsa_primitives.h"
#include "crypto/rsa/rsa_scheme_parts.h"
#include "platform/secure.h"

namespace qvrsa {
namespace {

// Fewest non-zero padding bytes; with the three fixed bytes around them this gives the 11 used in
// the length checks.
constexpr int32_t kMinPadding = 8;

// `count` non-zero random bytes: draws twice the need and skips zeros,
// drawing again when that runs short.
int32_t randomNonZero(uint8_t* out, int32_t count) {
  // The extra byte keeps the pool from being empty when count is 0. For 153 bytes the pool has
  // 307, and have carries over if another round is needed.
  plat::SecureBytes pool(size_t(2 * count + 1));
  int32_t have = 0;
  while (have < count) {
    if (int32_t st = QVRandom_Generate(pool.data(), pool.size())) return st;
    for (size_t i = 0; i < pool.size() && have < count; ++i)
      if (pool[i] != 0) out[have++] = pool[i];
  }
  return 0;
}

}  // namespace

int32_t v15Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const QVRsaPublicKey& key = *p.publicKey;
  const int32_t k = modulusBytes(key.n);
  // Comes before the message check, so a caller can learn the output size, which is always k,
  // whatever the message length.
  if (!out || *outLength < k) {
    *outLength = k;
    return QVRSA_OUTPUT_TOO_SMALL;
  }
  if (k < 11 || mLength > k - 11) return QVRSA_MESSAGE_TOO_LONG;
  plat::SecureBytes em(static_cast<size_t>(k));
  // The block is 00 02, padding, 00, message. With k = 256 and 100 message bytes the padding takes
  // 153 and the message starts at 156. The first byte and the separator are not written, so em
  // must start zero-filled.
  const int32_t psLength = k - mLength - 3;
  em[1] = 0x02;
  // Padding from the caller must hold psLength bytes, none of them zero, since decryption takes
  // the first zero as the end of the padding.
  if (p.padding) {
    std::memcpy(em.data() + 2, p.padding, size_t(psLength));
  } else if (int32_t st = randomNonZero(em.data() + 2, psLength)) {
    return st;
  }
  if (mLength > 0) std::memcpy(em.data() + 3 + psLength, m, size_t(mLength));
  if (int32_t st = publicEncryptBlock(em.data(), k, out, k, key)) return st;
  *outLength = k;
  return 0;
}

// The checks of the block run without branches on its bytes; only the
// resulting status decides.
int32_t v15Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* c, int32_t cLength, const QVRsaParams& p) {
  const QVRsaPrivateKey& key = *p.privateKey;
  const int32_t k = modulusBytes(key.n);
  if (cLength != k || k < 11) return QVRSA_V15_CIPHERTEXT_LENGTH;
  plat::SecureBytes em(static_cast<size_t>(k));
  if (int32_t st = privateDecryptBlock(c, cLength, em.data(), k, key)) return st;

  // The scan starts after the two header bytes and goes on to the end even when the zero is found.
  // zeroIndex is updated before found, so zeros inside the message don't move it.
  uint32_t found = 0, zeroIndex = 0;
  for (int32_t i = 2; i < k; ++i) {
    const uint32_t isZero = qvct::isZero(em[size_t(i)]);
    zeroIndex = qvct::select(~found & isZero, uint32_t(i), zeroIndex);
    found |= isZero;
  }
  const uint32_t firstOk = qvct::isZero(em[0]);
  const uint32_t typeOk = qvct::equal(em[1], 2);
  // The separator may come at index 10 at the earliest, which leaves the eight padding bytes 2 to
  // 9.
  const uint32_t paddingOk = found & qvct::greaterOrEqual(zeroIndex, 2 + kMinPadding);
  const int32_t status = int32_t(qvct::select(
      firstOk, qvct::select(typeOk, qvct::select(paddingOk, 0, QVRSA_V15_PADDING), QVRSA_V15_BLOCK_TYPE),
      QVRSA_V15_FIRST_BYTE));
  if (status) return status;
  // For k = 256 and the zero at index 155, 256 - 155 - 1 = 100 bytes of message follow.
  const int32_t mLength = k - int32_t(zeroIndex) - 1;
  if (!out || *outLength < mLength) {
    *outLength = mLength;
    return QVRSA_OUTPUT_TOO_SMALL;
  }
  if (mLength > 0) std::memcpy(out, em.data() + zeroIndex + 1, size_t(mLength));
  *outLength = mLength;
  return 0;
}

}  // namespace qvrsa
