// What an active signature or decryption of a session remembers between its
// init and its final call.
#pragma once
#include "pkcs11_api.h"

namespace qeln::session {

// The signing context's hash id for CKM_RSA_PKCS: the data is the block
// content, nothing is hashed.
constexpr int kNoHashing = 9;

struct SignContext {
  int hashId = kNoHashing;  // 3 SHA-1, 5 SHA-256, 6 SHA-384, 7 SHA-512, or kNoHashing
  CK_OBJECT_HANDLE key = 0;
};

struct DecryptContext {
  CK_OBJECT_HANDLE key = 0;
};

}  // namespace qeln::session
