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

// Only pointers to these types are used here, so incomplete declarations are enough and OpenSSL's
// headers stay out. They must stand at file scope: in C, a struct tag first seen inside a
// parameter list is a separate type known only to that prototype.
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

// The schedule is untyped so that ciphers with different layouts fit one table. The key setup
// writes it and the block function reads it, so the two functions registered together must agree
// on its layout; the compiler cannot check that.
typedef int32_t (*QVCipherKeySetup)(void* schedule, const uint8_t* key, int32_t keyLength, int32_t direction);
// No length is passed, so the function itself has to know its block size. Note that the output
// comes before the input.
typedef int32_t (*QVCipherBlockFunction)(uint8_t* out, const uint8_t* in, const void* schedule, int32_t direction);

// Shared by slots 18 and 22. The direction is not an argument: the caller chooses it by choosing
// the slot, so a filler that mixes up the two still compiles.
typedef int32_t (*QVCipherInitFn)(struct QVCipherContext*, const uint8_t* key, int32_t keyLength, int32_t id,
                                  const struct QVCipherParams*);
typedef int32_t (*QVCipherUpdateFn)(struct QVCipherContext*, uint8_t* out, int32_t* outLength, const uint8_t* in,
                                    int32_t inLength);
// The call without a context, for slots 21 and 25: key, cipher id and parameters come along with
// the data.
typedef int32_t (*QVCipherOneShotFn)(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                     const uint8_t* key, int32_t keyLength, int32_t id, const struct QVCipherParams*);
// Shared by slots 26, 28 and 29, so the compiler cannot tell signing, encryption and decryption
// apart when a filler assigns them. Verification takes two inputs and no output buffer, and so has
// its own type.
typedef int32_t (*QVRsaOperationFn)(uint8_t* out, int32_t* outLength, const uint8_t* in, int32_t inLength,
                                    struct QVRsaParams*);

// A field's slot number is its offset divided by the pointer size, for example 12 for hashDigest
// at byte 96 with 8-byte pointers. Inserting, removing or moving a field renumbers those after it,
// so a new slot belongs at the end, with QV_CRYPTO_SLOT_COUNT raised to match.
typedef struct QVCryptoOps {
  // Keeps position 0 occupied so that initialize lands on slot 1.
  void* empty0;                                                              // 0
  // The toolkit start-up calls this slot and setNonApprovedMode without a null check, so both must
  // be set by the time the fillers have run. It drops the result, as the module state carries the
  // outcome.
  int (*initialize)(void);                                                   // 1
  int (*finalize)(void);                                                     // 2
  int (*setNonApprovedMode)(int);                                            // 3
  int (*getNonApprovedMode)(void);                                           // 4
  int (*bigIntBitCount)(const struct bignum_st*);                            // 5
  // Takes the address of the caller's pointer so that it can hand back a new context.
  // hashFreeContext gets the pointer by value and so cannot clear the caller's copy.
  int (*hashNewContext)(QVHashContext**, int alg);                           // 6
  int (*hashInitContext)(QVHashContext*, int alg);                           // 7
  int (*hashClearContext)(QVHashContext*);                                   // 8
  int (*hashFreeContext)(QVHashContext*);                                    // 9
  int (*hashGetBlockLength)(int alg);                                        // 10
  int (*hashGetDigestLength)(int alg);                                       // 11
  // The size of the output buffer is not passed, here or in hashFinal; hashGetDigestLength is the
  // query for the digest size of an algorithm.
  int (*hashDigest)(uint8_t* out, int alg, const uint8_t* data, size_t length);  // 12
  int (*hashInit)(QVHashContext*);                                           // 13
  // Hash and random lengths are size_t, while the cipher and RSA slots take int32_t. A buffer
  // above 2147483647 bytes can be hashed in one call but its length does not fit a cipher call.
  int (*hashUpdate)(QVHashContext*, const uint8_t*, size_t);                 // 14
  int (*hashFinal)(QVHashContext*, uint8_t* out);                            // 15
  // Ties a cipher id to its key setup and block function; the init and one-shot slots take an id
  // of the same type.
  int32_t (*cipherRegister)(int32_t id, QVCipherKeySetup, QVCipherBlockFunction);  // 16
  int32_t (*cipherGetInfo)(struct QVCipherInfo*, int32_t id);                // 17
  QVCipherInitFn cipherEncryptInit;                                          // 18
  QVCipherUpdateFn cipherEncryptUpdate;                                      // 19
  int32_t (*cipherEncryptFinal)(struct QVCipherContext*, uint8_t* out, int32_t* outLength);  // 20
  QVCipherOneShotFn cipherEncrypt;                                           // 21
  QVCipherInitFn cipherDecryptInit;                                          // 22
  QVCipherUpdateFn cipherDecryptUpdate;                                      // 23
  // Unlike cipherEncryptFinal this has no output buffer: besides its status it can only report a
  // padding length, so the plaintext has to come from the update calls.
  int32_t (*cipherDecryptFinal)(struct QVCipherContext*, int32_t* paddingLength);  // 24
  QVCipherOneShotFn cipherDecrypt;                                           // 25
  QVRsaOperationFn rsaSign;                                                  // 26
  // With no output buffer, the return value is what tells the caller whether the signature
  // matched.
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
  // The component number comes last in both the setter and the getter, after the buffer and its
  // length. The setter takes the length by value, the getter through a pointer.
  int32_t (*rsaSetPublicKeyComponent)(struct QVRsaPublicKey*, const uint8_t*, int32_t, int32_t component);  // 36
  int32_t (*rsaGetPublicKeyComponent)(uint8_t* out, int32_t* length, const struct QVRsaPublicKey*,
                                      int32_t component);                    // 37
  int32_t (*rsaFreePrivateKey)(struct QVRsaPrivateKey*);                     // 38
  int32_t (*rsaEncodePrivateKey)(uint8_t* out, int32_t* outLength, const struct QVRsaPrivateKey*);  // 39
  int32_t (*rsaDecodePrivateKey)(struct QVRsaPrivateKey*, const uint8_t* der, int32_t derLength);   // 40
  // Holds the place that the key length query has in the public key group, right after the decoder
  // (34 and 35 there, 40 and 41 here). Removing it would shift slots 42 to 44.
  QVNoOpFn noOp41;                                                           // 41
  int32_t (*rsaSetPrivateKeyComponent)(struct QVRsaPrivateKey*, const uint8_t*, int32_t, int32_t component);  // 42
  int32_t (*rsaGetPrivateKeyComponent)(uint8_t* out, int32_t* length, const struct QVRsaPrivateKey*,
                                       int32_t component);                   // 43
  // The private key comes first. The caller supplies both key objects, as single pointers cannot
  // return newly allocated ones.
  int32_t (*rsaGenerateKeyPair)(struct QVRsaPrivateKey*, struct QVRsaPublicKey*, int32_t bits,
                                uint32_t publicExponent);                    // 44
} QVCryptoOps;

// Names for some of the slot numbers, kept by hand; the assertions at the end of the header tie
// each one to its field. The count is one more than the last slot, 44, because slot 0 is included.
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

// Word 0 is an integer set to 0; slots 1..40 follow: the PKI services
// (1-27, service/pki/pki_types.h) and the X.509 certificate API (28-40).
struct QVCMPResult;
struct QVCMPOptions;
struct QVPbeResult;
struct QVPbeParams;
struct QVPkcs8Key;
struct QVPkcs7SignerOptions;
struct QVPkcs7PbeParams;
struct QVPkcs12BagList;
struct QVHashContentInput;
struct EncryptedData;  // the generated PKCS#7 EncryptedData

// Slot n lies at n times the pointer size, although word 0 is only 32 bits wide: with 8-byte
// pointers the compiler adds 4 bytes of padding and slot 1 starts at byte 8.
typedef struct QVServiceApi {
  // The start-up writes this before the registered fillers run.
  int32_t word0;
  int32_t (*cmpFreeResult)(struct QVCMPResult* result);  // 1
  int32_t (*cmpNewCertificate)(struct QVCMPResult* result, const char* referenceNumber, const char* secret,
                               struct QVCMPOptions* options);  // 2
  int32_t (*cmpUpdateCertificate)(struct QVCMPResult* result, struct QVBinaryList* certificates,
                                  struct QVBinaryList* privateKeys, struct QVCMPOptions* options);  // 3
  int32_t (*cmpRevokeCertificate)(struct QVCMPResult* result, struct QVBinaryList* certificates,
                                  struct QVBinaryList* privateKeys, struct QVCMPOptions* options,
                                  uint32_t reason);  // 4
  // QVPbeResult links several slots: this one fills it and slot 12 encodes it as DER. On the way
  // back, slot 13 decodes the DER into it and slot 6 takes it with the password to give the plain
  // bytes.
  int32_t (*pbeEncrypt)(struct QVPbeResult* result, const uint8_t* data, int32_t dataLength,
                        const uint8_t* password, int32_t passwordLength, const struct QVPbeParams* params);  // 5
  int32_t (*pbeDecrypt)(uint8_t* out, int32_t* outLength, const struct QVPbeResult* input,
                        const uint8_t* password, int32_t passwordLength);  // 6
  // Fills the QVPbeParams that pbeEncrypt then takes as const, so it has to run before that call.
  int32_t (*pkcs12PbeSetup)(struct QVPbeParams* params, const uint8_t* password, int32_t passwordLength,
                            const struct QVBinary* pbeParameterDer, int32_t type);  // 7
  // The length is a uint32_t here, while pbeDecrypt and the crypto table use int32_t; C++ does not
  // convert a pointer to one into a pointer to the other.
  int32_t (*pkcs5EncodePbeParameter)(uint8_t* out, uint32_t* outLength, const struct QVBinary* salt,
                                     const struct QVBinary* ignored, int32_t iterations);  // 8
  int32_t (*pkcs8EncodePrivateKeyInfo)(struct QVBinary* out, const struct QVPkcs8Key* key);  // 9
  int32_t (*pkcs8DecodePrivateKeyInfo)(struct QVPkcs8Key* key, const struct QVBinary* der);  // 10
  int32_t (*pkcs8FreePrivateKeyInfo)(struct QVPkcs8Key* key);  // 11
  int32_t (*pkcs8EncodeEncryptedPrivateKeyInfo)(struct QVBinary* out, const struct QVPbeResult* info);  // 12
  int32_t (*pkcs8DecodeEncryptedPrivateKeyInfo)(struct QVPbeResult* info, const struct QVBinary* der);  // 13
  int32_t (*pkcs8FreeEncryptedPrivateKeyInfo)(struct QVPbeResult* info);  // 14
  // Takes the address of a certificate pointer, the same form the X.509 slots use, so a cell
  // filled by x509DecodeCertificate can be passed as it is.
  int32_t (*pkcs7Sign)(struct QVBinary* out, const struct QVBinary* content, struct Certificate* const* signerCertificate,
                       int32_t option, const struct QVBinary* privateKeyDer, int32_t flags,
                       const struct QVPkcs7SignerOptions* signer);  // 15
  int32_t (*pkcs7Verify)(const void* reserved, const struct QVBinary* der);  // 16
  int32_t (*pkcs7EncryptData)(struct QVBinary* out, const struct QVBinary* content, const struct QVBinary* password, int32_t ignored,
                              struct QVPkcs7PbeParams* params);  // 17
  int32_t (*pkcs7DecryptData)(struct QVBinary* out, struct EncryptedData* const* encryptedData,
                              const struct QVBinary* password);  // 18
  // Slots 19 to 21 have the same type, so the compiler accepts them in the wrong order when a
  // filler assigns them. The second argument has a meaning only for the certificate bag; the key
  // bags name it ignored and keep it for the common shape.
  int32_t (*pkcs12AddCertBag)(struct QVPkcs12BagList* list, int32_t plain, const struct QVBinary* certificateDer,
                              const struct QVBinary* localKeyId, const struct QVBinary* friendlyName);  // 19
  int32_t (*pkcs12AddKeyBag)(struct QVPkcs12BagList* list, int32_t ignored, const struct QVBinary* privateKeyInfoDer,
                             const struct QVBinary* localKeyId, const struct QVBinary* friendlyName);  // 20
  int32_t (*pkcs12AddShroudedKeyBag)(struct QVPkcs12BagList* list, int32_t ignored,
                                     const struct QVBinary* encryptedPrivateKeyInfoDer, const struct QVBinary* localKeyId,
                                     const struct QVBinary* friendlyName);  // 21
  int32_t (*pkcs12Export)(struct QVBinary* out, const struct QVPkcs12BagList* list, const struct QVBinary* password,
                          int32_t strict);  // 22
  // Takes the same kind of list that the add slots extend and pkcs12Export reads. pkcs12FreeBags
  // releases the bags in it.
  int32_t (*pkcs12Import)(struct QVPkcs12BagList* list, const struct QVBinary* pfxDer, const struct QVBinary* password);  // 23
  int32_t (*pkcs12FreeBags)(struct QVPkcs12BagList* list);  // 24
  int32_t (*pkcs12GetKeyAndCert)(struct QVBinary* keyOut, struct QVBinary* certificateOut, const struct QVPkcs12BagList* list,
                                 int32_t index);  // 25
  int32_t (*pkcs12AddKeyAndCert)(struct QVPkcs12BagList* list, int32_t plain, const struct QVBinary* keyDer,
                                 const struct QVBinary* certificateDer, int32_t option1, int32_t option2,
                                 const struct QVBinary* localKeyId, const struct QVBinary* friendlyName);  // 26
  int32_t (*vidEncodeHashContent)(struct QVBinary* out, const struct QVHashContentInput* input);  // 27
  // A cell is the caller's variable holding the certificate pointer. Slots that may replace the
  // pointer take Certificate**; those that only read take Certificate* const* and cannot change
  // the cell.
  int32_t (*x509DecodeCertificate)(struct Certificate** cell, const struct QVBinary* der);               // 28
  int32_t (*x509EncodeCertificate)(struct QVBinary* der, struct Certificate* const* cell);               // 29
  int32_t (*x509FreeCertificate)(struct Certificate** cell);                                      // 30
  // Has the same type as x509FreeCertificate, so a mix-up between the two is not caught when the
  // table is filled.
  int32_t (*x509DeleteCertificate)(struct Certificate** cell);                                    // 31
  int32_t (*x509GetFieldText)(struct Certificate* const* cell, char* text, int32_t size, int32_t field,
                              int32_t flags);                                                     // 32
  int32_t (*x509GetFieldDer)(struct Certificate* const* cell, struct QVBinary* der, int32_t field);      // 33
  // Hands back an untyped, read-only pointer instead of filling a buffer as slots 32 and 33 do.
  // The caller must know from the field number what type it points to.
  int32_t (*x509GetField)(const void** value, struct Certificate* const* cell, int32_t field);    // 34
  int32_t (*x509GetSignatureAlgorithm)(int32_t* kind, int32_t* hash, struct QVBinary* parameters,
                                       struct Certificate* const* cell);                          // 35
  int32_t (*x509GetPublicKey)(int32_t* kind, int32_t* keyLength, struct QVBinary* keyBits, struct QVBinary* parameters,
                              struct Certificate* const* cell);                                   // 36
  int32_t (*x509CheckValidity)(struct Certificate* const* cell, int32_t flags);                   // 37
  int32_t (*x509CheckSelfIssued)(struct Certificate* const* cell, const struct QVBinary* der);           // 38
  // Gives the same three outputs as slot 35, but from a bare AlgorithmIdentifier instead of a
  // certificate.
  int32_t (*x509ParseAlgorithm)(int32_t* kind, int32_t* hash, struct QVBinary* parameters,
                                const struct AlgorithmIdentifier* algorithm);                     // 39
  int32_t (*x509GetVerifyKey)(struct QVKey* key, struct QVSignParams* params,
                              struct Certificate* const* cell);                                   // 40
} QVServiceApi;

// The three process-wide tables (zero until the start-up fills them).
extern QVBaseApi g_QVBaseApi;
// Being zero at first, its slots are null pointers, so calling through the table is valid only
// after QVToolkit_GetInstance has succeeded, and only for slots that a filler has set.
extern QVCryptoOps g_QVCryptoOps;
extern QVServiceApi g_QVServiceApi;

#ifdef __cplusplus
}  // extern "C"

// All fields are pointers, so there is no padding and the size gives the number of slots: 45 times
// 8 is 360 bytes on a 64-bit build. Adding a field without raising the count stops the build.
static_assert(sizeof(QVCryptoOps) == QV_CRYPTO_SLOT_COUNT * sizeof(void*), "QVCryptoOps has 45 slots");
static_assert(QV_SLOT_OF(QVCryptoOps, initialize) == QV_CRYPTO_SLOT_INITIALIZE);
static_assert(QV_SLOT_OF(QVCryptoOps, setNonApprovedMode) == QV_CRYPTO_SLOT_SET_NON_APPROVED);
// These literal numbers pin the start of a group or a call within it. Fields between the checked
// ones can trade places unnoticed, such as rsaEncrypt and rsaDecrypt, so their order rests on the
// numbers beside them.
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
// Checks where the X.509 part begins; a field added to or dropped from slots 1 to 27 fails here.
static_assert(offsetof(QVServiceApi, x509DecodeCertificate) == 28 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509FreeCertificate) == 30 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetFieldText) == 32 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetFieldDer) == 33 * sizeof(void*));
static_assert(offsetof(QVServiceApi, x509GetVerifyKey) == 40 * sizeof(void*));
// Word 0 counts as one full pointer because of its padding, which gives 41 for 40 function slots.
static_assert(sizeof(QVServiceApi) == 41 * sizeof(void*), "word 0 and slots 1..40");
#endif
