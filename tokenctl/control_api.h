// The token control library's C surface (LumoraControl.so). Callers bind
// these names at run time with dlsym; the prototypes here are the function
// pointer types to bind them with. Every function returns an S_RESULT
// (tokenctl/s_result.h), 0 for success; the first argument of all but
// S_GetTokenList and S_LibraryReady is the token number 0..15.
#pragma once
#include <cstdint>

#define LUMORA_CONTROL_API __attribute__((visibility("default")))

extern "C" {

// Called by the loader right after dlopen: 0 when the library bound its
// fingerprint login (BioAuthLogin, BioAuthLogout in LumoraTokenAuth.so beside
// it); otherwise 0xF00, and `message` (when given, `capacity` bytes) names
// the missing file or function. A library that is not ready answers 0xF00 to
// every other call.
LUMORA_CONTROL_API int32_t S_LibraryReady(char* message, int32_t capacity);

// Token list and sessions. A token number that S_GetTokenList has not listed
// gets 0xFC5 (S_CloseSession and S_Finalize: one outside 0..15).
// S_GetTokenInfo's *infoLength holds the room of info on entry (0xF04 and
// the length needed when the 94 bytes do not fit).
LUMORA_CONTROL_API int32_t S_GetTokenList(char* names, int32_t* length);
LUMORA_CONTROL_API int32_t S_OpenSession(int32_t token);  // bit 31 set: no fingerprint step
LUMORA_CONTROL_API int32_t S_CloseSession(int32_t token);
LUMORA_CONTROL_API int32_t S_GetTokenInfo(int32_t token, uint8_t* info, int32_t* infoLength, int32_t* freeSpace, int32_t* pinTries);
LUMORA_CONTROL_API int32_t S_Finalize(int32_t token);

// Certificates and R values (20 bytes) of the key slots.
LUMORA_CONTROL_API int32_t S_GetCertificateList(int32_t token, int32_t* count, int32_t* index, int32_t* length);
LUMORA_CONTROL_API int32_t S_GetCertificate(int32_t token, int32_t slot, uint8_t* certificate);
LUMORA_CONTROL_API int32_t S_GetCertificateR(int32_t token, int32_t slot, uint8_t* r);
LUMORA_CONTROL_API int32_t S_PutCertificateR(int32_t token, int32_t slot, const uint8_t* r);
LUMORA_CONTROL_API int32_t S_PushCertificate(int32_t token, int32_t slot, const uint8_t* certificate, int32_t length, int32_t kind,
                          const uint8_t* r, int32_t* slotOut);
LUMORA_CONTROL_API int32_t S_DeleteCertificate(int32_t token, int32_t slot);
LUMORA_CONTROL_API int32_t S_DeleteKeyContext(int32_t token, int32_t slot);

// PIN: verification (length 0 only queries, and answers 0xF00), a local
// logout, the PIN change (new PIN 6 to 16 bytes) and the status byte's bits
// 7, 4 and 0.
LUMORA_CONTROL_API int32_t S_Login(int32_t token, const uint8_t* pin, int32_t length);
LUMORA_CONTROL_API int32_t S_Logout(int32_t token);
LUMORA_CONTROL_API int32_t S_UpdatePIN(int32_t token, const uint8_t* oldPin, int32_t oldLength, const uint8_t* newPin,
                                       int32_t newLength);
LUMORA_CONTROL_API int32_t S_GetKeyPinStatus(int32_t token, int32_t* authentication, int32_t* bit4, int32_t* bit0);

// Key pairs: keyType 0x11 (1024 bits) or 0x12 (2048); blobs are 262-byte
// buffers holding a PublicKeyBlob. Signature and decryption take 128- or
// 256-byte blocks; S_Decrypt's *outLength is out's capacity on entry and the
// message length after (flag 1: PKCS#1 v1.5 padding removed).
LUMORA_CONTROL_API int32_t S_GenerateKeyPair(int32_t token, int32_t keyType, uint8_t* publicKeyBlob, int32_t* slot);
LUMORA_CONTROL_API int32_t S_GetKeyLength(int32_t token, int32_t slot, int32_t* bits);
LUMORA_CONTROL_API int32_t S_GetPublicKey(int32_t token, int32_t slot, uint8_t* blob);
LUMORA_CONTROL_API int32_t S_GenerateSignature(int32_t token, int32_t slot, const uint8_t* in, int32_t length,
                                               uint8_t* out);
LUMORA_CONTROL_API int32_t S_Decrypt(int32_t token, int32_t slot, const uint8_t* in, int32_t length, int32_t flag,
                                     uint8_t* out, int32_t* outLength);

// Key import into slot -1 (a new slot) or a key slot; bits 1024 or 2048;
// big-endian values. The CRT parts are bits/16 bytes each, or (v2) up to
// that with their lengths.
LUMORA_CONTROL_API int32_t S_StorePublicKey(int32_t token, int32_t slot, int32_t bits, const uint8_t* modulus,
                                            const uint8_t* exponent, int32_t* slotOut);
LUMORA_CONTROL_API int32_t S_StorePrivateKey(int32_t token, int32_t slot, int32_t bits, const uint8_t* n,
                                             const uint8_t* d, int32_t* slotOut);
LUMORA_CONTROL_API int32_t S_StorePrivateKeyCRT(int32_t token, int32_t slot, int32_t bits, const uint8_t* p,
                                                const uint8_t* q, const uint8_t* dp, const uint8_t* dq,
                                                const uint8_t* qinv, int32_t* slotOut);
LUMORA_CONTROL_API int32_t S_StorePrivateKeyCRT_v2(int32_t token, int32_t slot, int32_t bits, const uint8_t* p,
                                                   int32_t pLength, const uint8_t* q, int32_t qLength,
                                                   const uint8_t* dp, int32_t dpLength, const uint8_t* dq,
                                                   int32_t dqLength, const uint8_t* qinv, int32_t qinvLength,
                                                   int32_t* slotOut);

// Device authentication for callers with their own protocol: GET CHALLENGE
// (mode 1 takes 16 bytes) and EXTERNAL AUTHENTICATE (*replyLength: reply's
// capacity on entry, the reply's length after); token initialisation
// (device authentication, the new PIN, every key slot deleted).
LUMORA_CONTROL_API int32_t S_GetChallenge(int32_t token, int32_t mode, int32_t length, uint8_t* out);
LUMORA_CONTROL_API int32_t S_MutualAuthenticate(int32_t token, const uint8_t* data, int32_t length, uint8_t* reply,
                                                int32_t* replyLength);
LUMORA_CONTROL_API int32_t S_InitializeToken(int32_t token, const uint8_t* pin, int32_t length);

}  // extern "C"
