/*
 * Accepts one RSA mechanism each for decryption and key pair generation. A null mechanism is a bad
 * argument, another type an invalid mechanism, and parameters are not examined.
 */
#include "service/operation.h"

#include "token/ck_error.h"

namespace qeln::service {

namespace {
void checkMechanism(const CK_MECHANISM* mechanism, CK_MECHANISM_TYPE only) {
  if (mechanism == nullptr) fail(CKR_ARGUMENTS_BAD);
  if (mechanism->mechanism != only) fail(CKR_MECHANISM_INVALID);
}
}  // namespace

void checkDecryptMechanism(const CK_MECHANISM* mechanism) { checkMechanism(mechanism, CKM_RSA_PKCS); }

void checkKeyPairMechanism(const CK_MECHANISM* mechanism) { checkMechanism(mechanism, CKM_RSA_PKCS_KEY_PAIR_GEN); }

}  // namespace qeln::service
