// The authentication exports: the raw GET CHALLENGE and EXTERNAL
// AUTHENTICATE for callers that run their own protocol, and token
// initialisation (device authentication, new PIN, every key slot deleted).
#include <algorithm>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/certificates.h"
#include "tokenctl/challenge.h"
#include "tokenctl/control_api.h"
#include "tokenctl/device_auth.h"
#include "tokenctl/library_state.h"
#include "tokenctl/pin_operations.h"
#include "tokenctl/token_export.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr int32_t kMaxShortLength = 255;

S_RESULT getChallenge(int32_t mode, int32_t length, uint8_t* out) {
  if (out == nullptr) return S_ERR_BAD_ARGUMENT;
  if (length <= 0 || length > kMaxShortLength) return S_ERR_BAD_LENGTH;
  std::memset(out, 0, static_cast<size_t>(length));
  if (mode == 1 && length != static_cast<int32_t>(kTokenChallengeLength)) return S_ERR_BAD_LENGTH;
  if (mode < 0 || mode > 0xFF) return S_ERR_BAD_ARGUMENT;
  return TOOL_GetChallenge(static_cast<uint8_t>(mode), static_cast<size_t>(length), out);
}

// *replyLength: the capacity of reply on entry, the reply's length after
// (the length needed when the capacity is too small, 0 on any other failure).
S_RESULT mutualAuthenticate(const uint8_t* data, int32_t length, uint8_t* reply, int32_t* replyLength) {
  if (reply == nullptr || replyLength == nullptr) return S_ERR_BAD_ARGUMENT;
  const int32_t capacity = *replyLength;
  *replyLength = 0;
  if (capacity > 0) reply[0] = 0;
  if (length < 0 || length > kMaxShortLength || (data == nullptr && length > 0)) return S_ERR_BAD_LENGTH;
  S_RESULT result = TOOL_SCardTransmit(apduExternalAuthenticate(data, static_cast<size_t>(length)));
  if (result != S_SUCCESS) return result;
  if (responseLength() > capacity) {
    *replyLength = responseLength();
    return S_ERR_BAD_LENGTH;
  }
  std::memcpy(reply, responseData(), static_cast<size_t>(responseLength()));
  *replyLength = responseLength();
  return S_SUCCESS;
}

S_RESULT initializeToken(const uint8_t* pin, int32_t length) {
  if (length < 6 || length > 16) return S_ERR_BAD_LENGTH;
  if (pin == nullptr) return S_ERR_BAD_ARGUMENT;
  S_RESULT result = TOOL_AuthenticateDevice();
  if (result != S_SUCCESS) return result;
  // No old PIN and no check value: only the RSA PIN block can set it, and
  // PIN mode 0 stops here with 0xFA0.
  result = PCSC_UpdatePIN(pin, static_cast<size_t>(length), nullptr);
  if (result != S_SUCCESS) return result;
  result = PCSC_VerifyPIN(pin, static_cast<size_t>(length), nullptr);
  if (result != S_SUCCESS) return result;
  for (int slot = 0; slot < controlState().keySlotCount; ++slot) {
    result = deleteCertificate(slot);
    if (result != S_SUCCESS) return result;
  }
  return S_SUCCESS;
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

TOKENCTL_EXPORT int32_t S_GetChallenge(int32_t token, int32_t mode, int32_t length, uint8_t* out) {
  return tokenExport("S_GetChallenge", token, [&] { return getChallenge(mode, length, out); });
}

TOKENCTL_EXPORT int32_t S_MutualAuthenticate(int32_t token, const uint8_t* data, int32_t length, uint8_t* reply,
                                             int32_t* replyLength) {
  return tokenExport("S_MutualAuthenticate", token,
                     [&] { return mutualAuthenticate(data, length, reply, replyLength); });
}

TOKENCTL_EXPORT int32_t S_InitializeToken(int32_t token, const uint8_t* pin, int32_t length) {
  return tokenExport("S_InitializeToken", token, [&] { return initializeToken(pin, length); });
}
