/*
 * Checks the arguments, the login and the token, in that order, then has the token decrypt and
 * returns the result by the length rules of PKCS#11.
 */
#include "service/decryptor.h"

#include <cstring>

#include "base/byte_array.h"
#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::service {

namespace {
constexpr CK_ULONG kLargestBlock = 256;
}  // namespace

void Decryptor::decrypt(const DecryptContext& context, token::Slot& slot, const uint8_t* input, CK_ULONG inputLength,
                        uint8_t* output, CK_ULONG* outputLength) {
  static const char* kMethod = "qeln::service::Decryptor::decrypt";
  base::logDebug("%s start.", kMethod);
  if (outputLength == nullptr || (input == nullptr && inputLength != 0)) fail(CKR_ARGUMENTS_BAD);
  // The token takes one 128- or 256-byte block; anything longer is no
  // ciphertext of its keys.
  if (inputLength > kLargestBlock) fail(CKR_ENCRYPTED_DATA_LEN_RANGE);
  const base::ByteArray ciphertext(input, inputLength);
  if (!slot.loggedIn()) fail(CKR_USER_NOT_LOGGED_IN);
  if (slot.token() == nullptr) fail(CKR_TOKEN_NOT_PRESENT);
  base::ByteArray plain;
  slot.token()->decrypt(context.key, ciphertext, plain);
  // The length of the plaintext is known only once the token has decrypted, which is why a length
  // query cannot skip that step.
  const CK_ULONG length = static_cast<CK_ULONG>(plain.length());
  if (output == nullptr) {
    *outputLength = length;
    return;
  }
  // The needed length is reported before failing, so the caller can come back with a larger
  // buffer. On entry *outputLength is the room in output.
  if (*outputLength < length) {
    *outputLength = length;
    fail(CKR_BUFFER_TOO_SMALL);
  }
  if (length != 0) std::memcpy(output, plain.data(), length);
  *outputLength = length;
  base::logDebug("%s end.", kMethod);
}

}  // namespace qeln::service
