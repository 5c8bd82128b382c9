// The standard PKCS#11 types and prototypes, with the entry points' default
// visibility (the module is built with hidden visibility), and this module's
// vendor-defined return values.
#pragma once

#pragma GCC visibility push(default)
#include <p11-kit/pkcs11.h>
#pragma GCC visibility pop

// Fingerprint step results passed up from the token control library.
constexpr CK_RV CKR_LUMORA_FINGERPRINT_CANCELLED = 0x89000001UL;
constexpr CK_RV CKR_LUMORA_FINGERPRINT_NO_DEVICE = 0x89000002UL;
constexpr CK_RV CKR_LUMORA_FINGERPRINT_NOT_ENROLLED = 0x89000003UL;
constexpr CK_RV CKR_LUMORA_FINGERPRINT_TIMEOUT = 0x89000004UL;
constexpr CK_RV CKR_LUMORA_FINGERPRINT_MISMATCH = 0x89000005UL;
constexpr CK_RV CKR_LUMORA_VENDOR_134 = 0x89000006UL;
constexpr CK_RV CKR_LUMORA_VENDOR_136 = 0x89000007UL;
