// RSAES-OAEP with MGF1.
#include <cstring>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/rsa/constant_time.h"
#include "crypto/rsa/rsa_primitives.h"
#include "crypto/rsa/rsa_scheme_parts.h"
#include "platform/secure.h"

namespace qvrsa {
namespace {

// Hash of the label (empty when none is given).
int32_t labelHash(uint8_t* out, const QVRsaParams& p, int32_t failure) {
  if (digestLength(p.hash) == 0) return QVRSA_UNSUPPORTED;
  static const uint8_t kEmpty[1] = {0};
  const uint8_t* label = p.oaepLabel ? p.oaepLabel : kEmpty;
  // The length counts only with a label pointer and a positive value; otherwise zero bytes are
  // hashed, and kEmpty merely supplies a non-null pointer.
  const size_t length = p.oaepLabel && p.oaepLabelLength > 0 ? size_t(p.oaepLabelLength) : 0;
  const int32_t st = QVHash_Digest(out, p.hash, label, length);
  return st == 0 ? 0 : failure;
}

}  // namespace

int32_t oaepEncrypt(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const QVRsaPublicKey& key = *p.publicKey;
  const int32_t k = modulusBytes(key.n);
  const int32_t hLen = digestLength(p.hash);
  if (hLen == 0) return QVRSA_UNSUPPORTED;
  // The block needs one leading byte, the seed, the label hash and the 01 separator. With k = 256
  // and a 32-byte hash, 256 - 64 - 2 = 190 message bytes fit.
  if (k < 2 * hLen + 2 || mLength > k - 2 * hLen - 2) return QVRSA_MESSAGE_TOO_LONG;
  if (!out || *outLength < k) {
    *outLength = k;
    return QVRSA_OUTPUT_TOO_SMALL;
  }
  // em has to start zero-filled: the leading byte and the padding between label hash and separator
  // are never written.
  plat::SecureBytes em(static_cast<size_t>(k));
  uint8_t* seed = em.data() + 1;
  uint8_t* db = seed + hLen;
  const int32_t dbLength = k - hLen - 1;
  if (int32_t st = labelHash(db, p, QVRSA_HASH_FAILED)) return st;
  // The message sits at the end of db with 01 just before it. For k = 256, a 32-byte hash and 100
  // message bytes, dbLength is 223, the 01 is at 122 and the message fills 123 to 222.
  db[dbLength - mLength - 1] = 0x01;
  if (mLength > 0) std::memcpy(db + dbLength - mLength, m, size_t(mLength));
  // A seed given by the caller must have hLen bytes; without one it is drawn at random.
  if (p.oaepSeed) {
    std::memcpy(seed, p.oaepSeed, size_t(hLen));
  } else if (int32_t st = QVRandom_Generate(seed, size_t(hLen))) {
    return st;
  }
  if (p.oaepMgf != QVRSA_MGF1) return QVRSA_UNSUPPORTED;
  // db is masked with the plain seed first, then the seed with the masked db. Decryption undoes
  // the two steps in the opposite order.
  if (int32_t st = xorMgf1(db, size_t(dbLength), seed, size_t(hLen), p.oaepMgfHash)) return st;
  if (int32_t st = xorMgf1(seed, size_t(hLen), db, size_t(dbLength), p.oaepMgfHash)) return st;
  if (int32_t st = publicEncryptBlock(em.data(), k, out, k, key)) return st;
  *outLength = k;
  return 0;
}

// Every decoding failure is the one status 569, and the checks run without
// branches on the decrypted bytes.
int32_t oaepDecrypt(uint8_t* out, int32_t* outLength, const uint8_t* c, int32_t cLength, const QVRsaParams& p) {
  const QVRsaPrivateKey& key = *p.privateKey;
  const int32_t k = modulusBytes(key.n);
  const int32_t hLen = digestLength(p.hash);
  if (hLen == 0) return QVRSA_UNSUPPORTED;
  if (cLength != k || k < 2 * hLen + 2) return QVRSA_OAEP_DECRYPTION;
  plat::SecureBytes em(static_cast<size_t>(k));
  // The status of the private operation is replaced, so that its failure looks the same as bad
  // padding.
  if (privateDecryptBlock(c, cLength, em.data(), k, key) != 0) return QVRSA_OAEP_DECRYPTION;
  if (p.oaepMgf != QVRSA_MGF1) return QVRSA_UNSUPPORTED;
  uint8_t* seed = em.data() + 1;
  uint8_t* db = seed + hLen;
  const int32_t dbLength = k - hLen - 1;
  if (int32_t st = xorMgf1(seed, size_t(hLen), db, size_t(dbLength), p.oaepMgfHash)) return st;
  if (int32_t st = xorMgf1(db, size_t(dbLength), seed, size_t(hLen), p.oaepMgfHash)) return st;
  uint8_t lHash[64];
  if (int32_t st = labelHash(lHash, p, 0)) return st;

  uint32_t good = qvct::isZero(em[0]) & qvct::bytesEqual(db, lHash, size_t(hLen));
  uint32_t found = 0, separator = 0;
  // Visits all of db after the label hash, without stopping at the separator. separator must be
  // updated before found, since found is what keeps later 01 bytes in the message from moving it.
  for (int32_t i = hLen; i < dbLength; ++i) {
    const uint32_t isOne = qvct::equal(db[i], 1), isZero = qvct::isZero(db[i]);
    separator = qvct::select(~found & isOne, uint32_t(i), separator);
    good &= found | isOne | isZero;  // before the separator only zeros
    found |= isOne;
  }
  // Without this a db holding only zeros after the label hash would pass, as no byte would have
  // cleared good.
  good &= found;
  if (!good) return QVRSA_OAEP_DECRYPTION;
  // With dbLength 223 and the separator at 122, 223 - 122 - 1 = 100 bytes of message remain.
  const int32_t mLength = dbLength - int32_t(separator) - 1;
  if (!out || *outLength < mLength) {
    *outLength = mLength;
    return QVRSA_OUTPUT_TOO_SMALL;
  }
  if (mLength > 0) std::memcpy(out, db + separator + 1, size_t(mLength));
  *outLength = mLength;
  return 0;
}

}  // namespace qvrsa
