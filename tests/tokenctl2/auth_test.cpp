// Device authentication against the emulated card under each cipher id, the
// raw challenge and EXTERNAL AUTHENTICATE exports, and token initialisation.
#include <gtest/gtest.h>

#include <cstring>

#include "card_fixture.h"
#include "openssl_helpers.h"
#include "tokenctl/crypto/block_ciphers.h"
#include "tokenctl/device_auth.h"
#include "tokenctl/library_state.h"

using namespace tokenctl;
using namespace tokenctl2_test;

namespace {

class DeviceAuthTest : public CardTest, public ::testing::WithParamInterface<int> {};

// With status byte 0x80, S_GenerateKeyPair runs the device authentication itself: one GET
// CHALLENGE (INS 84) and one EXTERNAL AUTHENTICATE (INS 82). Both sides must prove the key, so the
// test spoils first the library's cryptogram and then the card's check value.
TEST_P(DeviceAuthTest, KeyGenerationAuthenticatesWhenTheStatusByteAsks) {
  open({{"cipherId", GetParam()}, {"statusByte", 0x80}});
  Bytes blob(262);
  int32_t slot = -1;
  ASSERT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
  EXPECT_EQ(sentCount(0x00, 0x84), 1);
  EXPECT_EQ(sentCount(0x00, 0x82), 1);

  // A wrong master key: the applet refuses the cryptogram.
  const plat::Settings& settings = plat::settings();
  Bytes wrong(settings.controlMasterKey.begin(), settings.controlMasterKey.end());
  // DES ignores the lowest bit of each key byte, so flipping that one would leave the key working
  // under a DES cipher.
  wrong[5] ^= 0x02;  // not a DES parity bit
  EXPECT_EQ(TOOL_AuthenticateDevice(wrong.data(), settings.controlFiller.data()), S_ERR_NOT_AUTHORISED);
  // A refused attempt leaves nothing behind that stops the next one.
  EXPECT_EQ(TOOL_AuthenticateDevice(), 0);

  // One bit off in the applet's check value.
  rewrite = [](const Bytes& apdu, const Bytes& reply) {
    Bytes changed = reply;
    // More than two bytes means there is data before the status word. Only the data change, so the
    // card still reports success and the library's own comparison has to catch the difference.
    if (apdu[1] == 0x82 && changed.size() > 2) changed[0] ^= 0x10;
    if (apdu[1] == 0xC0 && changed.size() > 2) changed[0] ^= 0x10;  // chained reply
    return changed;
  };
  EXPECT_EQ(TOOL_AuthenticateDevice(), S_ERR_NOT_AUTHORISED);
  EXPECT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &slot), S_ERR_NOT_AUTHORISED);
}

INSTANTIATE_TEST_SUITE_P(CipherIds, DeviceAuthTest, ::testing::Values(0x10, 0x20, 0x40));

using AuthTest = CardTest;

TEST_F(AuthTest, NoAuthenticationWithoutTheStatusBitAndUnknownCipherFails) {
  open({{"statusByte", 0x00}});
  Bytes blob(262);
  int32_t slot = -1;
  ASSERT_EQ(S_GenerateKeyPair(0, 0x11, blob.data(), &slot), 0);
  EXPECT_EQ(sentCount(0x00, 0x84) + sentCount(0x00, 0x82), 0);

  sent.clear();
  // Only the library's copy changes, to a value outside the three ids tested above. The failure
  // comes before a challenge is requested.
  controlState().cipherId = 0x30;
  EXPECT_EQ(TOOL_AuthenticateDevice(), S_ERR_CRYPTO);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][1], 0xCA);  // only the TokenInfoData read
}

TEST_F(AuthTest, RawChallengeAndMutualAuthenticate) {
  open({{"cipherId", 0x40}});
  Bytes out(32, 0xEE);
  EXPECT_EQ(S_GetChallenge(0, 1, 8, out.data()), S_ERR_BAD_LENGTH);
  // The refused call still clears the 8 bytes it was asked for, which held 0xEE.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), Bytes(8, 0));
  EXPECT_EQ(S_GetChallenge(0, 1, 0, out.data()), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_GetChallenge(0, 1, 256, out.data()), S_ERR_BAD_LENGTH);
  EXPECT_TRUE(sent.empty());

  // The device authentication run by hand through the two exports.
  uint8_t challenge[16];
  ASSERT_EQ(S_GetChallenge(0, 1, 16, challenge), 0);
  const plat::Settings& settings = plat::settings();
  uint8_t info[94];
  int32_t infoLength = 94, freeSpace = 0, tries = 0;
  ASSERT_EQ(S_GetTokenInfo(0, info, &infoLength, &freeSpace, &tries), 0);
  uint8_t d[16], cardKey[16], sessionKey[16], input[32], cryptogram[32];
  // The card key is derived from 8 bytes of TokenInfoData at offset 80 followed by their
  // complement: a byte 0x12 in d[0] puts 0xED in d[8].
  for (int i = 0; i < 8; ++i) d[i] = info[80 + i], d[8 + i] = static_cast<uint8_t>(~info[80 + i]);
  size_t n = 0;
  // Keys come in a chain: the master key turns `d` into the card key, and the card key turns the
  // challenge into the session key. The session key then covers filler and challenge together, 16
  // + 16 = 32 bytes.
  crypto::CRYPTO_AesCipher(11, settings.controlMasterKey.data(), 16, d, 16, cardKey, 16, &n);
  crypto::CRYPTO_AesCipher(11, cardKey, 16, challenge, 16, sessionKey, 16, &n);
  std::memcpy(input, settings.controlFiller.data(), 16);
  std::memcpy(input + 16, challenge, 16);
  crypto::CRYPTO_AesCipher(11, sessionKey, 16, input, 32, cryptogram, 32, &n);
  uint8_t reply[8] = {};
  int32_t replyLength = 2;  // too small for the 4-byte check value
  EXPECT_EQ(S_MutualAuthenticate(0, cryptogram, 32, reply, &replyLength), S_ERR_BAD_LENGTH);
  EXPECT_EQ(replyLength, 4);  // the room it needs
  // The session key and the second half of the input both depend on the challenge, so a new one
  // means computing them again; the card key and the filler stay as they are.
  ASSERT_EQ(S_GetChallenge(0, 1, 16, challenge), 0);
  crypto::CRYPTO_AesCipher(11, cardKey, 16, challenge, 16, sessionKey, 16, &n);
  std::memcpy(input + 16, challenge, 16);
  crypto::CRYPTO_AesCipher(11, sessionKey, 16, input, 32, cryptogram, 32, &n);
  replyLength = sizeof reply;
  ASSERT_EQ(S_MutualAuthenticate(0, cryptogram, 32, reply, &replyLength), 0);
  EXPECT_EQ(replyLength, 4);
  EXPECT_TRUE(state()["token"]["authenticated"].get<bool>());

  ASSERT_TRUE(control({{"cmd", "inject"}, {"cla", 0}, {"ins", 0x82}, {"sw", "6982"}}).contains("ok"));
  // A marker in the output and a nonzero length show that a refusal by the card clears both.
  reply[0] = 0x55;
  replyLength = sizeof reply;
  EXPECT_EQ(S_MutualAuthenticate(0, cryptogram, 32, reply, &replyLength), S_ERR_NOT_AUTHORISED);
  EXPECT_EQ(replyLength, 0);
  EXPECT_EQ(reply[0], 0);
}

// PIN lengths 5 and 17 are refused before any APDU is sent. With 8 the authentication succeeds and
// a second challenge is fetched, but the call fails before the command 90 24 goes out, so the card
// keeps its old PIN.
TEST_F(AuthTest, InitializationStopsAtThePinStepInModeZero) {
  open({{"cipherId", 0x20}});
  const std::string pin = "55556666";
  const auto* p = reinterpret_cast<const uint8_t*>(pin.data());
  EXPECT_EQ(S_InitializeToken(0, p, 5), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_InitializeToken(0, p, 17), S_ERR_BAD_LENGTH);
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(S_InitializeToken(0, p, 8), S_ERR_CRYPTO);
  EXPECT_EQ(sentCount(0x00, 0x82), 1);
  EXPECT_EQ(sentCount(0x00, 0x84), 2);  // one for the authentication, one for the PIN block
  EXPECT_EQ(sentCount(0x90, 0x24), 0);
  login();  // the PIN is unchanged
}

}  // namespace
