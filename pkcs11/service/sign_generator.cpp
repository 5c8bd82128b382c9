/*
 * Turns the caller's data into one padded block as long as the key's modulus and hands it to the
 * slot. sign() checks its arguments, asks the token for the key length, has encodeDigestInfo()
 * build the block and only then looks at the signature buffer. Nothing is kept between calls, so
 * the call after a length query encodes again.
 */
#include "service/sign_generator.h"

#include <climits>
#include <cstring>

#include "base/byte_array.h"
#include "crypto/rsa/rsa_scheme_parts.h"
#include "log/log_facade.h"
#include "token/ck_error.h"

namespace qeln::service {

namespace {
constexpr int32_t kRefusedHash = QVRSA_UNSUPPORTED;

// What a failed block encoding tells the caller: data too long for the
// key, a hash the module does not sign with, or a hash that failed.
CK_RV encodingFailure(int32_t status) {
  switch (status) {
    case QVRSA_V15_MODULUS_TOO_SHORT:
      return CKR_DATA_LEN_RANGE;
    case kRefusedHash:
      return CKR_MECHANISM_INVALID;
    default:
      return CKR_FUNCTION_FAILED;
  }
}
}  // namespace

int32_t SignGenerator::encodeDigestInfo(int32_t blockLength, const uint8_t* data, CK_ULONG length, int32_t hashId,
                                        uint8_t* block) {
  QVRsaParams p{};
  switch (hashId) {
    case kHashNone:
      p.hash = QVRSA_HASH_NONE;
      p.inputForm = QVRSA_INPUT_IS_DIGEST;  // k bytes of data are the block
      break;
    case kHashSha1:
    case kHashSha256:
    case kHashSha384:
    case kHashSha512:
      p.hash = hashId;
      break;
    default:
      return kRefusedHash;
  }
  std::memset(block, 0, static_cast<size_t>(blockLength));
  // The toolkit takes lengths as int32_t; a larger one would not survive the cast below and is
  // reported as data too long for the key.
  if (length > static_cast<CK_ULONG>(INT32_MAX)) return QVRSA_V15_MODULUS_TOO_SHORT;
  return qvrsa::v15EncodeBlock(block, blockLength, data, static_cast<int32_t>(length), p);
}

void SignGenerator::sign(token::Slot& slot, const SignContext& context, const uint8_t* data, CK_ULONG length,
                         uint8_t* signature, CK_ULONG* signatureLength) {
  static const char* kMethod = "qeln::service::SignGenerator::sign";
  base::logDebug("%s start.", kMethod);
  if (signatureLength == nullptr || (data == nullptr && length != 0)) {
    base::logDebug("(%s) CKR_ARGUMENTS_BAD.", kMethod);
    fail(CKR_ARGUMENTS_BAD);
  }
  base::logTrace("%s key index : [%lu]", kMethod, context.key);
  if (slot.token() == nullptr) fail(CKR_TOKEN_NOT_PRESENT);
  const int32_t bits = slot.token()->getKeyLength(context.key);
  // A key length of 0 has to stop here, since the choice of `k` would otherwise treat it as 2048
  // bits.
  if (bits == 0) fail(CKR_ARGUMENTS_BAD);
  // The token's keys are 1024 or 2048 bits long.
  const int32_t k = bits == 1024 ? 128 : 256;

  base::ByteArray block(static_cast<size_t>(k));
  // Encoding precedes the buffer checks, so even a length query fails with CKR_DATA_LEN_RANGE when
  // the data is too long for the key, and that ends the operation.
  if (const int32_t status = encodeDigestInfo(k, data, length, context.hashId, block.data())) {
    base::logDebug("(%s) block encoding failed: %d", kMethod, status);
    fail(encodingFailure(status));
  }
  if (signature == nullptr) {
    base::logTrace("%s sign - nullptr.", kMethod);
    *signatureLength = static_cast<CK_ULONG>(k);
    return;
  }
  // With a 2048-bit key and *signatureLength at 128, the caller gets 256 back and may repeat the
  // call.
  if (*signatureLength < static_cast<CK_ULONG>(k)) {
    base::logTrace("%s signLen < paddedData.length", kMethod);
    *signatureLength = static_cast<CK_ULONG>(k);
    fail(CKR_BUFFER_TOO_SMALL);
  }
  *signatureLength = static_cast<CK_ULONG>(k);
  slot.sign(context.key, block, signature);
  base::logDebug("%s end.", kMethod);
}

}  // namespace qeln::service
