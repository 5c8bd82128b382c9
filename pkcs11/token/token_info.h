// CK_TOKEN_INFO from the token's 94-byte information record.
#pragma once
#include <cstdint>

#include "pkcs11_api.h"

namespace qeln::token {

constexpr int kTokenInfoLength = 94;

// Text fields become blank-padded printable text; the 8-byte card serial
// number becomes 16 upper-case hex digits.
void fillTokenInfo(const uint8_t (&record)[kTokenInfoLength], int32_t freeSpace, int32_t pinTries,
                   CK_TOKEN_INFO* info);

}  // namespace qeln::token
