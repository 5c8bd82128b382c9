// The state of a session's signing and decryption, and when a call ends
// them.
#pragma once
#include <cstdint>

#include "pkcs11_api.h"

namespace qeln::service {

// Hash ids of a signing: the toolkit's, and 9 for data signed as given.
enum SignHash : int32_t { kHashSha1 = 3, kHashSha256 = 5, kHashSha384 = 6, kHashSha512 = 7, kHashNone = 9 };

struct SignContext {
  int32_t hashId = kHashNone;
  CK_OBJECT_HANDLE key = 0;
};

struct DecryptContext {
  CK_OBJECT_HANDLE key = 0;
};

// Whether a C_Sign or C_Decrypt that ended with `rv` ends its operation:
// every call does except a length query (no output buffer) and one whose
// buffer was too small, which the caller repeats with room. A failed call
// ends it too, or the session could start no other.
inline bool operationEnds(CK_RV rv, const void* output) {
  if (rv == CKR_BUFFER_TOO_SMALL) return false;
  return rv != CKR_OK || output != nullptr;
}

// The mechanisms the token carries out: decryption removes PKCS#1 v1.5
// padding and nothing else, and key pairs are RSA. Null:
// CKR_ARGUMENTS_BAD; another mechanism: CKR_MECHANISM_INVALID.
void checkDecryptMechanism(const CK_MECHANISM* mechanism);
void checkKeyPairMechanism(const CK_MECHANISM* mechanism);

}  // namespace qeln::service
