// S_LibraryReady, the token list and the sessions.
#include <algorithm>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/certificates.h"
#include "tokenctl/connection.h"
#include "tokenctl/control_api.h"
#include "tokenctl/export_guard.h"
#include "tokenctl/fci.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/token_export.h"
#include "tokenctl/token_records.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr int32_t kSkipFingerprintStep = INT32_MIN;  // bit 31
constexpr int32_t kFreeSpacePerSlot = 3450;
constexpr int kPinTriesWhenVerified = 5;

// Null when no controller exists, for instance before the first S_GetTokenList.
void* loginControllerOrNull() {
  ControlState& s = controlState();
  return s.controller ? s.controller->loginController() : nullptr;
}

S_RESULT getTokenList(char* names, int32_t* length) {
  if (length == nullptr) return S_ERR_BAD_ARGUMENT;
  Transaction transaction;
  forgetDroppedDevice();  // the list opens each device itself
  ControlState& s = controlState();
  if (!s.controller) s.controller = makeTokenDevice();
  // S_Finalize takes one off again, so a size query followed by a listing needs two S_Finalize
  // calls before the controller is deleted.
  ++s.controllerRefs;  // every call, size queries included
  if (!s.controller) return S_ERR_NO_TOKEN;
  const int devices = s.controller->deviceCount();
  // The size query answers with a fixed size and selects no device.
  if (*length == 0) {
    *length = kTokenListSize;
    return S_SUCCESS;
  }
  if (names == nullptr) return S_ERR_BAD_ARGUMENT;

  const size_t capacity = *length > 0 ? static_cast<size_t>(*length) : 0;
  size_t written = 0;
  *length = 0;
  S_RESULT result = S_ERR_NO_TOKEN;
  auto& records = tokenRecords();
  int listed = 0;
  // `device` counts devices, `listed` counts tokens. If device 1 of 0, 1 and 2 has no token
  // applet, token 0 is device 0 and token 1 is device 2; the record's deviceIndex keeps that
  // mapping.
  for (int device = 0; device < devices && listed < kMaxTokens; ++device) {
    if (selectTokenDevice(device) != device) continue;
    if (TOOL_SCardTransmit(apduSelectTokenApplet()) != S_SUCCESS) {
      markTokenDeviceNotOpened();
      continue;
    }
    result = TOOL_SCardTransmit(apduGetData(kObjTokenInfo, kTokenInfoLength));
    if (result == S_ERR_TRANSPORT) return result;
    if (result != S_SUCCESS) continue;

    // Capped at the size of the fixed tokenInfo array, since a reply can be longer.
    s.tokenInfoLength = std::min(responseLength(), kTokenInfoLength);
    std::memcpy(s.tokenInfo.data(), responseData(), static_cast<size_t>(s.tokenInfoLength));
    const std::string name = tokenDisplayName(s.tokenInfo.data(), static_cast<size_t>(s.tokenInfoLength), listed);
    // The caller's buffer ends the list: nothing is written past it.
    if (written + name.size() + 1 > capacity) return S_ERR_BAD_LENGTH;
    TokenRecord& record = records[static_cast<size_t>(listed)];
    record.displayName = name;
    record.model = kTokenModel;
    record.deviceIndex = device;
    record.serial = cardSerialOf(s.tokenInfo.data(), static_cast<size_t>(s.tokenInfoLength));
    std::memcpy(names + written, name.c_str(), name.size() + 1);
    written += name.size() + 1;
    *length = static_cast<int32_t>(written);
    result = S_SUCCESS;
    ++listed;
  }
  return result;
}

S_RESULT openSession(int32_t argument) {
  // Strips the flag before the range check: an argument with bit 31 set and 3 in the low bits
  // means token 3 without the fingerprint step.
  const int token = argument & ~kSkipFingerprintStep;
  const bool fingerprintStep = (argument & kSkipFingerprintStep) == 0;
  if (!validTokenNumber(token)) return S_ERR_BAD_TOKEN;
  // Held for the whole call, the prompt included: every other token
  // transaction of any process waits until the user has finished.
  Transaction transaction;
  TokenRecord& record = tokenRecords()[static_cast<size_t>(token)];
  // A connected token is not connected again; at most the fingerprint login is repeated.
  if (record.connected) return fingerprintStep ? runBioAuthLogin(loginControllerOrNull()) : S_SUCCESS;
  // Token numbers get their meaning from S_GetTokenList, so a record it has not filled cannot be
  // opened.
  if (!record.listed()) return S_ERR_BAD_TOKEN;
  forgetDroppedDevice();  // the session opens its device itself
  return connectRecord(record, fingerprintStep);
}

// *infoLength: the room of info on entry, the length copied after (the
// length needed when the room is too small).
S_RESULT getTokenInfo(uint8_t* info, int32_t* infoLength, int32_t* freeSpace, int32_t* pinTries) {
  if (info == nullptr || infoLength == nullptr || freeSpace == nullptr || pinTries == nullptr) {
    return S_ERR_BAD_ARGUMENT;
  }
  ControlState& s = controlState();
  *freeSpace = 0;
  *pinTries = 0;
  if (*infoLength < s.tokenInfoLength) {
    *infoLength = s.tokenInfoLength;
    return S_ERR_BAD_LENGTH;
  }
  std::memcpy(info, s.tokenInfo.data(), static_cast<size_t>(s.tokenInfoLength));
  *infoLength = s.tokenInfoLength;

  int32_t count = 0, index[kMaxKeySlots], length[kMaxKeySlots];
  S_RESULT result = getCertificateList(&count, index, length);
  // On failure the info is already copied, while *freeSpace and *pinTries are still 0.
  if (result != S_SUCCESS) return result;
  *freeSpace = std::max(0, int{s.keySlotCount} - count) * kFreeSpacePerSlot;

  // With 10 key slots and 3 certificates the free space above is 7 * 3450 = 24150; more
  // certificates than slots give 0, not a negative number.
  result = TOOL_SCardTransmit(apduPinStatusQuery());
  // Has to precede the sw1 tests, because a failed exchange may leave the status bytes of an
  // earlier reply.
  if (result == S_ERR_TRANSPORT) return result;
  // The low nibble of SW2 is the number of tries left: 63 C4 gives 4.
  if (s.sw1 == 0x63) {
    *pinTries = s.sw2 & 0x0F;
    return S_SUCCESS;
  }
  // A verified token answers 90 00, which carries no counter, so a fixed number is reported.
  if (s.sw1 == 0x90) {
    *pinTries = kPinTriesWhenVerified;
    return S_SUCCESS;
  }
  return result;
}

S_RESULT finalizeToken(int32_t token) {
  // Done while the controller still exists, because the login was handed a pointer obtained from
  // it. The token number is used below as an index without a check, so it must be valid on entry.
  runBioAuthLogout();
  TokenRecord& record = tokenRecords()[static_cast<size_t>(token)];
  record.connectionIndex = 0;
  record.connected = false;
  record.dropped = false;
  forgetDroppedDevice();  // the next list or session opens the device again
  markTokenDeviceNotOpened();
  ControlState& s = controlState();
  if (s.controller) {
    // The controller serves all tokens, so it goes only with the last reference; the count is then
    // set to 0 so that it cannot stay negative.
    if (--s.controllerRefs <= 0) {
      s.controller.reset();
      s.controllerRefs = 0;
    }
  }
  return S_SUCCESS;
}

}  // namespace
}  // namespace tokenctl

using namespace tokenctl;

TOKENCTL_EXPORT int32_t S_LibraryReady(char* message, int32_t capacity) {
  try {
    const std::string problem = fingerprintLoginProblem();
    if (message != nullptr && capacity > 0) {
      // One byte is kept for the terminator: a capacity of 8 takes at most 7 characters of a
      // longer text.
      const size_t n = std::min(problem.size(), static_cast<size_t>(capacity - 1));
      std::memcpy(message, problem.data(), n);
      message[n] = '\0';
    }
    // The answer does not depend on the message, so a caller may pass null and use the result
    // alone.
    return fingerprintLoginReady() ? S_SUCCESS : S_ERR_FAILED;
  } catch (...) {
    return S_ERR_FAILED;
  }
}

TOKENCTL_EXPORT int32_t S_GetTokenList(char* names, int32_t* length) {
  return guardedExport("S_GetTokenList", [&] { return getTokenList(names, length); });
}

// The argument may carry the flag in bit 31 and so is not yet a token number; openSession does the
// range check after masking.
TOKENCTL_EXPORT int32_t S_OpenSession(int32_t token) {
  return guardedExport("S_OpenSession", [&] { return openSession(token); });
}

// A token stays connected from its first S_OpenSession until S_Finalize.
TOKENCTL_EXPORT int32_t S_CloseSession(int32_t token) {
  return numberedExport("S_CloseSession", token, [] { return S_SUCCESS; });
}

TOKENCTL_EXPORT int32_t S_GetTokenInfo(int32_t token, uint8_t* info, int32_t* infoLength, int32_t* freeSpace,
                                       int32_t* pinTries) {
  return tokenExport("S_GetTokenInfo", token, [&] { return getTokenInfo(info, infoLength, freeSpace, pinTries); });
}

TOKENCTL_EXPORT int32_t S_Finalize(int32_t token) {
  return numberedExport("S_Finalize", token, [&] { return finalizeToken(token); });
}
