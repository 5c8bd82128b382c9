/*
 * Fetches the issuer key into the caller's array, which is zeroed first so that a failure never
 * leaves an older key there.
 */
#include "tokenctl/issuer_key.h"

#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/transport.h"

namespace tokenctl {

S_RESULT TOOL_ReadIssuerPublicKey(std::array<uint8_t, kIssuerKeyLength>& key) {
  key.fill(0);
  S_RESULT result = TOOL_SCardTransmit(apduGetData(kObjIssuerKey, static_cast<uint8_t>(kIssuerKeyLength)));
  if (result != S_SUCCESS) return result;
  // A longer reply is accepted and only its first 134 bytes are used.
  if (responseLength() < static_cast<int>(kIssuerKeyLength)) return S_ERR_STATUS_WORD;
  std::memcpy(key.data(), responseData(), kIssuerKeyLength);
  return S_SUCCESS;
}

}  // namespace tokenctl
