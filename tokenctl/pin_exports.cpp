// The PIN exports: S_Login, S_Logout, S_UpdatePIN, S_GetKeyPinStatus.
#include <cstring>

#include "platform/secure.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/control_api.h"
#include "tokenctl/library_state.h"
#include "tokenctl/pin_operations.h"
#include "tokenctl/token_export.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

// These limits hold for a new PIN only; login and the old PIN of a change accept 1 to 255 bytes.
constexpr int32_t kMinPin = 6;
constexpr int32_t kMaxPin = 16;

S_RESULT login(const uint8_t* pin, int32_t length) {
  // Tested before the null check, so a null PIN is fine here. The query's own result is dropped,
  // because it can be success and would then look like an accepted PIN.
  if (length == 0) {
    // The status query only: never a login.
    PCSC_VerifyPIN(nullptr, 0, nullptr);
    return S_ERR_FAILED;
  }
  if (length < 0 || length > 255) return S_ERR_BAD_LENGTH;
  if (pin == nullptr) return S_ERR_BAD_ARGUMENT;
  return PCSC_VerifyPIN(pin, static_cast<size_t>(length), nullptr);
}

S_RESULT updatePin(const uint8_t* oldPin, int32_t oldLength, const uint8_t* newPin, int32_t newLength) {
  // The new PIN's length is checked before the old PIN is sent, so a change that cannot work does
  // not use up a PIN try.
  if (newLength < kMinPin || newLength > kMaxPin) return S_ERR_BAD_LENGTH;
  // An empty old PIN would run the status query, which passes on a token
  // that is not verified: it must not stand in for the old PIN.
  if (oldLength <= 0 || oldLength > 255) return S_ERR_BAD_LENGTH;
  if (oldPin == nullptr || newPin == nullptr) return S_ERR_BAD_ARGUMENT;
  uint8_t checkValue[kPinCheckValueLength] = {};
  // Must come before the update: in AES mode this verification yields the check value under which
  // the change block is built.
  S_RESULT result = PCSC_VerifyPIN(oldPin, static_cast<size_t>(oldLength), checkValue);
  if (result == S_SUCCESS) {
    // In the other modes checkValue is still all zeros, so null is passed to say that there is
    // none.
    const bool aes = controlState().pinMode == kPinModeAes;
    result = PCSC_UpdatePIN(newPin, static_cast<size_t>(newLength), aes ? checkValue : nullptr);
  }
  // Reached after a failed verification as well as after the update.
  plat::secureZero(checkValue, sizeof checkValue);
  return result;
}

S_RESULT keyPinStatus(int32_t* authentication, int32_t* bit4, int32_t* bit0) {
  if (authentication == nullptr || bit4 == nullptr || bit0 == nullptr) return S_ERR_BAD_ARGUMENT;
  *authentication = *bit4 = *bit0 = 0;
  if (TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)) != S_SUCCESS || responseLength() < 1) {
    return S_ERR_TRANSPORT;
  }
  // A status of 0x90 gives authentication 1, bit4 1, bit0 0. Bit 7 is the one generateKeyPair
  // tests before it authenticates the device. The outputs were zeroed above, so a failed read
  // leaves zeros in them.
  const uint8_t status = responseData()[0];
  *authentication = (status >> 7) & 1;
  *bit4 = (status >> 4) & 1;
  *bit0 = status & 1;
  return S_SUCCESS;
}

S_RESULT logout() {
  ControlState& s = controlState();
  s.rawReply.fill(0);
  s.rawReplyLength = 0;
  return S_SUCCESS;
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

TOKENCTL_EXPORT int32_t S_Login(int32_t token, const uint8_t* pin, int32_t length) {
  return tokenExport("S_Login", token, [&] { return login(pin, length); });
}

TOKENCTL_EXPORT int32_t S_Logout(int32_t token) { return tokenExport("S_Logout", token, [] { return logout(); }); }

TOKENCTL_EXPORT int32_t S_UpdatePIN(int32_t token, const uint8_t* oldPin, int32_t oldLength, const uint8_t* newPin,
                                    int32_t newLength) {
  return tokenExport("S_UpdatePIN", token, [&] { return updatePin(oldPin, oldLength, newPin, newLength); });
}

TOKENCTL_EXPORT int32_t S_GetKeyPinStatus(int32_t token, int32_t* authentication, int32_t* bit4, int32_t* bit0) {
  return tokenExport("S_GetKeyPinStatus", token, [&] { return keyPinStatus(authentication, bit4, bit0); });
}
