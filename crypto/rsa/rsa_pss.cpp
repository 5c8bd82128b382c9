// RSASSA-PSS with MGF1.
#include <cstring>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/rsa/rsa_primitives.h"
#include "crypto/rsa/rsa_scheme_parts.h"
#include "platform/secure.h"

namespace qvrsa {
namespace {

// H = Hash(0x00 x 8 || mHash || salt)
int32_t saltedHash(uint8_t* h, int32_t hash, const uint8_t* mHash, int32_t hLen, const uint8_t* salt,
                   int32_t sLen) {
  // Only offset 8 onward is written, so the eight leading zero bytes depend on the buffer starting
  // out zero-filled.
  plat::SecureBytes input(size_t(8 + hLen + sLen));
  std::memcpy(input.data() + 8, mHash, size_t(hLen));
  if (sLen > 0) std::memcpy(input.data() + 8 + hLen, salt, size_t(sLen));
  return QVHash_Digest(h, hash, input.data(), input.size()) == 0 ? 0 : QVRSA_HASH_FAILED;
}

// Sizes in bytes, except emBits. The encoded message is one bit shorter than the modulus, which
// keeps its integer below n. For 2048 bits k and emLen are 256, emBits is 2047 and topMask gives
// 0x7f; for 2049 bits k is 257 while emLen stays 256 and topMask gives 0xff.
struct Layout {
  int32_t k, emBits, emLen, hLen, sLen;
  uint8_t topMask() const { return uint8_t(0xff >> (8 * emLen - emBits)); }
};

Layout layoutFor(const BIGNUM* n, const QVRsaParams& p) {
  Layout l{};
  l.k = modulusBytes(n);
  l.emBits = BN_num_bits(n) - 1;
  l.emLen = (l.emBits + 7) / 8;
  l.hLen = digestLength(p.hash);
  l.sLen = p.pssSaltLength;
  return l;
}

}  // namespace

int32_t pssSign(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const QVRsaPrivateKey& key = *p.privateKey;
  const Layout l = layoutFor(key.n, p);
  if (l.hLen == 0 || digestLength(p.pssMgfHash) == 0 || l.sLen < 0) return QVRSA_UNSUPPORTED;
  // A null out or too little room stores k and returns 557 before any hashing, so a caller can ask
  // for the size first.
  if (!out || *outLength < l.k) {
    *outLength = l.k;
    return QVRSA_OUTPUT_TOO_SMALL;
  }
  uint8_t mHash[64];
  if (QVHash_Digest(mHash, p.hash, m, size_t(mLength))) return QVRSA_HASH_FAILED;
  // The 2 counts the 0x01 separator and the 0xbc trailer: a 32-byte digest with a 32-byte salt
  // needs emLen of at least 66.
  if (l.emLen < l.hLen + l.sLen + 2) return QVRSA_PSS_MODULUS_TOO_SHORT;
  plat::SecureBytes salt(static_cast<size_t>(l.sLen));
  if (p.pssSalt) {
    if (l.sLen) std::memcpy(salt.data(), p.pssSalt, size_t(l.sLen));
  } else if (l.sLen > 0) {
    if (int32_t st = QVRandom_Generate(salt.data(), salt.size())) return st;
  }
  plat::SecureBytes em(static_cast<size_t>(l.emLen));
  const int32_t dbLength = l.emLen - l.hLen - 1;
  uint8_t* db = em.data();
  uint8_t* h = db + dbLength;
  if (int32_t st = saltedHash(h, p.hash, mHash, l.hLen, salt.data(), l.sLen)) return st;
  // DB is zeros, 0x01, salt. With emLen 256, hLen 32 and sLen 32, dbLength is 223 and the
  // separator sits at 190; the zeros before it come from the buffer's initial fill.
  db[dbLength - l.sLen - 1] = 0x01;
  if (l.sLen) std::memcpy(db + dbLength - l.sLen, salt.data(), size_t(l.sLen));
  if (p.pssMgf != QVRSA_MGF1) return QVRSA_PSS_UNSUPPORTED_MGF;
  if (int32_t st = xorMgf1(db, size_t(dbLength), h, size_t(l.hLen), p.pssMgfHash)) return st;
  // The mask may have set bits above emBits; left in place they could lift the integer to n or
  // beyond, which rsasp1 refuses.
  db[0] &= l.topMask();
  em[size_t(l.emLen - 1)] = 0xbc;
  if (int32_t st = privateSignBlock(em.data(), l.emLen, out, l.k, key)) return st;
  *outLength = l.k;
  return 0;
}

// Recovers the encoded block with the public key, unmasks it in place, checks its fixed bytes and
// recomputes H from the salt found inside.
int32_t pssVerify(const uint8_t* s, int32_t sLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const QVRsaPublicKey& key = *p.publicKey;
  const Layout l = layoutFor(key.n, p);
  if (l.hLen == 0 || digestLength(p.pssMgfHash) == 0 || l.sLen < 0) return QVRSA_UNSUPPORTED;
  if (sLength != l.k) return QVRSA_BAD_SIGNATURE;
  plat::SecureBytes em(static_cast<size_t>(l.emLen));
  // A representative that does not fit emLen bytes cannot be a signature.
  if (publicVerifyBlock(s, sLength, em.data(), l.emLen, key) != 0) return QVRSA_BAD_SIGNATURE;
  uint8_t mHash[64];
  if (QVHash_Digest(mHash, p.hash, m, size_t(mLength))) return QVRSA_HASH_FAILED;
  if (l.emLen < l.hLen + l.sLen + 2) return QVRSA_PSS_TOO_SHORT;
  if (em[size_t(l.emLen - 1)] != 0xbc) return QVRSA_PSS_NO_TRAILER;
  const int32_t dbLength = l.emLen - l.hLen - 1;
  uint8_t* db = em.data();
  const uint8_t* h = db + dbLength;
  // The bits above emBits must be clear in the masked block itself.
  if (db[0] & ~l.topMask()) return QVRSA_BAD_SIGNATURE;
  if (p.pssMgf != QVRSA_MGF1) return QVRSA_PSS_UNSUPPORTED_MGF;
  if (int32_t st = xorMgf1(db, size_t(dbLength), h, size_t(l.hLen), p.pssMgfHash)) return st;
  db[0] &= l.topMask();
  // The separator's place follows from pssSaltLength, so a signature made with another salt length
  // normally fails here or in the zero check below.
  const int32_t psLength = l.emLen - l.hLen - l.sLen - 2;
  if (db[psLength] != 0x01) return QVRSA_PSS_NO_SEPARATOR;
  for (int32_t i = 0; i < psLength; ++i)
    if (db[i] != 0) return QVRSA_PSS_NONZERO_PADDING;
  uint8_t expected[64];
  if (int32_t st = saltedHash(expected, p.hash, mHash, l.hLen, db + dbLength - l.sLen, l.sLen)) return st;
  return std::memcmp(expected, h, size_t(l.hLen)) == 0 ? 0 : QVRSA_PSS_HASH_DIFFERS;
}

}  // namespace qvrsa
