/*
 * Builds and sends the PIN commands VERIFY and PUT_KEY in the form controlState().pinMode selects.
 * In the encrypted modes a challenge is fetched from the token, TOOL_EncryptPIN makes a block and
 * transmitSecret sends it; plain mode sends the PIN directly, and only in VERIFY. An AES change
 * depends on an earlier verification, whose check value the caller carries from PCSC_VerifyPIN to
 * PCSC_UpdatePIN.
 */
#include "tokenctl/pin_operations.h"

#include <array>
#include <cstring>

#include "platform/secure.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/challenge.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/pin_blocks.h"
#include "tokenctl/crypto/rsa_wrap.h"
#include "tokenctl/issuer_key.h"
#include "tokenctl/library_state.h"
#include "tokenctl/secret_command.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

// P1 of VERIFY and PUT_KEY for the encrypted forms.
constexpr uint8_t kP1RsaBlock = 0x82;
constexpr uint8_t kP1AesBlock = 0x88;

// Every mode but RSA maps to the AES value, so callers must rule out plain mode first:
// PCSC_VerifyPIN does it with encryptedMode, PCSC_UpdatePIN by returning when TOOL_EncryptPIN
// fails.
uint8_t blockP1(uint8_t mode) { return mode == kPinModeRsa ? kP1RsaBlock : kP1AesBlock; }
bool encryptedMode(uint8_t mode) { return mode == kPinModeRsa || mode == kPinModeAes; }

// A PIN block that wipes itself.
struct PinBlock {
  std::array<uint8_t, kMaxPinBlockLength> bytes{};
  size_t length = 0;
  // Wipes the whole array rather than `length` bytes, since a failed build may leave data without
  // a matching length.
  ~PinBlock() { plat::secureZero(bytes.data(), bytes.size()); }
};

S_RESULT rsaPinBlock(const uint8_t challenge[16], const uint8_t* pin, size_t length, uint8_t* block,
                     size_t* blockLength) {
  std::array<uint8_t, kIssuerKeyLength> issuer{};
  S_RESULT result = TOOL_ReadIssuerPublicKey(issuer);
  if (result != S_SUCCESS) return result;
  // The capacity passed is the constant, not a caller's value, so `block` must have room for
  // kMaxPinBlockLength bytes.
  const int status = crypto::CRYPTO_RsaEncryptPinBlock(issuer.data(), issuer.size(), challenge, pin, length, block,
                                                       kMaxPinBlockLength, blockLength);
  return status == crypto::kCryptoOk ? S_SUCCESS : S_ERR_FAILED;
}

}  // namespace

S_RESULT TOOL_EncryptPIN(int flag, const uint8_t challenge[16], const uint8_t* pin, size_t length,
                         uint8_t checkValue[kPinCheckValueLength], uint8_t* block, size_t* blockLength) {
  if (block == nullptr || blockLength == nullptr) return S_ERR_CRYPTO;
  const uint8_t mode = controlState().pinMode;
  if (mode == kPinModeRsa) return rsaPinBlock(challenge, pin, length, block, blockLength);
  if (mode != kPinModeAes) return S_ERR_CRYPTO;
  // An unknown flag matches neither branch and so ends as S_ERR_CRYPTO.
  int status = crypto::kCryptoBadArgument;
  // checkValue changes direction with the flag: written for a verification, read for a change.
  // *blockLength is set even when the cipher fails, so it counts only on success.
  if (flag == kPinBlockForVerify) {
    status = crypto::CRYPTO_AesPinBlockEx(challenge, pin, length, block, checkValue);
    *blockLength = crypto::kAesVerifyBlockLength;
  } else if (flag == kPinBlockForChange) {
    status = crypto::CRYPTO_AesPinBlock(checkValue, pin, length, block);
    *blockLength = crypto::kAesChangeBlockLength;
  }
  return status == crypto::kCryptoOk ? S_SUCCESS : S_ERR_CRYPTO;
}

S_RESULT PCSC_VerifyPIN(const uint8_t* pin, size_t length, uint8_t* checkValue) {
  Transaction transaction;
  ControlState& s = controlState();
  if (length == 0) {
    S_RESULT result = TOOL_SCardTransmit(apduPinStatusQuery());
    // sw1 is shared state and may date from an earlier reply when the exchange itself failed,
    // hence the second test.
    return s.sw1 == 0x63 && result != S_ERR_TRANSPORT ? S_SUCCESS : result;
  }
  if (!encryptedMode(s.pinMode)) return transmitSecret(0x00, 0x20, 0x00, 0x01, pin, length);

  uint8_t challenge[kTokenChallengeLength];
  S_RESULT result = TOOL_GetChallenge16(challenge);
  if (result != S_SUCCESS) return result;
  PinBlock block;
  uint8_t check[kPinCheckValueLength] = {};
  result = TOOL_EncryptPIN(kPinBlockForVerify, challenge, pin, length, check, block.bytes.data(), &block.length);
  if (result == S_SUCCESS) result = transmitSecret(0x00, 0x20, blockP1(s.pinMode), 0x01, block.bytes.data(), block.length);
  // Copied only once the token has accepted the PIN; on failure the caller's buffer is left as it
  // was.
  if (result == S_SUCCESS && checkValue != nullptr) std::memcpy(checkValue, check, sizeof check);
  plat::secureZero(check, sizeof check);
  return result;
}

S_RESULT PCSC_UpdatePIN(const uint8_t* pin, size_t length, const uint8_t* checkValue) {
  Transaction transaction;
  uint8_t challenge[kTokenChallengeLength];
  S_RESULT result = TOOL_GetChallenge16(challenge);
  if (result != S_SUCCESS) return result;
  PinBlock block;
  uint8_t check[kPinCheckValueLength] = {};
  const bool haveCheck = checkValue != nullptr;
  if (haveCheck) std::memcpy(check, checkValue, sizeof check);
  // Without a check value the AES change block cannot be built.
  result = TOOL_EncryptPIN(kPinBlockForChange, challenge, pin, length, haveCheck ? check : nullptr,
                           block.bytes.data(), &block.length);
  // Wiped before the result is looked at, so the early return is covered too.
  plat::secureZero(check, sizeof check);
  if (result != S_SUCCESS) return result;
  return transmitSecret(0x90, 0x24, blockP1(controlState().pinMode), 0x01, block.bytes.data(), block.length);
}

}  // namespace tokenctl
