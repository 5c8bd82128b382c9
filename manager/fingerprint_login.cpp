/*
 * Makes a fresh CTokenApi binding on each call, owned by the caller.
 */
#include "manager/fingerprint_login.h"

#include "manager/token_api.h"

namespace manager {

std::unique_ptr<FingerprintLogin> bindFingerprintLogin() { return std::make_unique<FingerprintLoginOf<CTokenApi>>(); }

}  // namespace manager
