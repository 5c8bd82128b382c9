// RSA keys as plain structures of OpenSSL big integers, their PKCS#1 DER
// forms (RSAPublicKey, RSAPrivateKey), single components as big-endian bytes,
// and key-pair generation.
#pragma once
#include <openssl/bn.h>

#include <cstdint>

extern "C" {

enum QVRsaKeyStatus : int32_t {
  QVRSA_NULL_ARGUMENT = 11,
  QVRSA_BUFFER_TOO_SMALL = 14,  // the needed length is stored
  QVRSA_COMPONENT_ABSENT = 19,
  QVRSA_BAD_KEY_SIZE = 502,     // also: a public exponent that is even, 0 or 1
  QVRSA_BAD_COMPONENT = 600,
  QVRSA_BAD_DER = 2001,
};

// Either member may be null. Component numbers: 1 n, 2 e.
struct QVRsaPublicKey {
  BIGNUM* n;
  BIGNUM* e;
};

// Component numbers 0 n, 1 e, 2 d, 3 p, 4 q, 5 dP, 6 dQ, 7 qInv; the version
// has none and is null for generated keys.
struct QVRsaPrivateKey {
  BIGNUM* version;
  BIGNUM* n;
  BIGNUM* e;
  BIGNUM* d;
  BIGNUM* p;
  BIGNUM* q;
  BIGNUM* dP;
  BIGNUM* dQ;
  BIGNUM* qInv;
};

int32_t QVRsa_FreePublicKey(QVRsaPublicKey* key);
// With out null: stores the DER length only. With out: *outLength is the
// room; too small gives 14 and the needed length.
int32_t QVRsa_EncodePublicKey(uint8_t* out, int32_t* outLength, const QVRsaPublicKey* key);
int32_t QVRsa_DecodePublicKey(QVRsaPublicKey* key, const uint8_t* der, int32_t derLength);
int32_t QVRsa_SetPublicKeyComponent(QVRsaPublicKey* key, const uint8_t* bytes, int32_t length, int32_t component);
int32_t QVRsa_GetPublicKeyComponent(uint8_t* out, int32_t* length, const QVRsaPublicKey* key, int32_t component);

int32_t QVRsa_FreePrivateKey(QVRsaPrivateKey* key);
int32_t QVRsa_EncodePrivateKey(uint8_t* out, int32_t* outLength, const QVRsaPrivateKey* key);
int32_t QVRsa_DecodePrivateKey(QVRsaPrivateKey* key, const uint8_t* der, int32_t derLength);
int32_t QVRsa_SetPrivateKeyComponent(QVRsaPrivateKey* key, const uint8_t* bytes, int32_t length, int32_t component);
int32_t QVRsa_GetPrivateKeyComponent(uint8_t* out, int32_t* length, const QVRsaPrivateKey* key, int32_t component);

// 502 outside 1024..4096 bits or for an even, zero or one exponent.
int32_t QVRsa_GenerateKeyPair(QVRsaPrivateKey* privateKey, QVRsaPublicKey* publicKey, int32_t bits,
                              uint32_t publicExponent);
int32_t QVRsa_MakeKeyPair(int32_t bits, QVRsaPrivateKey* privateKey, QVRsaPublicKey* publicKey,
                          uint32_t publicExponent);

// The version used for a private key that has none: the integer 0.
const BIGNUM* QVRsa_DefaultVersion(void);

}
