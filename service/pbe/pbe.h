// Password-based encryption: the KISA SEED schemes (types 1, 2), PBES2 with
// PBKDF2 (3) and the PKCS#12 schemes (4-9), with their key derivations.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// params may be null (type 1, 1,024 iterations); it is only read. Fills
// result (type, a new parameters DER, the ciphertext).
int32_t QVPBE_Encrypt(QVPbeResult* result, const uint8_t* data, int32_t dataLength, const uint8_t* password,
                      int32_t passwordLength, const QVPbeParams* params);
// *outLength holds the room of out on entry (at least the ciphertext's
// length) and the plaintext's length on return.
int32_t QVPBE_Decrypt(uint8_t* out, int32_t* outLength, const QVPbeResult* input, const uint8_t* password,
                      int32_t passwordLength);
// Types 4-9: key, iv, cipher, mode and padding of params from the
// PBEParameter DER and the password.
int32_t QVPKCS12_PbeSetup(QVPbeParams* params, const uint8_t* password, int32_t passwordLength,
                          const QVBinary* pbeParameterDer, int32_t type);
// *outLength holds the room of out on entry and the DER's length on return
// (14 and the length needed when it does not fit).
int32_t QVPKCS5_EncodePbeParameter(uint8_t* out, uint32_t* outLength, const QVBinary* salt, const QVBinary* ignored,
                                   int32_t iterations);

// The PKCS#12 key derivation (RFC 7292 appendix B.2) of n bytes into out;
// id 1 key, 2 IV, 3 MAC key. The password's bytes are taken as they are and
// widened to a BMPString with its terminating zero.
int32_t QVPKCS12_DeriveKey(const QVBinary* salt, int32_t n, uint8_t* out, int32_t id, int32_t iterations,
                           const QVBinary* password, int32_t hash);
// PBKDF2 with HMAC over the hash: n bytes into out.
int32_t QVPBKDF2(int32_t hash, uint8_t* out, const QVBinary* password, const QVBinary* salt, int32_t iterations,
                 int32_t n);
// PBKDF1: the first n bytes (at most the digest's length) of the hash of
// password || salt, hashed iterations - 1 times more.
int32_t QVPBKDF1(const QVBinary* password, const QVBinary* salt, uint8_t* out, int32_t n, int32_t iterations,
                 int32_t hash);

#ifdef __cplusplus
}
#endif
