// The four schemes behind the entry functions; the entries have checked the
// module state, the scheme id and that the keys they need are present.
#pragma once
#include "crypto/rsa/rsa_schemes.h"

namespace qvrsa {

int32_t oaepEncrypt(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);
int32_t oaepDecrypt(uint8_t* out, int32_t* outLength, const uint8_t* c, int32_t cLength, const QVRsaParams& p);
int32_t v15Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);
int32_t v15Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* c, int32_t cLength, const QVRsaParams& p);
int32_t v15Sign(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);
int32_t v15Verify(const uint8_t* s, int32_t sLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);
int32_t pssSign(uint8_t* out, int32_t* outLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);
int32_t pssVerify(const uint8_t* s, int32_t sLength, const uint8_t* m, int32_t mLength, const QVRsaParams& p);

// EMSA-PKCS1-v1_5 into em (k bytes): the DigestInfo of the hash of m, or with
// hash 8 m itself (with input form 101 and k bytes of m, m unchanged); uses
// p's hash and inputForm only.
int32_t v15EncodeBlock(uint8_t* em, int32_t k, const uint8_t* m, int32_t mLength, const QVRsaParams& p);

// Digest length of QVHashAlg 3..7, else 0 (MD2/MD5 slots and "no hash").
int32_t digestLength(int32_t hash);

}  // namespace qvrsa
