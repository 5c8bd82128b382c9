#pragma once
#include <cstdint>

#include "pkcs11_api.h"

namespace qeln::token {

// The token control library's status (or a fingerprint step result) as the
// CK_RV this module returns.
CK_RV toCkRv(int32_t result);

// The error convention of every control-library call of a Token method: a
// non-zero result is mapped, logged with the method and the function name,
// and thrown.
void checkResult(int32_t result, const char* method, const char* function);

}  // namespace qeln::token
