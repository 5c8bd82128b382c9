#include "tokenctl/certificates.h"

#include <algorithm>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/card_key_pair.h"
#include "tokenctl/library_state.h"
#include "tokenctl/secret_command.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

S_RESULT readBigEndianLength(uint8_t object, size_t& length) {
  S_RESULT result = TOOL_SCardTransmit(apduGetData(object, 2));
  if (result != S_SUCCESS) return result;
  if (responseLength() < 2) return S_ERR_STATUS_WORD;
  // Reply bytes 04 D2 give 4 * 256 + 210 = 1234.
  length = (size_t{responseData()[0]} << 8) | responseData()[1];
  return S_SUCCESS;
}

}  // namespace

S_RESULT TOOL_ReadFile(uint8_t fileNumber, size_t length, uint8_t* out) {
  Transaction transaction;
  // READ BINARY works on whichever file is selected, so no other SELECT may come between this one
  // and the last chunk.
  S_RESULT result = TOOL_SCardTransmit(apduSelectFile(fileNumber));
  if (result != S_SUCCESS) return result;
  size_t done = 0;
  while (done < length) {
    // A length of 452 is read as 200, 200 and then 53 for the remaining 52. A file of 52 bytes in
    // all is asked as 52, because done is still 0.
    const size_t remaining = length - done;
    // A later chunk of exactly 52 bytes is asked as 53 (and the extra byte
    // dropped), as the token's own readers have always done it.
    const size_t ask = remaining > kFileChunk ? kFileChunk : (done > 0 && remaining == 52) ? 53 : remaining;
    result = TOOL_SCardTransmit(apduReadBinary(static_cast<uint16_t>(done), static_cast<uint8_t>(ask)));
    if (result != S_SUCCESS) return result;
    // Without this check an empty reply would leave done unchanged and the loop would never end.
    if (responseLength() <= 0) return S_ERR_STATUS_WORD;
    // A short reply is accepted and the next chunk starts where it stopped; a longer one is cut so
    // that out is not overrun.
    const size_t got = std::min<size_t>(static_cast<size_t>(responseLength()), remaining);
    std::memcpy(out + done, responseData(), got);
    done += got;
  }
  return S_SUCCESS;
}

S_RESULT getCertificateList(int32_t* count, int32_t index[7], int32_t length[7]) {
  Transaction transaction;
  *count = 0;
  std::fill(index, index + kMaxKeySlots, 0);
  std::fill(length, length + kMaxKeySlots, 0);
  CertListCache& cache = keyStorage().certList;
  // A count of 0 stands both for a list not yet read and for a token without certificates, so an
  // empty token is asked again on each call.
  if (cache.count > 0) {
    *count = cache.count;
    std::copy(cache.index.begin(), cache.index.end(), index);
    std::copy(cache.length.begin(), cache.length.end(), length);
    return S_SUCCESS;
  }
  CertListInfo info;
  S_RESULT result = TOOL_ReadCertListInfo(info);
  if (result != S_SUCCESS) return result;
  *count = info.count;
  cache = CertListCache{};
  cache.count = info.count;
  if (info.count == 0) return S_SUCCESS;
  // entry counts the filled places while slot walks the token: with kind bytes set for slots 1 and
  // 3, index starts 1, 3 and length holds their lengths at the same positions.
  int entry = 0;
  for (int slot = 0; slot < controlState().keySlotCount; ++slot) {
    if (info.kind[slot] == 0) continue;
    index[entry] = cache.index[entry] = slot;
    size_t slotLength = 0;
    result = readBigEndianLength(objCertLength(slot), slotLength);
    if (result != S_SUCCESS) {
      // A half-read list must not be served from the cache later.
      cache = CertListCache{};
      length[entry] = 0;
      return result;
    }
    length[entry] = cache.length[entry] = static_cast<int32_t>(slotLength);
    ++entry;
  }
  return S_SUCCESS;
}

S_RESULT getCertificate(int slot, uint8_t* certificate) {
  Transaction transaction;
  SlotState& state = keyStorage().slots[slot];
  // pushCertificate fills this copy too, so a pushed certificate can be returned before it has
  // been committed.
  if (state.certificateLength > 0) {
    std::memcpy(certificate, state.certificate.data(), state.certificateLength);
    return S_SUCCESS;
  }
  size_t length = 0;
  S_RESULT result = readBigEndianLength(objCertLength(slot), length);
  if (result != S_SUCCESS) return result;
  // Neither an empty slot nor more than the cache (and the caller's buffer)
  // holds can be a certificate to return.
  if (length == 0 || length > kMaxCertificateLength) return S_ERR_BAD_LENGTH;
  // The file is read into a local buffer so that a failure halfway leaves the caller's buffer and
  // the cached copy untouched. certificateLength is set last because it marks the copy as filled.
  std::array<uint8_t, kMaxCertificateLength> buffer{};
  result = TOOL_ReadFile(fileCertificate(slot), length, buffer.data());
  if (result != S_SUCCESS) return result;
  std::memcpy(certificate, buffer.data(), length);
  std::memcpy(state.certificate.data(), buffer.data(), length);
  state.certificateLength = length;
  return S_SUCCESS;
}

S_RESULT getCertificateR(int slot, uint8_t* r) {
  Transaction transaction;
  SlotState& state = keyStorage().slots[slot];
  // A non-zero first byte marks the copy as filled; an R value that begins with 00 is simply read
  // from the token each time.
  if (state.r[0] != 0) {
    std::memcpy(r, state.r.data(), kCertificateRLength);
    return S_SUCCESS;
  }
  S_RESULT result = TOOL_SCardTransmit(apduGetData(objCertificateR(slot), kCertificateRLength));
  if (result != S_SUCCESS) return result;
  if (responseLength() < static_cast<int>(kCertificateRLength)) return S_ERR_STATUS_WORD;
  std::memcpy(r, responseData(), kCertificateRLength);
  std::memcpy(state.r.data(), responseData(), kCertificateRLength);
  wipeReplyBuffers();  // the R value stays in the slot state alone
  return S_SUCCESS;
}

S_RESULT putCertificateR(int slot, const uint8_t* r) {
  Transaction transaction;
  S_RESULT result = TOOL_SCardTransmit(apduPutData(objCertificateR(slot), r, kCertificateRLength));
  // The cache must follow the token, or a later read returns the old value.
  SlotState& state = keyStorage().slots[slot];
  if (result == S_SUCCESS) {
    std::memcpy(state.r.data(), r, kCertificateRLength);
  } else {
    // After a failed write the token's value is uncertain. A zero first byte makes getCertificateR
    // ask the token again.
    state.r.fill(0);
  }
  return result;
}

S_RESULT pushCertificate(int slot, const uint8_t* certificate, int32_t length, const uint8_t* r, int32_t* slotOut) {
  Transaction transaction;
  const uint8_t kind = TOOL_GetCertKind(certificate, static_cast<size_t>(length));
  if (slot < -1 || slot > int{controlState().keySlotCount} - 1) return S_ERR_BAD_KEY_SLOT;
  RecordKey key;
  const bool rsaKey = certificateRecordKey(certificate, static_cast<size_t>(length), key);
  NewSlotClaim claim;
  bool heldOnCard = false;
  if (slot == -1 && rsaKey) {
    // The key pair may be on the card already, made by another process.
    S_RESULT result = TOOL_FindSlotHoldingKeyPair(key, &slot);
    if (result != S_SUCCESS) return result;
    heldOnCard = slot != -1;
  }
  if (slot == -1) {
    S_RESULT result = claim.claim();
    if (result != S_SUCCESS) return result;
    slot = claim.slot();
  }
  *slotOut = slot;
  SlotState& state = keyStorage().slots[slot];
  std::memcpy(state.certificate.data(), certificate, static_cast<size_t>(length));
  state.certificateLength = static_cast<size_t>(length);
  if (r != nullptr) {
    S_RESULT result = putCertificateR(slot, r);
    if (result != S_SUCCESS) return result;
  }
  claim.keep();
  state.certificatePending = true;
  state.kind = kind;
  // Keys this process did not store here count as present when the card
  // holds the certificate's key pair in the slot: a pair another process
  // generated, or the committed pair whose certificate is replaced.
  if (!(state.privateKeyPresent && state.publicKeyPresent) && rsaKey) {
    if (!heldOnCard) {
      S_RESULT result = TOOL_SlotHoldsKeyPair(slot, key, &heldOnCard);
      if (result != S_SUCCESS) return result;
    }
    if (heldOnCard) state.privateKeyPresent = state.publicKeyPresent = true;
  }
  return TOOL_CommitIfComplete(slot);
}

S_RESULT deleteCertificate(int slot) {
  Transaction transaction;
  CertListInfo info;
  S_RESULT result = TOOL_ReadCertListInfo(info);
  if (result != S_SUCCESS) return result;
  // The list entry goes first: if a later step fails, the slot is already unlisted, and a repeated
  // call skips the decrement and carries on with the rest.
  if (info.count != 0 && info.kind[slot] != 0) {
    --info.count;
    info.kind[slot] = 0;
    result = TOOL_WriteCertListInfo(info);
    if (result != S_SUCCESS) return result;
  }
  KeyStorage& storage = keyStorage();
  // The copies are dropped before the remaining commands, so a failure in those cannot leave the
  // deleted certificate being served from memory.
  storage.slots[slot].clearCaches();
  storage.certList = CertListCache{};

  static constexpr uint8_t kZeroLength[2] = {0, 0};
  result = TOOL_SCardTransmit(apduPutData(objCertLength(slot), kZeroLength, 2));
  if (result != S_SUCCESS) return result;
  static constexpr uint8_t kZeroR[kCertificateRLength] = {};
  result = TOOL_SCardTransmit(apduPutData(objCertificateR(slot), kZeroR, kCertificateRLength));
  if (result != S_SUCCESS) return result;
  // The first slot file is not in this list; it is overwritten with zeros below.
  for (uint8_t file : {fileSecond(slot), fileCertificate(slot), filePublicKey(slot)}) {
    result = TOOL_SCardTransmit(apduCertClear(file));
    if (result != S_SUCCESS) return result;
  }
  // Zeroing the first slot file is best effort: the slot is gone already.
  static constexpr uint8_t kZeros[kFileChunk] = {};
  if (TOOL_SCardTransmit(apduSelectFile(fileFirst(slot))) != S_SUCCESS) return S_SUCCESS;
  if (TOOL_SCardTransmit(apduUpdateBinary(0, kZeros, kFileChunk)) != S_SUCCESS) return S_SUCCESS;
  // The wipe exceeds one chunk, so the rest goes to offset 200.
  TOOL_SCardTransmit(apduUpdateBinary(kFileChunk, kZeros, kFirstSlotFileWipe - kFileChunk));
  return S_SUCCESS;
}

}  // namespace tokenctl
