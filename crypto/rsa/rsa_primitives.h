// The RSA primitives of PKCS#1 (I2OSP, RSAEP, RSADP, RSASP1, RSAVP1) and
// MGF1, with their checks. Private-key operations are blinded and use
// constant-time exponentiation; CRT results are checked with e.
#pragma once
#include <openssl/bn.h>

#include <cstddef>
#include <cstdint>

#include "crypto/bigint/bn_handles.h"
#include "crypto/rsa/rsa_keys.h"

namespace qvrsa {

// Modulus length in bytes.
inline int32_t modulusBytes(const BIGNUM* n) { return (BN_num_bits(n) + 7) / 8; }

bool hasPublicKey(const QVRsaPublicKey* key);
// n, e and either d or the CRT set (p, q, dP, dQ, qInv).
bool hasPrivateKey(const QVRsaPrivateKey* key);

// 562 when x needs more than `length` bytes; else left-padded with zeros.
int32_t i2osp(const BIGNUM* x, uint8_t* out, int32_t length);

// c = m^e mod n: 585 when m is not below n.
int32_t rsaep(BIGNUM* c, const BIGNUM* m, const QVRsaPublicKey& key, BN_CTX* ctx);
// m = s^e mod n: 584 when s is not below n.
int32_t rsavp1(BIGNUM* m, const BIGNUM* s, const QVRsaPublicKey& key, BN_CTX* ctx);
// m = c^d mod n: 586 when c is not below n.
int32_t rsadp(BIGNUM* m, const BIGNUM* c, const QVRsaPrivateKey& key, BN_CTX* ctx);
// s = m^d mod n: 563 when m is not below n.
int32_t rsasp1(BIGNUM* s, const BIGNUM* m, const QVRsaPrivateKey& key, BN_CTX* ctx);

// mask = MGF1(seed, maskLength) with the hash; 562, 15 or 202.
int32_t mgf1(uint8_t* mask, size_t maskLength, const uint8_t* seed, size_t seedLength, int32_t hash);
// mask-XOR in place: data ^= MGF1(seed, length).
int32_t xorMgf1(uint8_t* data, size_t length, const uint8_t* seed, size_t seedLength, int32_t hash);

// OS2IP, the primitive, I2OSP to `outLength` bytes, each with its own BN_CTX
// from the toolkit's library context.
int32_t publicEncryptBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                           const QVRsaPublicKey& key);  // RSAEP
int32_t publicVerifyBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                          const QVRsaPublicKey& key);   // RSAVP1
int32_t privateDecryptBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                            const QVRsaPrivateKey& key);  // RSADP
int32_t privateSignBlock(const uint8_t* in, int32_t inLength, uint8_t* out, int32_t outLength,
                         const QVRsaPrivateKey& key);     // RSASP1

}  // namespace qvrsa
