// Signatures through a QVKey: the parameter record names the scheme (RSA
// PKCS#1 v1.5, PSS or KCDSA) and its options; QVSign_Sign and QVSign_Verify
// check the combination and hand the work to RSA or KCDSA.
#pragma once
#include <cstdint>

#include "crypto/key/key.h"

extern "C" {

enum QVSignScheme : int32_t {
  QV_SIGN_RSA_PKCS1_V15 = 1,
  QV_SIGN_RSA_PSS = 2,
  QV_SIGN_KCDSA = 4,
};

// Eleven words in this order; zero-filled by the caller, then set.
struct QVSignParams {
  int32_t scheme;  // QVSignScheme
  QVKey* key;
  int32_t pkcs1Hash;    // QVHashAlg 3..7
  int32_t pssHash;      // QVHashAlg 3..7
  int32_t reserved;     // not read
  int32_t pssMgfHash;   // MGF1's hash, 3..7
  int32_t pssSaltLength;
  const uint8_t* pssSalt;  // null: random
  int32_t kcdsaHash;    // QVHashAlg 3..8
  const uint8_t* kcdsaParams;  // DER SEQUENCE { p, q, g }
  int32_t kcdsaParamsLength;
};

// *signatureLength holds the room of `signature` and receives the length
// written (the family's rules for too little room: RSA 557, KCDSA 14, each
// with the needed length). 11 null parameters, 500, 501, 12, 16, 802, and
// the family's codes.
int32_t QVSign_Sign(uint8_t* signature, int32_t* signatureLength, const uint8_t* data, int32_t dataLength,
                    const QVSignParams* params);
// 0 when the signature is valid.
int32_t QVSign_Verify(const uint8_t* signature, int32_t signatureLength, const uint8_t* data, int32_t dataLength,
                      const QVSignParams* params);

}
