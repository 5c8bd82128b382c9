/*
 * Stores the halves of an RSA key pair in a key slot, each through its own entry point: the public
 * half as a single file write, the private half as a fixed-size blob sent in three encrypted
 * chunks. Both check slot and size first, then open a Transaction, settle the slot and talk to the
 * token. The claim on a new slot is kept only after the last transfer has succeeded, and the
 * slot's flag in keyStorage() is set after that. The wrapped session key must reach the token
 * before the first chunk, because the chunks are encrypted under it.
 */
#include "tokenctl/key_import.h"

#include <array>
#include <cstring>

#include "tokenctl/apdu_templates.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/block_ciphers.h"
#include "tokenctl/crypto/random_bytes.h"
#include "tokenctl/crypto/rsa_wrap.h"
#include "tokenctl/issuer_key.h"
#include "tokenctl/library_state.h"
#include "tokenctl/storage_layout.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr size_t kSessionKeyLength = 16;
// The chunks tile the blob without gap or overlap: 0 + 224 = 224, 224 + 224 = 448, 448 + 194 =
// 642, the blob length. Change these tables together, since sendChunks reads the blob through them
// without a bounds check.
constexpr size_t kChunkOffsets[3] = {0, 224, 448};
constexpr size_t kChunkLengths[3] = {224, 224, 194};
// 16 bytes above the longest chunk, one AES or SEED block, so output that grows by up to a block
// still fits.
constexpr size_t kMaxEncryptedChunk = 240;

// The chunk cipher of a cipher id: SEED, AES, and two-key triple DES for
// every other id.
uint8_t chunkCipherId(uint8_t cipherId) {
  return cipherId == crypto::kCipherIdSeed || cipherId == crypto::kCipherIdAes ? cipherId
                                                                                 : crypto::kCipherIdTripleDes;
}

using ChunkEncrypt = int (*)(int, const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*, size_t, size_t*);
ChunkEncrypt chunkEncryptFor(uint8_t chunkCipher) {
  switch (chunkCipher) {
    case crypto::kCipherIdSeed: return &crypto::CRYPTO_SeedEncrypt;
    case crypto::kCipherIdAes: return &crypto::CRYPTO_AesEncrypt;
    default: return &crypto::CRYPTO_Des3Encrypt;
  }
}

// Runs before a Transaction is opened, so a bad argument costs no exchange. With only 1024 and
// 2048 let through, bits / 32 is 32 or 64 and fits the header byte.
S_RESULT checkSlotAndBits(int32_t slot, int32_t bits) {
  if (slot != -1 && !validKeySlot(slot)) return S_ERR_BAD_KEY_SLOT;
  if (bits != 1024 && bits != 2048) return S_ERR_BAD_LENGTH;
  return S_SUCCESS;
}

// Slot -1 claims a new slot, kept once the part is on the token.
S_RESULT resolveSlot(int32_t slot, NewSlotClaim& claim, int32_t* slotOut) {
  // The claim belongs to the caller and has to outlive this function, because the caller decides
  // later whether to keep it. *slotOut is set before the key is sent, so it may hold a slot number
  // even when the store fails.
  if (slot == -1) {
    S_RESULT result = claim.claim();
    if (result != S_SUCCESS) return result;
    slot = claim.slot();
  }
  *slotOut = slot;
  return S_SUCCESS;
}

// A fresh session key, wrapped under the issuer key and handed to the
// applet, which unwraps it with its issuer private key.
S_RESULT sendSessionKey(plat::SecureBytes& sessionKey) {
  if (crypto::CRYPTO_RandomBytes(sessionKey.data(), sessionKey.size()) != crypto::kCryptoOk) return S_ERR_CRYPTO;
  std::array<uint8_t, kIssuerKeyLength> issuer{};
  S_RESULT result = TOOL_ReadIssuerPublicKey(issuer);
  if (result != S_SUCCESS) return result;
  std::array<uint8_t, 256> wrapped{};
  size_t wrappedLength = 0;
  if (crypto::CRYPTO_RsaWrapKey(issuer.data(), issuer.size(), sessionKey.data(), sessionKey.size(), wrapped.data(),
                                wrapped.size(), &wrappedLength) != crypto::kCryptoOk) {
    return S_ERR_CRYPTO;
  }
  // The key operation works with the key set just before it, so these two commands go out in this
  // order with nothing in between.
  result = TOOL_SCardTransmit(apduSetKeyForSessionKey());
  if (result != S_SUCCESS) return result;
  return TOOL_SCardTransmit(apduKeyOperation(wrapped.data(), wrappedLength));
}

S_RESULT sendChunks(int slot, const plat::SecureBytes& sessionKey, const plat::SecureBytes& blob) {
  // The same id goes into the SET_KEY command and picks the host's encryption function, so both
  // sides use one cipher.
  const uint8_t cipher = chunkCipherId(controlState().cipherId);
  const ChunkEncrypt encrypt = chunkEncryptFor(cipher);
  for (size_t i = 0; i < 3; ++i) {
    S_RESULT result = TOOL_SCardTransmit(apduSetKeyForChunk(cipher, slot));
    if (result != S_SUCCESS) return result;
    std::array<uint8_t, kMaxEncryptedChunk> encrypted{};
    size_t encryptedLength = 0;
    if (encrypt(1, sessionKey.data(), sessionKey.size(), blob.data() + kChunkOffsets[i], kChunkLengths[i],
                encrypted.data(), encrypted.size(), &encryptedLength) != crypto::kCryptoOk) {
      return S_ERR_FAILED;
    }
    // The offset is the chunk's place in the plain blob (0, 224, 448), not a running total of
    // encrypted bytes, which padding could make longer.
    result = TOOL_SCardTransmit(
        apduPutPrivateKey(static_cast<uint16_t>(kChunkOffsets[i]), encrypted.data(), encryptedLength));
    if (result != S_SUCCESS) return result;
  }
  return S_SUCCESS;
}

}  // namespace

S_RESULT buildPrivateKeyBlob(uint8_t type, int32_t bits, size_t fieldLength, const KeyPart* parts, size_t count,
                             plat::SecureBytes& blob) {
  blob.assign(kPrivateKeyBlobLength, 0);
  // Covers all the copies below: five 128-byte fields give 2 + 640 = 642 and just fit, two
  // 256-byte fields give 514 and leave a zero tail.
  if (2 + count * fieldLength > kPrivateKeyBlobLength) return S_ERR_BAD_LENGTH;
  blob[0] = type;
  blob[1] = static_cast<uint8_t>(bits / 32);
  for (size_t i = 0; i < count; ++i) {
    if (parts[i].data == nullptr) return S_ERR_BAD_ARGUMENT;
    if (parts[i].length > fieldLength) return S_ERR_BAD_LENGTH;
    // With fieldLength 128, the second part (i = 1) ends at 258; a 3-byte value lands at 255 to
    // 257 and bytes 130 to 254 stay zero.
    const size_t fieldEnd = 2 + (i + 1) * fieldLength;
    std::memcpy(blob.data() + fieldEnd - parts[i].length, parts[i].data, parts[i].length);
  }
  return S_SUCCESS;
}

S_RESULT storePublicKey(int32_t slot, int32_t bits, const uint8_t* modulus, const uint8_t* exponent,
                        int32_t* slotOut) {
  S_RESULT result = checkSlotAndBits(slot, bits);
  if (result != S_SUCCESS) return result;
  if (modulus == nullptr || exponent == nullptr || slotOut == nullptr) return S_ERR_BAD_ARGUMENT;
  Transaction transaction;
  NewSlotClaim claim;
  result = resolveSlot(slot, claim, slotOut);
  if (result != S_SUCCESS) return result;
  const int index = *slotOut;

  std::array<uint8_t, kPublicKeyArea> area{};
  // For 1024 bits the modulus fills bytes 2 to 129 and the exponent 130 to 133. No lengths are
  // passed in, so the caller must supply bits / 8 modulus bytes and exactly 4 exponent bytes.
  const size_t modulusLength = static_cast<size_t>(bits / 8);
  area[0] = 0x01;
  area[1] = static_cast<uint8_t>(bits / 32);
  std::memcpy(area.data() + 2, modulus, modulusLength);
  std::memcpy(area.data() + 2 + modulusLength, exponent, 4);
  result = TOOL_WriteFile(filePublicKey(index), area.data(), area.size());
  if (result != S_SUCCESS) return result;
  claim.keep();

  SlotState& state = keyStorage().slots[static_cast<size_t>(index)];
  state.publicKeyPresent = true;
  // getPublicKey takes a first byte of 0x01 as a filled cache, so zeroing it sends the next read
  // to the token.
  state.publicKey.fill(0);  // the read cache held the key this one replaced
  return TOOL_CommitIfComplete(index);
}

S_RESULT storePrivateKey(int32_t slot, int32_t bits, uint8_t type, size_t fieldLength, const KeyPart* parts,
                         size_t count, int32_t* slotOut) {
  S_RESULT result = checkSlotAndBits(slot, bits);
  if (result != S_SUCCESS) return result;
  if (slotOut == nullptr) return S_ERR_BAD_ARGUMENT;
  // Built before the slot is claimed, so a missing or overlong part is reported without touching
  // the token.
  plat::SecureBytes blob;
  result = buildPrivateKeyBlob(type, bits, fieldLength, parts, count, blob);
  if (result != S_SUCCESS) return result;
  Transaction transaction;
  NewSlotClaim claim;
  result = resolveSlot(slot, claim, slotOut);
  if (result != S_SUCCESS) return result;
  const int index = *slotOut;

  plat::SecureBytes sessionKey(kSessionKeyLength);
  result = sendSessionKey(sessionKey);
  if (result != S_SUCCESS) return result;
  result = sendChunks(index, sessionKey, blob);
  if (result != S_SUCCESS) return result;
  claim.keep();
  keyStorage().slots[static_cast<size_t>(index)].privateKeyPresent = true;
  return TOOL_CommitIfComplete(index);
}

}  // namespace tokenctl
