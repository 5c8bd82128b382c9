// C_Sign's data as the one RSA block the token signs: the token performs the
// raw private-key operation only, so the hashing and the PKCS#1 v1.5 block
// are made here.
#pragma once
#include <cstdint>

#include "pkcs11_api.h"
#include "service/operation.h"
#include "token/slot.h"

namespace qeln::service {

class SignGenerator {
 public:
  // The two-call protocol: no signature buffer stores the block length and
  // signs nothing; a short one stores it and throws CKR_BUFFER_TOO_SMALL.
  static void sign(token::Slot& slot, const SignContext& context, const uint8_t* data, CK_ULONG length,
                   uint8_t* signature, CK_ULONG* signatureLength);
  // The k-byte block (block type 1) for `data` under `hashId`; data that is
  // already k bytes long with kHashNone is the block itself. 0 on success.
  static int32_t encodeDigestInfo(int32_t blockLength, const uint8_t* data, CK_ULONG length, int32_t hashId,
                                  uint8_t* block);
};

}  // namespace qeln::service
