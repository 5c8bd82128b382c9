#include "tokenctl/key_operations.h"

#include <algorithm>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/certificates.h"
#include "tokenctl/device_auth.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr uint8_t kDeviceAuthenticationRequired = 0x80;

bool validBlobHeader(const uint8_t* blob) { return blob[0] == 0x01 && (blob[1] == 0x20 || blob[1] == 0x40); }

}  // namespace

S_RESULT generateKeyPair(int32_t keyType, uint8_t* publicKeyBlob, int32_t* slotOut) {
  Transaction transaction;
  if (TOOL_SCardTransmit(apduGetData(kObjStatusByte, 1)) != S_SUCCESS || responseLength() < 1) {
    return S_ERR_TRANSPORT;
  }
  if ((responseData()[0] & kDeviceAuthenticationRequired) != 0) {
    S_RESULT result = TOOL_AuthenticateDevice();
    if (result != S_SUCCESS) return result;
  }
  NewSlotClaim claim;
  S_RESULT result = claim.claim();
  if (result != S_SUCCESS) return result;
  const int slot = claim.slot();

  const size_t blobLength = publicKeyBlobLength(keyType);
  // The applet may produce a modulus with a clear top bit (shorter than the
  // key length); generate again in the same slot, a bounded number of times.
  for (int attempt = 0; attempt < kMaxKeyGenerations; ++attempt) {
    result = TOOL_SCardTransmit(apduGenerateKeyPair(slot, static_cast<uint8_t>(keyType)));
    if (result != S_SUCCESS) return result;
    result = TOOL_ReadFile(filePublicKey(slot), blobLength, publicKeyBlob);
    if (result != S_SUCCESS) return result;
    if ((publicKeyBlob[2] & 0x80) == 0) continue;

    *slotOut = slot;
    claim.keep();
    SlotState& state = keyStorage().slots[static_cast<size_t>(slot)];
    state.privateKeyPresent = true;
    state.publicKeyPresent = true;
    state.publicKey.fill(0);  // a key read before belonged to the old pair
    return S_SUCCESS;
  }
  return S_ERR_FAILED;
}

S_RESULT getKeyLength(int slot, int32_t* bits) {
  Transaction transaction;
  *bits = 0;
  uint8_t header[2] = {};
  S_RESULT result = TOOL_ReadFile(filePublicKey(slot), sizeof header, header);
  // A header the token will not hand out shows no key: 0 bits. Without an
  // answer from the token nothing is known, and that is not reported as 0.
  if (result == S_ERR_TRANSPORT || result == S_ERR_NO_TOKEN) return result;
  if (result != S_SUCCESS) return S_SUCCESS;
  if (header[1] == 0x20) *bits = 1024;
  if (header[1] == 0x40) *bits = 2048;
  return S_SUCCESS;
}

S_RESULT getPublicKey(int slot, uint8_t* blob) {
  Transaction transaction;
  SlotState& state = keyStorage().slots[static_cast<size_t>(slot)];
  if (state.publicKey[0] == 0x01) {
    std::memcpy(blob, state.publicKey.data(), kPublicKeyArea);
  } else {
    S_RESULT result = TOOL_ReadFile(filePublicKey(slot), kPublicKeyArea, blob);
    if (result != S_SUCCESS) return result;
    std::memcpy(state.publicKey.data(), blob, kPublicKeyArea);
  }
  return validBlobHeader(blob) ? S_SUCCESS : S_ERR_BAD_KEY_SLOT;
}

S_RESULT TOOL_PrivateKeyOperation(int slot, const uint8_t* block, size_t length) {
  Transaction transaction;
  S_RESULT result = TOOL_SCardTransmit(apduSetKeyForOperation(slot));
  if (result != S_SUCCESS) return result;
  return TOOL_SCardTransmit(apduKeyOperation(block, length));
}

}  // namespace tokenctl
