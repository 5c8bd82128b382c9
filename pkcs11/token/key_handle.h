// Token key handles: handle h names key index (h - 1) / 4, whichever of the
// index's four objects it is.
#pragma once
#include "pkcs11_api.h"

namespace qeln::token {

// The key index of `handle`; CKR_KEY_HANDLE_INVALID for handle 0 and for
// every handle past the seven key indexes (the waiting R values, the session
// objects), which name no key on the token.
int keyIndexOf(CK_OBJECT_HANDLE handle);

}  // namespace qeln::token
