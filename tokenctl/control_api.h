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

// Token list and sessions.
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

}  // extern "C"
