#pragma once
#include <cstdint>

#include "pkcs11_api.h"

namespace qeln::token {

// The token control library's status (or a fingerprint step result) as the
// CK_RV this module returns.
CK_RV toCkRv(int32_t result);

}  // namespace qeln::token
