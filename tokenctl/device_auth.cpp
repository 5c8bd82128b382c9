/*
 * Runs a mutual challenge-response with the token, all inside one Transaction. The serial number
 * from the token info yields the card key under the master key, and the token's challenge yields
 * the session key under the card key. The host then sends a cryptogram made with the session key
 * and compares the 4-byte answer with a MAC it computes itself. The cipher is chosen by the id in
 * the library state, so the applet's SELECT reply must have been parsed first.
 */
#include "tokenctl/device_auth.h"

#include <array>
#include <cstring>

#include "platform/secure.h"
#include "platform/settings.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/challenge.h"
#include "tokenctl/crypto/crypto_status.h"
#include "tokenctl/crypto/block_ciphers.h"
#include "tokenctl/library_state.h"
#include "tokenctl/transaction.h"
#include "tokenctl/transport.h"

namespace tokenctl {
namespace {

constexpr size_t kCsnOffset = 80;
constexpr size_t kCsnLength = 8;

// Key material that wipes itself.
template <size_t N>
struct Secret {
  // Wiped by the destructor, so each early return below clears whatever was derived up to that
  // point.
  std::array<uint8_t, N> bytes{};
  ~Secret() { plat::secureZero(bytes.data(), N); }
  uint8_t* data() { return bytes.data(); }
};

// One aligned cipher step (CBC or MAC) of the token's cipher.
bool step(crypto::CipherHelper cipher, int type, const uint8_t* key, const uint8_t* in, size_t length,
          uint8_t* out, size_t capacity) {
  // The key length is fixed at 16 bytes for all ciphers. The cipher must not be null; the caller
  // checks that.
  size_t produced = 0;
  return cipher(type, key, 16, in, length, out, capacity, &produced) == crypto::kCryptoOk;
}

}  // namespace

S_RESULT TOOL_AuthenticateDevice(const uint8_t masterKey[16], const uint8_t filler[16]) {
  Transaction transaction;
  S_RESULT result = TOOL_SCardTransmit(apduGetData(kObjTokenInfo, kTokenInfoLength));
  if (result != S_SUCCESS) return result;
  // The serial number occupies bytes 80 to 87, so at least 88 bytes are needed.
  if (responseLength() < static_cast<int>(kCsnOffset + kCsnLength)) return S_ERR_STATUS_WORD;
  Secret<16> d;
  for (size_t i = 0; i < kCsnLength; ++i) {
    d.bytes[i] = responseData()[kCsnOffset + i];
    // The complement stretches 8 bytes to one 16-byte block: a serial byte 0x12 at index 0 puts
    // 0xED at index 8.
    d.bytes[kCsnLength + i] = static_cast<uint8_t>(~d.bytes[i]);
  }
  const crypto::CipherHelper cipher = crypto::cipherHelperFor(controlState().cipherId);
  if (cipher == nullptr) return S_ERR_CRYPTO;

  Secret<16> cardKey, sessionKey, challenge;
  if (!step(cipher, crypto::kCipherCbcAligned, masterKey, d.data(), 16, cardKey.data(), 16)) return S_ERR_CRYPTO;
  result = TOOL_GetChallenge16(challenge.data());
  if (result != S_SUCCESS) return result;
  if (!step(cipher, crypto::kCipherCbcAligned, cardKey.data(), challenge.data(), 16, sessionKey.data(), 16)) {
    return S_ERR_CRYPTO;
  }

  Secret<32> input;  // F || RC for the host cryptogram, RC || F for the check value
  Secret<32> cryptogram;
  std::memcpy(input.data(), filler, 16);
  std::memcpy(input.data() + 16, challenge.data(), 16);
  if (!step(cipher, crypto::kCipherCbcAligned, sessionKey.data(), input.data(), 32, cryptogram.data(), 32)) {
    return S_ERR_CRYPTO;
  }
  result = TOOL_SCardTransmit(apduExternalAuthenticate(cryptogram.data(), 32));
  if (result != S_SUCCESS) return result;
  Secret<4> reply;
  // Copied out at once, but a short reply is only noted here and refused at the end with the same
  // code as a wrong check value. The flag matters because reply would otherwise stay all zeros and
  // be compared as if received.
  const bool replyComplete = responseLength() >= 4;
  if (replyComplete) std::memcpy(reply.data(), responseData(), 4);

  Secret<4> expected;
  // The halves change places, so the token's check value is computed over other input than the
  // host's cryptogram and cannot be a mere echo of it.
  std::memcpy(input.data(), challenge.data(), 16);
  std::memcpy(input.data() + 16, filler, 16);
  if (!step(cipher, crypto::kCipherMacAligned, sessionKey.data(), input.data(), 32, expected.data(), 4)) {
    return S_ERR_CRYPTO;
  }
  if (!replyComplete || reply.bytes != expected.bytes) return S_ERR_NOT_AUTHORISED;
  return S_SUCCESS;
}

S_RESULT TOOL_AuthenticateDevice() {
  const plat::Settings& settings = plat::settings();
  return TOOL_AuthenticateDevice(settings.controlMasterKey.data(), settings.controlFiller.data());
}

}  // namespace tokenctl
