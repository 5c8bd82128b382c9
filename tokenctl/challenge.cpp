/*
 * Fetches random bytes from the token with one command and copies them out only when the reply
 * holds at least as many as were asked for.
 */
#include "tokenctl/challenge.h"

#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/transport.h"

namespace tokenctl {

S_RESULT TOOL_GetChallenge(uint8_t p1, size_t length, uint8_t* out) {
  // The upper bound keeps the one-byte cast exact; 256 would become 00.
  if (length == 0 || length > 255 || out == nullptr) return S_ERR_BAD_LENGTH;
  S_RESULT result = TOOL_SCardTransmit(apduGetChallenge(p1, static_cast<uint8_t>(length)));
  if (result != S_SUCCESS) return result;
  if (responseLength() < static_cast<int>(length)) return S_ERR_STATUS_WORD;
  std::memcpy(out, responseData(), length);
  return S_SUCCESS;
}

}  // namespace tokenctl
