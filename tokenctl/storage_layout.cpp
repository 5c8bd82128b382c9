/*
 * A new slot is claimed by reading CertListInfo from the token and reserving a free entry; the
 * commit later writes the certificate file, then its length object, then the list entry, and
 * finally drops the reservation and the pending state. That state sits in one process-wide
 * KeyStorage, whose tokenSerial keys the reservations, so resetKeyStorage has to set it before a
 * slot is claimed. Functions that open a Transaction call one another freely, because it nests on
 * one thread.
 */
#include "tokenctl/storage_layout.h"

#include <algorithm>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/library_state.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {

CertListInfo CertListInfo::parse(const uint8_t* data, size_t length, uint8_t keySlotCount) {
  CertListInfo info;
  if (data == nullptr || length == 0) return info;
  info.count = std::min<uint8_t>(data[0], kMaxKeySlots);
  // A short reply leaves the remaining kinds at 0: with length 4 only slots 0..2 are read.
  for (size_t i = 0; i < kMaxKeySlots && i + 1 < length; ++i) {
    info.kind[i] = i < keySlotCount ? data[i + 1] : 0;
  }
  return info;
}

std::array<uint8_t, kCertListInfoLength> CertListInfo::bytes() const {
  std::array<uint8_t, kCertListInfoLength> out{};
  out[0] = count;
  for (size_t i = 0; i < kMaxKeySlots; ++i) out[i + 1] = kind[i];
  return out;
}

void SlotState::clear() { *this = SlotState{}; }

void SlotState::clearCaches() {
  certificate.fill(0);
  certificateLength = 0;
  publicKey.fill(0);
  r.fill(0);
}

KeyStorage& keyStorage() {
  static KeyStorage storage;
  return storage;
}

// Reservations on every token are released, so none made under the previous serial outlives the
// pending state wiped here.
void resetKeyStorage(const CardSerial& serial) {
  Transaction transaction;
  releaseOwnSlots();
  KeyStorage& storage = keyStorage();
  storage = KeyStorage{};
  storage.tokenSerial = serial;
}

bool validKeySlot(int slot) { return slot >= 0 && slot < controlState().keySlotCount; }

// `out` is written only on success.
S_RESULT TOOL_ReadCertListInfo(CertListInfo& out) {
  S_RESULT result = TOOL_SCardTransmit(apduGetData(kObjCertListInfo, kCertListInfoLength));
  if (result != S_SUCCESS) return result;
  out = CertListInfo::parse(responseData(), static_cast<size_t>(responseLength()), controlState().keySlotCount);
  return S_SUCCESS;
}

S_RESULT TOOL_WriteCertListInfo(const CertListInfo& info) {
  auto bytes = info.bytes();
  return TOOL_SCardTransmit(apduPutData(kObjCertListInfo, bytes.data(), bytes.size()));
}

S_RESULT findFreeKeySlot(const CertListInfo& info, uint8_t keySlotCount, const ReservedSlots& reserved, int* index) {
  // A reservation of a slot the list shows committed is not counted twice.
  int reservedFree = 0;
  for (int i = 0; i < keySlotCount && i < int{kMaxKeySlots}; ++i) reservedFree += reserved.slot[i] && info.kind[i] == 0;
  // With 7 slots, slot 0 committed (count 1) and slots 0 and 1 reserved, reservedFree is 1 and
  // free is 7 - 1 - 1 = 5; the search below then gives slot 2.
  const int free = int{keySlotCount} - reservedFree - int{info.count};
  if (free < 1) return S_ERR_NO_FREE_SLOT;
  if (info.count == 0 && reserved.count == 0) {
    *index = 0;
    return S_SUCCESS;
  }
  for (int i = 0; i < keySlotCount && i < int{kMaxKeySlots}; ++i) {
    if (info.kind[i] == 0 && !reserved.slot[i]) {
      *index = i;
      return S_SUCCESS;
    }
  }
  // Reached when the count and the kind bytes disagree, such as count 5 with seven nonzero kinds.
  return S_ERR_NO_FREE_SLOT;
}

// The result is a snapshot; it stays current only while the caller holds its own transaction, as
// claim() does.
ReservedSlots reservedKeySlots() {
  Transaction transaction;
  return reservedSlots(keyStorage().tokenSerial);
}

// A slot outside 0..6 also gives S_ERR_FAILED; one this library already holds succeeds again.
S_RESULT reserveKeySlot(int slot) {
  Transaction transaction;
  return reserveSlot(keyStorage().tokenSerial, slot) ? S_SUCCESS : S_ERR_FAILED;
}

void releaseKeySlot(int slot) {
  Transaction transaction;
  releaseSlot(keyStorage().tokenSerial, slot);
}

S_RESULT NewSlotClaim::claim() {
  // Held across the read, the search and the reservation, so no other process can take the slot in
  // between.
  Transaction transaction;
  CertListInfo info;
  S_RESULT result = TOOL_ReadCertListInfo(info);
  if (result != S_SUCCESS) return result;
  int slot = -1;
  result = findFreeKeySlot(info, controlState().keySlotCount, reservedKeySlots(), &slot);
  if (result != S_SUCCESS) return result;
  result = reserveKeySlot(slot);
  if (result == S_SUCCESS) slot_ = slot;
  return result;
}

NewSlotClaim::~NewSlotClaim() {
  if (slot_ >= 0 && !kept_) releaseKeySlot(slot_);
}

S_RESULT TOOL_WriteFile(uint8_t fileNumber, const uint8_t* data, size_t length) {
  Transaction transaction;
  S_RESULT result = TOOL_SCardTransmit(apduSelectFile(fileNumber));
  if (result != S_SUCCESS) return result;
  for (size_t offset = 0; offset < length; offset += kFileChunk) {
    // 450 bytes go out as 200, 200 and 50; length 0 sends only the SELECT.
    const size_t chunk = std::min(kFileChunk, length - offset);
    result = TOOL_SCardTransmit(apduUpdateBinary(static_cast<uint16_t>(offset), data + offset, chunk));
    if (result != S_SUCCESS) return result;
  }
  return S_SUCCESS;
}

S_RESULT TOOL_UpdateCertificate(int slot) {
  Transaction transaction;
  const SlotState& state = keyStorage().slots.at(slot);
  S_RESULT result = TOOL_WriteFile(fileCertificate(slot), state.certificate.data(), state.certificateLength);
  if (result != S_SUCCESS) return result;
  // High byte first: a length of 1000 is stored as 03 E8.
  const uint8_t length[2] = {static_cast<uint8_t>(state.certificateLength >> 8),
                             static_cast<uint8_t>(state.certificateLength & 0xFF)};
  return TOOL_SCardTransmit(apduPutData(objCertLength(slot), length, 2));
}

S_RESULT TOOL_UpdateCertListInfo(int slot, uint8_t kind) {
  Transaction transaction;
  CertListInfo info;
  S_RESULT result = TOOL_ReadCertListInfo(info);
  if (result != S_SUCCESS) return result;
  // A slot committed again (a certificate replaced) is still one slot.
  if (info.kind.at(slot) == 0 && info.count < kMaxKeySlots) ++info.count;
  // The at() above has already thrown for a slot outside the array.
  info.kind[slot] = kind;
  result = TOOL_WriteCertListInfo(info);
  // Until the list entry is written the token shows the slot as free, and only the reservation
  // keeps other claims off it.
  if (result == S_SUCCESS) releaseKeySlot(slot);
  KeyStorage& storage = keyStorage();
  storage.slots[slot].clear();
  storage.certList = CertListCache{};
  return result;
}

// The three parts may arrive in any order; the call that finds the last one present commits. If
// writing the certificate fails, the flags stay set and a later call tries again.
S_RESULT TOOL_CommitIfComplete(int slot) {
  Transaction transaction;
  const SlotState& state = keyStorage().slots.at(slot);
  if (!(state.privateKeyPresent && state.publicKeyPresent && state.certificatePending)) return S_SUCCESS;
  const uint8_t kind = state.kind;
  S_RESULT result = TOOL_UpdateCertificate(slot);
  if (result != S_SUCCESS) return result;
  return TOOL_UpdateCertListInfo(slot, kind);
}

S_RESULT TOOL_DeleteKeyContext(int slot) {
  if (!validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
  Transaction transaction;
  // Does nothing when this library holds no reservation of the slot.
  releaseKeySlot(slot);
  KeyStorage& storage = keyStorage();
  storage.slots[slot].clear();
  storage.certList = CertListCache{};
  return S_SUCCESS;
}

}  // namespace tokenctl
