// The records and status codes of the PKI message services (password-based
// encryption, PKCS#7, PKCS#8, PKCS#12, the identity hash content and the CMP
// client): what crosses their entries in QVServiceApi slots 1-27.
//
// Ownership: an output QVBinary is filled with heap memory that the caller
// releases with QVBinary_Clear or QVBinary_SecureClear; a record's own free
// entry wipes what it holds and zeroes the record, but never releases the
// record itself. Passwords are bytes used as given, no terminator needed.
#pragma once
#include <stdint.h>

#include "base/binary.h"

#ifdef __cplusplus
extern "C" {
#endif

enum QVPkiStatus {
  QV_PKI_OK = 0,
  QV_PKI_ARGUMENT = 1,  // a required argument is null or empty, a received body missing
  QV_PKI_MEMORY = 2,
  QV_PKI_UNSUPPORTED = 3,          // PBE type, algorithm code or algorithm OID
  QV_PKI_CODER = 4,                // DER encoding or BER decoding
  QV_PKI_NO_CERTIFICATE = 6,       // EncryptedVID without the authority's certificate; PKCS#7 flag 1
  QV_PKI_NO_OPTION = 7,            // PKCS#7 flag 2 without the option argument
  QV_PKI_PORT_OR_REFERENCE = 8,    // port above 65535, referenceNumber above 100 characters
  QV_PKI_PROTECTION_OR_STATE = 9,  // unknown protection, request in an unexpected state, rspInfo
  QV_PKI_ENCRYPTED_CERT_KIND = 10,
  QV_PKI_OPERATION = 11,         // unknown operation; the built-in decryptor has no key pair
  QV_PKI_BUFFER_TOO_SMALL = 14,  // a caller's buffer: the needed length is given back
  QV_PKI_MESSAGE_ENCODE = 51,    // PKIMessage or PKCS#12 CertBag encoding
  QV_PKI_PFX_DECODE = 52,
  QV_PKI_PARAMETERS_DECODE = 53,  // certificate or parameter block; PBES2 without parameters
  QV_PKI_UNKNOWN_OID_ID = 101,
  QV_PKI_CONTENT_TYPE = 102,
  QV_PKI_NOT_SIGNED_DATA = 103,
  QV_PKI_SIGNER_KIND = 105,
  QV_PKI_SIGNER_HASH = 106,
  QV_PKI_SIGNER_ALGORITHM = 107,
  QV_PKI_STRICT_NO_PASSWORD = 111,
  QV_PKI_NO_ENCRYPTION_PARAMETERS = 112,
  QV_PKI_ISSUER_AND_SERIAL = 113,
  QV_PKI_NO_KCDSA_VALUE = 114,
  QV_PKI_AUTH_SAFE_SPLIT = 502,
  QV_PKI_PFX_MAC = 503,
  QV_PKI_KEY_AND_CERT_OPTIONS = 506,
  QV_PKI_SIGNATURE_BUFFER = 602,
  QV_PKI_SECOND_SIGN = 603,
  QV_PKI_STATUS_RANGE = 604,
  QV_PKI_REJECTED = 605,
  QV_PKI_RESPONSE_MAC = 606,
  QV_PKI_RESPONSE_SIGNATURE = 607,
  QV_PKI_GENERAL_RESPONSE_OPERATION = 608,
  QV_PKI_UNEXPECTED_RESPONSE = 609,
  QV_PKI_UPDATE_CERTIFICATE = 610,
  QV_PKI_UNPROTECTED_RESPONSE = 611,  // certificates in a response without protection
  QV_PKI_ENCRYPTED_CERT_DECRYPT = 612,
  QV_PKI_SOCKET_NULL_BUFFER = 2101,
  QV_PKI_SOCKET_CLOSED = 2104,
  QV_PKI_SOCKET_TIMEOUT = 2107,
  QV_PKI_SOCKET_IO = -1,
  QV_PKI_AUTH_SAFE_CONTENT = 223811,
  QV_PKI_UNKNOWN_INFO_TYPE = 233333,
  QV_PKI_ERROR_FRAME = 585812,
  QV_PKI_BODY_CHOICE = 1231233,
  QV_PKI_OTHER_BODY = 5551222,
  QV_PKI_FRAME_TYPE = 5555555,
  QV_PKI_NO_KEY_PAIR = 12312332,
  QV_PKI_NO_GENERAL_VALUE = 12444555,
  QV_PKI_CONNECT = 23123123,
};

// Password-based encryption types.
enum QVPbeType {
  QV_PBE_KISA_SEED_FIXED_IV = 1,
  QV_PBE_KISA_SEED = 2,
  QV_PBE_PBES2 = 3,
  QV_PBE_SHA1_RC4_128 = 4,
  QV_PBE_SHA1_RC4_40 = 5,
  QV_PBE_SHA1_3DES = 6,
  QV_PBE_SHA1_2DES = 7,
  QV_PBE_SHA1_RC2_128 = 8,
  QV_PBE_SHA1_RC2_40 = 9,
};

// PKCS#8 algorithm codes beyond the PBE types 1..9.
enum QVPkcs8Algorithm {
  QV_PKCS8_RSA = 1000,
  QV_PKCS8_KCDSA = 1001,   // 1.2.410.200004.1.1
  QV_PKCS8_KCDSA1 = 1002,  // 1.2.410.200004.1.21
};

// PKCS#7 EncryptedData algorithm codes (the PKCS#12 PBE schemes).
enum QVPkcs7EncryptionCode {
  QV_PKCS7_SHA1_RC4_128 = 102,
  QV_PKCS7_SHA1_RC4_40 = 103,
  QV_PKCS7_SHA1_3DES = 104,
  QV_PKCS7_SHA1_2DES = 105,
  QV_PKCS7_SHA1_RC2_128 = 106,
  QV_PKCS7_SHA1_RC2_40 = 107,
};

// PKCS#7 content types.
enum QVPkcs7ContentType {
  QV_PKCS7_DATA = 1,
  QV_PKCS7_SIGNED_DATA = 2,
  QV_PKCS7_ENVELOPED_DATA = 3,
  QV_PKCS7_SIGNED_AND_ENVELOPED_DATA = 4,
  QV_PKCS7_DIGESTED_DATA = 5,
  QV_PKCS7_ENCRYPTED_DATA = 6,
};

// PKCS#12 bag kinds.
enum QVPkcs12BagKind { QV_PKCS12_CERT_BAG = 500, QV_PKCS12_KEY_BAG = 501, QV_PKCS12_SHROUDED_KEY_BAG = 502 };

// The parameters of a password-based encryption.
typedef struct QVPbeParams {
  QVBinary key;  // the derived key (output of the set-ups)
  QVBinary salt;
  QVBinary iv;
  int32_t iterations;  // 0 or less: 1,024
  int32_t type;        // QVPbeType; 0 or less: 1
  int32_t hash;        // QVHashAlg
  int32_t reserved;
  int32_t cipher;   // QVCipherId
  int32_t mode;     // QVCipherParams mode
  int32_t padding;  // QVCipherParams padding
} QVPbeParams;

// Encrypted data with its scheme; also the EncryptedPrivateKeyInfo, whose
// type is then the PKCS#8 algorithm code.
typedef struct QVPbeResult {
  int32_t type;
  QVBinary* parameters;  // DER of the scheme's parameters, or null
  QVBinary data;         // the ciphertext
} QVPbeResult;

// A PrivateKeyInfo.
typedef struct QVPkcs8Key {
  int32_t version;
  int32_t algorithm;     // QVPkcs8Algorithm or a PBE type
  QVBinary* parameters;  // DER of the algorithm parameters, or null
  QVBinary privateKey;   // the key's DER, e.g. an RSAPrivateKey
  QVBinary* randomNum;   // the identity random value, carried as an attribute, or null
} QVPkcs8Key;

struct QVKey;
// Makes a PKCS#1 v1.5 signature block with an RSA key held elsewhere; the
// same function type as the key container's external signer.
typedef int32_t (*QVPkcs7Signer)(uint8_t* out, int32_t* outLength, const uint8_t* block, int32_t blockLength,
                                 void* userData);

typedef struct QVPkcs7SignerOptions {
  int32_t hash;          // QVHashAlg
  QVPkcs7Signer signer;  // with userData handed to QVKey_Init; null when the key comes as DER
  void* userData;
  QVBinary* kcdsaValue;  // the KCDSA signing value (domain parameters)
} QVPkcs7SignerOptions;

typedef struct QVPkcs7PbeParams {
  int32_t code;        // QVPkcs7EncryptionCode
  int32_t iterations;  // 0: 2,048
  uint8_t* salt;       // at least 8 bytes, receives the salt used; or null
  int32_t saltLength;  // set to 8
} QVPkcs7PbeParams;

typedef struct QVHashContentInput {
  QVBinary idn;
  QVBinary randomNum;
} QVHashContentInput;

// One node of a bag's attribute chain.
typedef struct QVPkcs12BagAttributes {
  QVBinary* localKeyId;
  QVBinary* friendlyName;
  QVBinaryList* values;
  struct QVPkcs12BagAttributes* next;
} QVPkcs12BagAttributes;

typedef struct QVPkcs12Bag {
  int32_t inEncryptedSafe;  // 1: into a password-encrypted safe on export
  int32_t kind;             // QVPkcs12BagKind
  QVBinary* payload;        // certificate (or CertBag after import), PrivateKeyInfo, EncryptedPrivateKeyInfo DER
  void* decoded;            // 500: QVBinary* certificate DER; 501, 502: QVPkcs8Key* (after import)
  QVPkcs12BagAttributes* attributes;
  struct QVPkcs12Bag* next;  // the following bag of the same safe
} QVPkcs12Bag;

// Each element of bags heads a chain of bags (through next) that share one
// SafeContents.
typedef struct QVPkcs12BagList {
  QVPkcs12Bag* bags;
  int32_t count;
} QVPkcs12BagList;

// The CMP client's key callbacks; index 0 and 1 are the key pairs, 100 the
// caller's current key of an update or revocation.
typedef struct QVCMPCallbacks {
  int32_t (*getPublicKey)(QVBinary* publicKeyDer, QVBinary* algorithmParameters, int32_t index, void* user);
  int32_t (*sign)(QVBinary* signature, const QVBinary* data, int32_t index, int32_t zero, int32_t one, void* user);
  int32_t (*decrypt)(QVBinary* plain, const QVBinary* encrypted, int32_t index, void* user);
  int32_t (*exportPrivateKey)(QVBinary* pkcs8Der, int32_t index, void* user);
  void* user;
} QVCMPCallbacks;

// The connection to the certification authority, held in place.
typedef struct QVCMPConnection {
  const char* host;
  int32_t port;
  int32_t connectTimeout;
  int32_t ioTimeout;
  int32_t socket;
  int32_t lastType;  // type byte of the last frame received
  int32_t reserved[4];
} QVCMPConnection;

typedef struct QVCMPOptions {
  int32_t caKind;             // the authority profile, 1 or 2
  QVCMPCallbacks* callbacks;  // null for the built-in key handling
  QVCMPConnection connection;
  int32_t* noConfirm;  // pointing to 1: no confirmation is sent
  // 1 only for an authority that sends its certificate and revocation
  // responses without protection; else such a response is refused (611).
  int32_t acceptUnprotected;
} QVCMPOptions;

typedef struct QVCMPResult {
  QVBinaryList certificates;    // the issued certificates (DER)
  QVBinaryList caCertificates;  // the authority's certificates received (DER)
  QVBinaryList* privateKeys;    // generated private keys as PrivateKeyInfo DER, or null
  void* reserved[2];
  int32_t status;            // the PKIStatus of a rejection
  QVBinaryList statusText;   // its texts (EUC-KR)
  struct QVCMPResult* next;  // further results, or null
} QVCMPResult;

#ifdef __cplusplus
}
#endif
