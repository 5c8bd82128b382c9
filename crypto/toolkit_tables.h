// QVCryptoOps and QVServiceApi: the crypto module's and the PKI services'
// process-wide tables of function pointers, one named, typed field per slot
// in slot order. Filled once by the toolkit start-up (crypto/toolkit.h);
// slots whose part is not built stay null.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "base/base_api.h"
#include "crypto/hash.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bignum_st;  // OpenSSL BIGNUM
struct QVCipherInfo;
struct QVCipherParams;
struct QVCipherContext;
struct QVRsaPublicKey;
struct QVRsaPrivateKey;
struct QVRsaParams;
struct Certificate;           // the generated X.509 Certificate (QVCertificate)
struct AlgorithmIdentifier;
struct QVKey;
struct QVSignParams;

typedef int32_t (*QVCipherKeySetup)(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction);
typedef int32_t (*QVCipherBlockFunction)(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction);

typedef int32_t (*QVCipherInitFn)(struct QVCipherContext*, const uint8_t* key, int32_t keyLength, int32_t id,
                                  const struct QVCipherParams*);
typedef int32_t (*QVCipherUpdateFn)(struct QVCipherContext*, uint8_t* out, int32_t* outLength, const uint8_t* in,
                                    int32_t inLength);
typedef int32_t (*QVCipherOneShotFn)(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                     const uint8_t* key, int32_t keyLength, int32_t id, const struct QVCipherParams*);
typedef int32_t (*QVRsaOperationFn)(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                    struct QVRsaParams*);

typedef struct QVCryptoOps {
  void* empty0;                                                              // 0
  int (*initialize)(void);                                                   // 1
  int (*finalize)(void);                                                     // 2
  int (*setNonApprovedMode)(int);                                            // 3
  int (*getNonApprovedMode)(void);                                           // 4
  int (*bigIntBitCount)(const struct bignum_st*);                            // 5
  int (*hashNewContext)(QVHashContext**, int alg);                           // 6
  int (*hashInitContext)(QVHashContext*, int alg);                           // 7
  int (*hashClearContext)(QVHashContext*);                                   // 8
  int (*hashFreeContext)(QVHashContext*);                                    // 9
  int (*hashGetBlockLength)(int alg);                                        // 10
  int (*hashGetDigestLength)(int alg);                                       // 11
  int (*hashDigest)(uint8_t* out, int alg, const uint8_t* data, size_t length);  // 12
  int (*hashInit)(QVHashContext*);                                           // 13
  int (*hashUpdate)(QVHashContext*, const uint8_t*, size_t);                 // 14
  int (*hashFinal)(QVHashContext*, uint8_t* out);                            // 15
  int32_t (*cipherRegister)(int32_t id, QVCipherKeySetup, QVCipherBlockFunction);  // 16
  int32_t (*cipherGetInfo)(struct QVCipherInfo*, int32_t id);                // 17
  QVCipherInitFn cipherEncryptInit;                                          // 18
  QVCipherUpdateFn cipherEncryptUpdate;                                      // 19
  int32_t (*cipherEncryptFinal)(struct QVCipherContext*, uint8_t* out, int32_t* outLength);  // 20
  QVCipherOneShotFn cipherEncrypt;                                           // 21
  QVCipherInitFn cipherDecryptInit;                                          // 22
  QVCipherUpdateFn cipherDecryptUpdate;                                      // 23
  int32_t (*cipherDecryptFinal)(struct QVCipherContext*, int32_t* paddingLength);  // 24
  QVCipherOneShotFn cipherDecrypt;                                           // 25
  QVRsaOperationFn rsaSign;                                                  // 26
  int32_t (*rsaVerify)(const uint8_t* signature, int32_t signatureLength, const uint8_t* message,
                       int32_t messageLength, struct QVRsaParams*);          // 27
  QVRsaOperationFn rsaEncrypt;                                               // 28
  QVRsaOperationFn rsaDecrypt;                                               // 29
  int (*randomSeed)(const uint8_t* data, size_t length);                     // 30
  int (*randomGenerate)(uint8_t* out, size_t length);                        // 31
  int32_t (*rsaFreePublicKey)(struct QVRsaPublicKey*);                       // 32
  int32_t (*rsaEncodePublicKey)(uint8_t* out, int32_t* outLength, const struct QVRsaPublicKey*);  // 33
  int32_t (*rsaDecodePublicKey)(struct QVRsaPublicKey*, const uint8_t* der, int32_t derLength);   // 34
  int32_t (*rsaGetPublicKeyLength)(int32_t* length, const struct QVRsaPublicKey*);                // 35
  int32_t (*rsaSetPublicKeyComponent)(struct QVRsaPublicKey*, const uint8_t*, int32_t, int32_t component);  // 36
  int32_t (*rsaGetPublicKeyComponent)(uint8_t* out, int32_t* length, const struct QVRsaPublicKey*,
                                      int32_t component);                    // 37
  int32_t (*rsaFreePrivateKey)(struct QVRsaPrivateKey*);                     // 38
  int32_t (*rsaEncodePrivateKey)(uint8_t* out, int32_t* outLength, const struct QVRsaPrivateKey*);  // 39
  int32_t (*rsaDecodePrivateKey)(struct QVRsaPrivateKey*, const uint8_t* der, int32_t derLength);   // 40
  QVNoOpFn noOp41;                                                           // 41
  int32_t (*rsaSetPrivateKeyComponent)(struct QVRsaPrivateKey*, const uint8_t*, int32_t, int32_t component);  // 42
  int32_t (*rsaGetPrivateKeyComponent)(uint8_t* out, int32_t* length, const struct QVRsaPrivateKey*,
                                       int32_t component);                   // 43
  int32_t (*rsaGenerateKeyPair)(struct QVRsaPrivateKey*, struct QVRsaPublicKey*, int32_t bits,
                                uint32_t publicExponent);                    // 44
} QVCryptoOps;

enum QVCryptoOpsSlot {
  QV_CRYPTO_SLOT_INITIALIZE = 1,
  QV_CRYPTO_SLOT_SET_NON_APPROVED = 3,
  QV_CRYPTO_SLOT_RANDOM_SEED = 30,
  QV_CRYPTO_SLOT_RANDOM_GENERATE = 31,
  QV_CRYPTO_SLOT_RSA_DECODE_PUBLIC_KEY = 34,
  QV_CRYPTO_SLOT_RSA_PUBLIC_KEY_LENGTH = 35,
  QV_CRYPTO_SLOT_RSA_GET_PUBLIC_COMPONENT = 37,
  QV_CRYPTO_SLOT_PRIVATE_KEY_LENGTH_NOOP = 41,
  QV_CRYPTO_SLOT_COUNT = 45,
};

// Word 0 is an integer set to 0; slots 1..40 follow. The PKI services
// (1-27) and the X.509 certificate API (28-40) give their slots a type when
// they are built.
typedef struct QVServiceApi {
  int32_t word0;
  QVUntypedSlot cmpFreeResult;                                               // 1
  QVUntypedSlot cmpNewCertificate, cmpUpdateCertificate, cmpRevokeCertificate;  // 2-4
  QVUntypedSlot pbeEncrypt, pbeDecrypt;                                      // 5-6
  QVUntypedSlot pkcs12PbeSetup, pkcs5EncodePbeParameter;                     // 7-8
  QVUntypedSlot pkcs8EncodePrivateKeyInfo, pkcs8DecodePrivateKeyInfo, pkcs8FreePrivateKeyInfo;  // 9-11
  QVUntypedSlot pkcs8EncodeEncryptedPrivateKeyInfo, pkcs8DecodeEncryptedPrivateKeyInfo,
      pkcs8FreeEncryptedPrivateKeyInfo;                                      // 12-14
  QVUntypedSlot pkcs7Sign, pkcs7Verify, pkcs7EncryptData, pkcs7DecryptData;  // 15-18
  QVUntypedSlot pkcs12AddCertBag, pkcs12AddKeyBag, pkcs12AddShroudedKeyBag, pkcs12Export;  // 19-22
  QVUntypedSlot pkcs12Import, pkcs12FreeBags, pkcs12GetKeyAndCert, pkcs12AddKeyAndCert;    // 23-26
  QVUntypedSlot vidEncodeHashContent;                                        // 27
  int32_t (*x509DecodeCertificate)(struct Certificate** cell, const struct QVBinary* der);               // 28
  int32_t (*x509EncodeCertificate)(struct QVBinary* der, struct Certificate* const* cell);               // 29
  int32_t (*x509FreeCertificate)(struct Certificate** cell);                                      // 30
  int32_t (*x509DeleteCertificate)(struct Certificate** cell);                                    // 31
  int32_t (*x509GetFieldText)(struct Certificate* const* cell, char* text, int32_t size, int32_t field,
                              int32_t flags);                                                     // 32
  int32_t (*x509GetFieldDer)(struct Certificate* const* cell, struct QVBinary* der, int32_t field);      // 33
  int32_t (*x509GetField)(const void** value, struct Certificate* const* cell, int32_t field);    // 34
  int32_t (*x509GetSignatureAlgorithm)(int32_t* kind, int32_t* hash, struct QVBinary* parameters,
                                       struct Certificate* const* cell);                          // 35
  int32_t (*x509GetPublicKey)(int32_t* kind, int32_t* keyLength, struct QVBinary* keyBits, struct QVBinary* parameters,
                              struct Certificate* const* cell);                                   // 36
  int32_t (*x509CheckValidity)(struct Certificate* const* cell, int32_t flags);                   // 37
  int32_t (*x509CheckSelfIssued)(struct Certificate* const* cell, const struct QVBinary* der);           // 38
  int32_t (*x509ParseAlgorithm)(int32_t* kind, int32_t* hash, struct QVBinary* parameters,
                                const struct AlgorithmIdentifier* algorithm);                     // 39
  int32_t (*x509GetVerifyKey)(struct QVKey* key, struct QVSignParams* params,
                              struct Certificate* const* cell);                                   // 40
} QVServiceApi;

// The three process-wide tables (zero until the start-up fills them).
extern QVBaseApi g_QVBaseApi;
extern QVCryptoOps g_QVCryptoOps;
extern QVServiceApi g_QVServiceApi;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(QVCryptoOps) == QV_CRYPTO_SLOT_COUNT * sizeof(void*), "QVCryptoOps has 45 slots");
static_assert(QV_SLOT_OF(QVCryptoOps, initialize) == QV_CRYPTO_SLOT_INITIALIZE);
static_assert(QV_SLOT_OF(QVCryptoOps, setNonApprovedMode) == QV_CRYPTO_SLOT_SET_NON_APPROVED);
static_assert(QV_SLOT_OF(QVCryptoOps, hashDigest) == 12);
static_assert(QV_SLOT_OF(QVCryptoOps, cipherRegister) == 16);
static_assert(QV_SLOT_OF(QVCryptoOps, rsaSign) == 26);
static_assert(QV_SLOT_OF(QVCryptoOps, randomSeed) == QV_CRYPTO_SLOT_RANDOM_SEED);
static_assert(QV_SLOT_OF(QVCryptoOps, randomGenerate) == QV_CRYPTO_SLOT_RANDOM_GENERATE);
static_assert(QV_SLOT_OF(QVCryptoOps, rsaDecodePublicKey) == QV_CRYPTO_SLOT_RSA_DECODE_PUBLIC_KEY);
static_assert(QV_SLOT_OF(QVCryptoOps, rsaGetPublicKeyLength) == QV_CRYPTO_SLOT_RSA_PUBLIC_KEY_LENGTH);
static_assert(QV_SLOT_OF(QVCryptoOps, rsaGetPublicKeyComponent) == QV_CRYPTO_SLOT_RSA_GET_PUBLIC_COMPONENT);
static_assert(QV_SLOT_OF(QVCryptoOps, noOp41) == QV_CRYPTO_SLOT_PRIVATE_KEY_LENGTH_NOOP);
static_assert(offsetof(QVServiceApi, cmpFreeResult) == sizeof(void*), "slot 1 follows the 32-bit word");
static_assert(offsetof(QVServiceApi, x509DecodeCertificate) == 28 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509FreeCertificate) == 30 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetFieldText) == 32 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetFieldDer) == 33 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetVerifyKey) == 40 * sizeof(void*));
static_assert(sizeof(QVServiceApi) == 41 * sizeof(void*), "word 0 and slots 1..40");
#endif
