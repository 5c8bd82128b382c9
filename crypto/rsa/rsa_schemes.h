// RSA encryption and signatures of PKCS#1 v2.1: RSAES-PKCS1-v1_5,
// RSAES-OAEP, RSASSA-PKCS1-v1_5 and RSASSA-PSS with MGF1.
#pragma once
#include <cstdint>

#include "crypto/rsa/rsa_keys.h"

extern "C" {

enum QVRsaScheme : int32_t {
  QVRSA_SIGN_PKCS1_V15 = 1000,
  QVRSA_SIGN_PSS = 1001,
  QVRSA_ENCRYPT_PKCS1_V15 = 2000,
  QVRSA_ENCRYPT_OAEP = 2001,
  QVRSA_MGF1 = 1100,
  QVRSA_INPUT_IS_DIGEST = 101,  // v1.5 signatures: digest, or with hash 8 the encoded block
  QVRSA_HASH_NONE = 8,          // inside these parameters 8 means "no hash"
};

enum QVRsaSchemeStatus : int32_t {
  QVRSA_BAD_SIGNATURE = 551,
  QVRSA_NO_SIGNING_KEY = 553,
  QVRSA_MESSAGE_TOO_LONG = 555,
  QVRSA_V15_CIPHERTEXT_LENGTH = 556,
  QVRSA_OUTPUT_TOO_SMALL = 557,  // the needed length is stored
  QVRSA_UNSUPPORTED = 558,
  QVRSA_PSS_MODULUS_TOO_SHORT = 559,
  QVRSA_HASH_FAILED = 560,
  QVRSA_PSS_SALT_MEMORY = 561,
  QVRSA_INTEGER_TOO_LARGE = 562,
  QVRSA_SIGN_INPUT_TOO_LARGE = 563,
  QVRSA_PSS_TOO_SHORT = 564,
  QVRSA_PSS_NO_TRAILER = 565,
  QVRSA_PSS_NONZERO_PADDING = 566,
  QVRSA_PSS_NO_SEPARATOR = 567,
  QVRSA_PSS_HASH_DIFFERS = 568,
  QVRSA_OAEP_DECRYPTION = 569,
  QVRSA_V15_MD2 = 571,
  QVRSA_V15_MD5 = 572,
  QVRSA_V15_SHA1_LENGTH = 573,
  QVRSA_V15_SHA256_LENGTH = 574,
  QVRSA_V15_SHA384_LENGTH = 575,
  QVRSA_V15_SHA512_LENGTH = 576,
  QVRSA_V15_MODULUS_TOO_SHORT = 578,
  QVRSA_PSS_UNSUPPORTED_MGF = 580,
  QVRSA_V15_FIRST_BYTE = 581,
  QVRSA_V15_BLOCK_TYPE = 582,
  QVRSA_V15_PADDING = 583,
  QVRSA_VP1_INPUT = 584,
  QVRSA_EP_INPUT = 585,
  QVRSA_DP_INPUT = 586,
  QVRSA_V15_VERIFY_TOO_LONG = 587,
  QVRSA_COMPUTATION_FAILED = 599,  // a big-number operation failed (resources)
};

// Signature by a key held elsewhere. With out, block and blockLength null or
// zero it stores the modulus length; with the encoded block it writes the
// signature and its length. 0 is success.
typedef int32_t (*QVRsaSigner)(uint8_t* out, int32_t* outLength, const uint8_t* block, int32_t blockLength,
                               void* userData);

// Zero-filled by the caller, then set as needed.
struct QVRsaParams {
  int32_t signatureScheme;   // 1000 or 1001
  int32_t encryptionScheme;  // 2000 or 2001
  int32_t hash;              // QVHashAlg 1..7, or 8 for none
  int32_t inputForm;         // 101: the input is the digest (or the encoded block)
  QVRsaPublicKey* publicKey;
  QVRsaPrivateKey* privateKey;
  const uint8_t* padding;    // v1.5 encryption: the non-zero padding bytes (null: random)
  int32_t pssMgf;            // 1100
  int32_t pssMgfHash;
  int32_t pssSaltLength;
  const uint8_t* pssSalt;    // null: random
  int32_t oaepMgf;           // 1100
  int32_t oaepMgfHash;
  const uint8_t* oaepLabel;  // null: empty label
  int32_t oaepLabelLength;
  const uint8_t* oaepSeed;   // null: random
  QVRsaSigner signer;        // v1.5 signing when privateKey is null
  void* signerData;
};

// *outLength is the room in `out` and receives the length written (or the
// needed length with 557).
int32_t QVRsa_Sign(uint8_t* out, int32_t* outLength, const uint8_t* message, int32_t messageLength,
                   QVRsaParams* params);
// 0 when the signature is valid.
int32_t QVRsa_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* message,
                     int32_t messageLength, QVRsaParams* params);
int32_t QVRsa_Encrypt(uint8_t* out, int32_t* outLength, const uint8_t* message, int32_t messageLength,
                      QVRsaParams* params);
int32_t QVRsa_Decrypt(uint8_t* out, int32_t* outLength, const uint8_t* ciphertext, int32_t ciphertextLength,
                      QVRsaParams* params);

}
