// The key container: an RSA or KCDSA key, public or private, loaded from DER
// (or an RSA private key reached only through an external signer), with the
// functions of its family.
#pragma once
#include <cstdint>

#include "crypto/kcdsa/kcdsa.h"
#include "crypto/rsa/rsa_schemes.h"

extern "C" {

enum QVKeyStatus : int32_t {
  QVKEY_NULL_ARGUMENT = 11,  // also: a kind outside the container's kinds
  QVKEY_BAD_SCHEME = 12,     // unknown scheme, or a hash id the scheme does not take
  QVKEY_NON_APPROVED = 16,   // PKCS#1 v1.5 signing while non-approved algorithms are refused
  QVKEY_NO_LENGTH = 18,      // the container has no length function
  QVKEY_NO_KEY = 500,        // no key in the signature parameters
  QVKEY_WRONG_KIND = 501,    // the key's kind does not fit the scheme or the operation
};

// The container's kinds.
enum QVKeyKind : int32_t {
  QV_KEY_NONE = 0,
  QV_KEY_RSA_PUBLIC = 1,
  QV_KEY_RSA_PRIVATE = 2,
  QV_KEY_KCDSA_PUBLIC = 5,
  QV_KEY_KCDSA_PRIVATE = 6,
};

enum QVKeyFamily : int32_t {
  QV_KEY_FAMILY_RSA = 1,
  QV_KEY_FAMILY_KCDSA = 3,
};

// The key kinds the certificate API reports for a public-key algorithm: a
// numbering of its own.
enum QVCertKeyKind : int32_t {
  QV_CERT_KEY_RSA = 1,
  QV_CERT_KEY_KCDSA = 4,   // QVOidId 49, 1.2.410.200004.1.1
  QV_CERT_KEY_KCDSA1 = 5,  // QVOidId 67, 1.2.410.200004.1.21
};

// The container kind that holds the public key of a certificate key kind;
// QV_KEY_NONE for a kind the container cannot hold.
int32_t QVKey_KindOfCertKey(int32_t certKind);

// The family's key in place: RSA's structures, or KCDSA's one integer.
union QVKeyRecord {
  QVRsaPublicKey rsaPublic;
  QVRsaPrivateKey rsaPrivate;
  QVKcdsaKey kcdsa;
  uint8_t bytes[256];
};

// A family's functions for one kind; a public kind has the first three, a
// private kind the last three, the others are null.
struct QVKeyFunctions {
  int32_t (*encodePublic)(uint8_t* out, int32_t* outLength, const QVKeyRecord* record);
  int32_t (*decodePublic)(QVKeyRecord* record, const uint8_t* der, int32_t length);
  int32_t (*publicLength)(int32_t* length, const QVKeyRecord* record);
  int32_t (*encodePrivate)(uint8_t* out, int32_t* outLength, const QVKeyRecord* record);
  int32_t (*decodePrivate)(QVKeyRecord* record, const uint8_t* der, int32_t length);
  int32_t (*privateLength)(int32_t* length, const QVKeyRecord* record);
};

// Usually on the caller's stack. The function table is a constant of the
// kind, never owned, so a container holds no memory of its own beyond the
// record's big integers.
struct QVKey {
  QVKeyRecord record;
  int32_t family;  // QVKeyFamily, set with the kind
  int32_t kind;    // QVKeyKind, set only when loading succeeded
  const QVKeyFunctions* functions;
  QVRsaSigner signer;  // QVKey_Init only
  void* signerData;
};

// Zeroes the container and loads the DER by kind (1 RSAPublicKey,
// 2 RSAPrivateKey, 5 and 6 a KCDSA INTEGER). The decoder's status; on
// failure the container is left zero. 11 for a null key or another kind.
int32_t QVKey_FromDer(const uint8_t* der, int32_t length, QVKey* key, int32_t kind);
// An RSA private key (kind 2) whose PKCS#1 v1.5 signatures the signer makes.
int32_t QVKey_Init(QVKey* key, QVRsaSigner signer, void* userData);
// The public key's length in bytes; 0 for a private key. *length is 0
// whenever no length is known (errors included). 11, 18.
int32_t QVKey_GetLength(const QVKey* key, int32_t* length);
// Releases the key's big integers and zeroes the whole container (for any
// kind); 11 for a null key or a kind outside 1..6.
int32_t QVKey_Free(QVKey* key);

// (Significant bits of n + 7) / 8. 11 for null arguments.
int32_t QVRsa_GetPublicKeyLength(int32_t* length, const QVRsaPublicKey* key);

}
