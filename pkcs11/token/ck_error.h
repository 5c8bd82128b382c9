// The object model reports a failure by throwing the bare CK_RV; the entry
// points catch it.
#pragma once
#include "pkcs11_api.h"

namespace qeln {

[[noreturn]] inline void fail(CK_RV rv) { throw static_cast<CK_RV>(rv); }

}  // namespace qeln
