// PIN verification, the PIN change in PIN mode 0, the status byte, and the
// encrypted PIN forms built directly; against the emulated card.
#include <gtest/gtest.h>
#include <openssl/core_names.h>

#include <cstring>

#include "card_fixture.h"
#include "openssl_helpers.h"
#include "platform/random.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/library_state.h"
#include "tokenctl/pin_operations.h"
#include "tokenctl/secret_command.h"
#include "tokenctl/transport.h"

using namespace tokenctl;
using namespace tokenctl2_test;

namespace {

using PinTest = CardTest;

// The pointer is valid only as long as the string; a temporary passed in a call lasts until that
// call's full expression ends.
const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
int32_t lengthOf(const std::string& s) { return static_cast<int32_t>(s.size()); }

TEST_F(PinTest, WrongPinCountsDownAndBlocksAndPutKeyUnblocks) {
  open();
  const std::string good = plat::settings().resetPin, bad = "00000000";
  // The card starts with five tries, so the first four failures report C4 down to C1 in SW2,
  // matching the emulator's own counter.
  for (int left = 4; left >= 1; --left) {
    EXPECT_EQ(S_Login(0, bytesOf(bad), lengthOf(bad)), S_ERR_WRONG_PIN);
    EXPECT_EQ(state()["pinTries"], left);
    EXPECT_EQ(controlState().sw2, 0xC0 + left);
  }
  EXPECT_EQ(S_Login(0, bytesOf(bad), lengthOf(bad)), S_ERR_WRONG_PIN);  // 63 C0: now blocked
  // Once the counter is used up, even the right PIN is refused, and with a different error than a
  // wrong guess.
  EXPECT_EQ(S_Login(0, bytesOf(good), lengthOf(good)), S_ERR_PIN_BLOCKED);
  EXPECT_EQ(S_Login(0, nullptr, 0), S_ERR_FAILED);

  // The reset sequence's PUT_KEY (P1 85, 8 plain bytes) unblocks.
  ASSERT_EQ(TOOL_SCardTransmit(apduPutKey(0x85, bytesOf(good), 8)), 0);
  EXPECT_EQ(S_Login(0, bytesOf(good), lengthOf(good)), 0);
  EXPECT_EQ(state()["pinTries"], 5);
}

TEST_F(PinTest, LengthZeroOnlyQueriesAndAnswersFailed) {
  open();
  EXPECT_EQ(S_Login(0, nullptr, 0), S_ERR_FAILED);  // 63 C5: not verified
  login();
  EXPECT_EQ(S_Login(0, nullptr, 0), S_ERR_FAILED);  // 90 00: verified
  // Three VERIFY commands: the two empty queries and the one sent by login().
  EXPECT_EQ(sentCount(0x00, 0x20), 3);
  EXPECT_EQ(S_Login(16, nullptr, 0), S_ERR_BAD_TOKEN);
  // The string is longer than the stated 256, so the refusal concerns the length argument and not
  // a short buffer.
  EXPECT_EQ(S_Login(0, bytesOf(std::string(300, '1')), 256), S_ERR_BAD_LENGTH);
  EXPECT_EQ(S_Logout(0), 0);
  EXPECT_EQ(S_Logout(16), S_ERR_BAD_TOKEN);
}

TEST_F(PinTest, PinChangeInModeZeroStopsBeforePutKey) {
  open();
  const std::string good = plat::settings().resetPin;
  for (const std::string& newPin : {std::string(5, '1'), std::string(17, '1')}) {
    EXPECT_EQ(S_UpdatePIN(0, bytesOf(good), lengthOf(good), bytesOf(newPin), lengthOf(newPin)), S_ERR_BAD_LENGTH);
  }
  // Both lengths, 5 and 17, are refused before anything reaches the card.
  EXPECT_TRUE(sent.empty());
  const std::string newPin = "13572468";
  // The old PIN is verified and a challenge fetched before the error, so the card has seen two
  // commands but no PUT KEY, and its PIN stays as it was.
  EXPECT_EQ(S_UpdatePIN(0, bytesOf(good), lengthOf(good), bytesOf(newPin), lengthOf(newPin)), S_ERR_CRYPTO);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][1], 0x20);  // VERIFY
  EXPECT_EQ(sent[1][1], 0x84);  // GET CHALLENGE
  EXPECT_EQ(sentCount(0x90, 0x24), 0);
  login();  // unchanged
  // A wrong old PIN stops at the verification; an empty one is no old PIN.
  const std::string bad = "99999999";
  EXPECT_EQ(S_UpdatePIN(0, bytesOf(bad), lengthOf(bad), bytesOf(newPin), lengthOf(newPin)), S_ERR_WRONG_PIN);
  EXPECT_EQ(S_UpdatePIN(0, bytesOf(bad), 0, bytesOf(newPin), lengthOf(newPin)), S_ERR_BAD_LENGTH);
}

TEST_F(PinTest, KeyPinStatusBits) {
  struct Case {
    int status;
    // The expected outputs, in argument order. 0x10 sets just the second, so that one follows bit
    // 4; 0x81 sets the first and third.
    int a, b, c;
  } cases[] = {{0x91, 1, 1, 1}, {0x10, 0, 1, 0}, {0x00, 0, 0, 0}, {0x81, 1, 0, 1}};
  for (const Case& c : cases) {
    tokenctl_test::resetLibrary();
    open({{"statusByte", c.status}});
    // Nine is a value no case expects, so an output left unwritten shows up.
    int32_t a = 9, b = 9, bit0 = 9;
    ASSERT_EQ(S_GetKeyPinStatus(0, &a, &b, &bit0), 0);
    EXPECT_EQ(std::vector<int>({a, b, bit0}), std::vector<int>({c.a, c.b, c.c})) << c.status;
  }
  ASSERT_TRUE(control({{"cmd", "inject"}, {"cla", 0}, {"ins", 0xCA}, {"p2", 0x92}, {"sw", "6A88"}}).contains("ok"));
  int32_t a = 9, b = 9, c = 9;
  EXPECT_EQ(S_GetKeyPinStatus(0, &a, &b, &c), S_ERR_TRANSPORT);
  // The outputs started at 9, so a zero sum shows that they are cleared even when the card answers
  // with an error.
  EXPECT_EQ(a + b + c, 0);
  EXPECT_EQ(S_GetKeyPinStatus(0, nullptr, &b, &c), S_ERR_BAD_ARGUMENT);
}

// Records where the APDUs the library hands to the controller live.
class RecordingDevice : public tokenctl_test::FakeTokenDevice {
 public:
  using FakeTokenDevice::FakeTokenDevice;
  // Keeps the address and not the bytes, because the test asks where the command was stored. The
  // exchange itself goes on in the base class.
  bool transmitRaw(const uint8_t* apdu, size_t length, Bytes& reply) override {
    buffers.push_back(apdu);
    return FakeTokenDevice::transmitRaw(apdu, length, reply);
  }
  std::vector<const uint8_t*> buffers;
};
// Set by the device factory, whose lambda captures nothing; the pointer does not own the device
// and is valid only while the library keeps it.
RecordingDevice* gRecording = nullptr;
std::function<Bytes(const Bytes&)> gEndpoint;

bool contains(const uint8_t* data, size_t length, const std::string& needle) {
  return std::search(data, data + length, needle.begin(), needle.end()) != data + length;
}

TEST_F(PinTest, NoPinByteRemainsInTheLibrary) {
  open();
  gEndpoint = [this](const Bytes& apdu) { return card.transmit(apdu); };
  setTokenDeviceFactory([]() -> std::unique_ptr<TokenDevice> {
    auto device = std::make_unique<RecordingDevice>(std::vector<tokenctl_test::Endpoint>{gEndpoint});
    device->selectDevice(0);
    gRecording = device.get();
    return device;
  });
  resetControlState();
  int32_t length = 256;
  std::vector<char> names(256);
  ASSERT_EQ(S_GetTokenList(names.data(), &length), 0);
  ASSERT_EQ(S_OpenSession(static_cast<int32_t>(0x80000000u)), 0);
  // Forgets the commands sent while listing and opening, so that the single entry checked below is
  // the VERIFY.
  gRecording->buffers.clear();

  const std::string pin = "95173468";  // a wrong PIN: its bytes are nowhere else in the state
  EXPECT_EQ(S_Login(0, bytesOf(pin), lengthOf(pin)), S_ERR_WRONG_PIN);
  ASSERT_EQ(gRecording->buffers.size(), 1u);
  EXPECT_EQ(gRecording->buffers[0], secretCommandBuffer().data());  // sent from the wiped buffer only
  const auto& buffer = secretCommandBuffer();
  // The login failed, so this also shows that the buffer is wiped on the error path.
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b == 0; }));
  const ControlState& s = controlState();
  // Four digits are enough to reveal a partial copy, which a search for the whole PIN would miss.
  EXPECT_FALSE(contains(s.rawReply.data(), s.rawReply.size(), pin.substr(0, 4)));
  EXPECT_FALSE(contains(s.response.data(), s.response.size(), pin.substr(0, 4)));
  plat::reloadSettingsForTest();
  // gEndpoint holds this fixture's address, so the factory that uses it must not stay installed
  // after the test.
  setTokenDeviceFactory(nullptr);
}

// The encrypted PIN forms are never selected by the FCI; built directly
// here against a card stand-in that checks them.
TEST_F(PinTest, RsaPinModeSendsChallengeAndPinUnderTheIssuerKey) {
  open();
  RsaKey issuer(1024);
  Bytes issuerBlob = issuer.blob();
  Bytes lastChallenge;
  std::vector<Bytes> blocks;
  // Plays the card's part for this mode: it hands out the issuer's public key, notes each
  // challenge, and accepts the encrypted blocks while keeping them for decryption. Other replies
  // pass through unchanged.
  rewrite = [&](const Bytes& apdu, const Bytes& reply) -> Bytes {
    if (apdu[0] == 0x00 && apdu[1] == 0xCA && apdu[3] == 0xF0) {
      Bytes r = issuerBlob;
      r.push_back(0x90), r.push_back(0x00);
      return r;
    }
    // The last two bytes are the status word. Each new challenge replaces the one before, so after
    // the change this holds the second.
    if (apdu[1] == 0x84) lastChallenge.assign(reply.begin(), reply.end() - 2);
    if ((apdu[1] == 0x20 && apdu[2] == 0x82) || (apdu[0] == 0x90 && apdu[1] == 0x24)) {
      // The data follows the five header bytes, and the fifth of these gives its length.
      blocks.emplace_back(apdu.begin() + 5, apdu.begin() + 5 + apdu[4]);
      return Bytes{0x90, 0x00};
    }
    return reply;
  };
  // Set after open(), because selecting the card would not choose this mode.
  controlState().pinMode = kPinModeRsa;
  const std::string oldPin = "24681357", newPin = "1234567890";
  ASSERT_EQ(S_UpdatePIN(0, bytesOf(oldPin), lengthOf(oldPin), bytesOf(newPin), lengthOf(newPin)), 0);
  ASSERT_EQ(blocks.size(), 2u);
  ASSERT_EQ(sentCount(0x00, 0x84), 2);
  EXPECT_EQ(blocks[0].size(), 128u);
  Bytes plain = issuer.decryptPkcs1(blocks[1]);
  // The change block must hold the latest challenge followed by the new PIN: 16 + 10 = 26 bytes
  // here.
  Bytes expected = lastChallenge;
  expected.insert(expected.end(), newPin.begin(), newPin.end());
  EXPECT_EQ(plain, expected);
  const Bytes verified = issuer.decryptPkcs1(blocks[0]);
  // The first challenge has been overwritten by now, so the comparison skips its 16 bytes and
  // checks the old PIN behind it.
  EXPECT_EQ(Bytes(verified.begin() + 16, verified.end()), Bytes(oldPin.begin(), oldPin.end()));
  // A PIN the block cannot hold fails the RSA step.
  EXPECT_EQ(S_Login(0, bytesOf("12345"), 5), S_ERR_FAILED);
}

TEST_F(PinTest, AesPinModeChainsTheCheckValueIntoTheChangeBlock) {
  open();
  std::vector<Bytes> blocks;
  Bytes lastChallenge;
  rewrite = [&](const Bytes& apdu, const Bytes& reply) -> Bytes {
    if (apdu[1] == 0x84) lastChallenge.assign(reply.begin(), reply.end() - 2);
    if ((apdu[1] == 0x20 && apdu[2] == 0x88) || (apdu[0] == 0x90 && apdu[1] == 0x24 && apdu[2] == 0x88)) {
      blocks.emplace_back(apdu.begin() + 5, apdu.begin() + 5 + apdu[4]);
      return Bytes{0x90, 0x00};
    }
    return reply;
  };
  const Bytes k = patternBytes(16, 0x44);
  // Gives the library a known random value, so that the test can repeat its calculation. A request
  // for any length but 16 is reported as a failure.
  plat::setRandomSourceForTest([&](void* out, size_t n) {
    std::memcpy(out, k.data(), std::min<size_t>(n, 16));
    return n == 16;
  });
  controlState().pinMode = kPinModeAes;
  const std::string oldPin = "111222", newPin = "333444555";
  ASSERT_EQ(S_UpdatePIN(0, bytesOf(oldPin), lengthOf(oldPin), bytesOf(newPin), lengthOf(newPin)), 0);
  // The source refers to the local k, so it is removed before k goes out of scope.
  plat::setRandomSourceForTest({});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].size(), 48u);
  EXPECT_EQ(blocks[1].size(), 32u);
  // Recompute the check value from the verification block's own parts.
  Bytes p(16, 0);
  std::memcpy(p.data(), oldPin.data(), oldPin.size());
  // The old PIN, padded with zeros to 16 bytes, is encrypted under itself; the result is the key
  // of the verification block.
  const Bytes kp = opensslEncrypt("aes-128-ecb", p, p);
  const Bytes verifyPlain = opensslDecrypt("aes-128-cbc", kp, blocks[0]);
  Bytes mixed(16);
  // The first decrypted block XOR the random value, encrypted under kp, gives the check value.
  // That value is the AES key of the change block, so the second command can be read only with
  // parts of the first.
  for (size_t i = 0; i < 16; ++i) mixed[i] = verifyPlain[i] ^ k[i];
  const Bytes check = opensslEncrypt("aes-128-ecb", kp, mixed);
  Bytes np(16, 0);
  std::memcpy(np.data(), newPin.data(), newPin.size());
  Bytes doubled = np;
  doubled.insert(doubled.end(), np.begin(), np.end());
  // The change block holds the padded new PIN twice, which accounts for its 32 bytes.
  EXPECT_EQ(opensslDecrypt("aes-128-cbc", check, blocks[1]), doubled);
  EXPECT_EQ(Bytes(verifyPlain.begin() + 32, verifyPlain.end()), p);
}

}  // namespace
