// RSASSA-PKCS1-v1_5 with the DigestInfo prefixes, the digest input form and
// the raw mode (no hash).
#include <cstring>

#include "crypto/hash.h"
#include "crypto/rsa/rsa_primitives.h"
#include "crypto/rsa/rsa_scheme_parts.h"
#include "platform/secure.h"

namespace qvrsa {
namespace {

// One row per supported hash: its number, its digest size, the status for a digest of the wrong
// size, and the bytes put before the digest. prefixLength says how much of prefix is used; the
// SHA-1 row fills 15 of 19.
struct DigestInfo {
  int32_t hash;
  int32_t digestLength;
  int32_t lengthStatus;
  uint8_t prefixLength;
  uint8_t prefix[19];
};

const DigestInfo kDigestInfos[] = {
    {3, 20, QVRSA_V15_SHA1_LENGTH, 15,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {5, 32, QVRSA_V15_SHA256_LENGTH, 19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04,
      0x20}},
    {6, 48, QVRSA_V15_SHA384_LENGTH, 19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04,
      0x30}},
    {7, 64, QVRSA_V15_SHA512_LENGTH, 19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04,
      0x40}},
};

}  // namespace

// Builds the padded block for both signing and verifying, so the two can't drift apart. em must
// have room for k bytes.
int32_t v15EncodeBlock(uint8_t* em, int32_t k, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const bool inputIsDigest = p.inputForm == QVRSA_INPUT_IS_DIGEST;
  plat::SecureBytes t;
  if (p.hash == QVRSA_HASH_NONE) {
    // Raw mode with an input as long as the modulus takes it as a finished block, without padding.
    // Shorter raw input is padded below but gets no hash prefix.
    if (inputIsDigest && mLength == k) {
      std::memcpy(em, m, size_t(k));
      return 0;
    }
    t.assign(m, m + mLength);
  } else {
    if (p.hash == 1) return QVRSA_V15_MD2;
    if (p.hash == 2) return QVRSA_V15_MD5;
    const DigestInfo* info = nullptr;
    for (const DigestInfo& d : kDigestInfos)
      if (d.hash == p.hash) info = &d;
    if (!info) return QVRSA_UNSUPPORTED;  // SHA-224 has no prefix here
    t.assign(info->prefix, info->prefix + info->prefixLength);
    t.resize(size_t(info->prefixLength + info->digestLength));
    uint8_t* digest = t.data() + info->prefixLength;
    if (inputIsDigest) {
      // A ready-made digest must have exactly the size of its hash; the status tells which hash
      // was expected.
      if (mLength != info->digestLength) return info->lengthStatus;
      std::memcpy(digest, m, size_t(mLength));
    } else if (int32_t st = QVHash_Digest(digest, p.hash, m, size_t(mLength))) {
      return st;
    }
  }
  const int32_t tLength = int32_t(t.size());
  // The 11 covers three fixed bytes and at least eight ff bytes. SHA-256 gives tLength = 19 + 32 =
  // 51, so k must be at least 62.
  if (k < tLength + 11) return QVRSA_V15_MODULUS_TOO_SHORT;
  em[0] = 0x00;
  em[1] = 0x01;
  // For k = 256 and tLength = 51 there are 202 ff bytes at 2 to 203, the zero is at 204 and t
  // fills 205 to 255.
  std::memset(em + 2, 0xff, size_t(k - tLength - 3));
  em[k - tLength - 1] = 0x00;
  if (tLength > 0) std::memcpy(em + k - tLength, t.data(), size_t(tLength));
  return 0;
}

int32_t v15Sign(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  int32_t k = 0;
  if (p.privateKey) {
    if (!hasPrivateKey(p.privateKey)) return QVRSA_NULL_ARGUMENT;
    k = modulusBytes(p.privateKey->n);
  } else if (int32_t st = p.signer(nullptr, &k, nullptr, 0, p.signerData)) {
    return st;
  }
  if (k <= 0) return QVRSA_NULL_ARGUMENT;
  // The caller's room is saved because *outLength is set to k right away, which reports the size
  // on success, on too little room and for a length query alike.
  const int32_t room = *outLength;
  *outLength = k;
  if (room < k) return QVRSA_OUTPUT_TOO_SMALL;
  if (!out) return 0;  // length query
  plat::SecureBytes em(static_cast<size_t>(k));
  if (int32_t st = v15EncodeBlock(em.data(), k, m, mLength, p)) return st;
  // Restores the real capacity before the second signer call, as the signer receives outLength
  // itself and sets the final length.
  if (!p.privateKey) {
    *outLength = room;
    return p.signer(out, outLength, em.data(), k, p.signerData);
  }
  return privateSignBlock(em.data(), k, out, k, *p.privateKey);
}

int32_t v15Verify(const uint8_t* s, int32_t sLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p) {
  const QVRsaPublicKey& key = *p.publicKey;
  const int32_t k = modulusBytes(key.n);
  if (sLength != k) return QVRSA_BAD_SIGNATURE;
  plat::SecureBytes em(static_cast<size_t>(k)), expected(static_cast<size_t>(k));
  if (publicVerifyBlock(s, sLength, em.data(), k, key) != 0) return QVRSA_BAD_SIGNATURE;
  // Nothing is parsed out of the recovered block. The expected one is built from the message and
  // compared whole, so padding, prefix and digest must all match byte for byte.
  const int32_t st = v15EncodeBlock(expected.data(), k, m, mLength, p);
  // The encoder's status for a short modulus is turned into the one for verification; others, such
  // as a wrong digest length, pass through unchanged.
  if (st == QVRSA_V15_MODULUS_TOO_SHORT) return QVRSA_V15_VERIFY_TOO_LONG;
  if (st) return st;
  return em == expected ? 0 : QVRSA_BAD_SIGNATURE;
}

}  // namespace qvrsa
