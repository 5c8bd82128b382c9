// C_Decrypt against the token, with the PKCS#11 rules for output lengths.
#pragma once
#include <cstdint>

#include "pkcs11_api.h"
#include "service/operation.h"
#include "token/slot.h"

namespace qeln::service {

class Decryptor {
 public:
  // Every call decrypts on the token, the length query (no output) too.
  static void decrypt(const DecryptContext& context, token::Slot& slot, const uint8_t* input, CK_ULONG inputLength,
                      uint8_t* output, CK_ULONG* outputLength);
};

}  // namespace qeln::service
