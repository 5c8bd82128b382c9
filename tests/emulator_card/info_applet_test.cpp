// The information applet: serial number, the directory over its AES channel
// with the MAC checked both ways, device authentication, manufacturer data.
#include "platform/settings.h"
#include "tests/emulator_card/card_harness.h"
#include "tests/emulator_card/test_crypto.h"

namespace cardtest {
namespace {

class InfoTest : public CardTest {
 protected:
  // The reply mode is set here because selectInfo(), unlike selectToken(), does not switch to
  // direct mode itself.
  void SetUp() override {
    control({{"cmd", "configure"}, {"csn", hex(csn)}, {"directory", hex(directory)}, {"deviceKey", hex(deviceKey)}});
    direct();
    selectInfo();
  }
  // Derives the channel key in two steps: the master key over the CSN and its complement gives a
  // key for this card, and that key over the challenge gives one that changes with each challenge.
  Bytes channelKey(const Bytes& challenge) {
    const plat::Key16& master = plat::settings().directoryMasterKey;
    const Bytes k1 = encrypt("AES-128-ECB", Bytes(master.begin(), master.end()), concat(csn, complementOf(csn)));
    return encrypt("AES-128-ECB", k1, challenge);
  }
  // A CBC-MAC cut to four bytes. The 16-byte challenge goes in ahead of the 80 bytes of cipher
  // text, so a MAC made for one challenge fails under another. The result is 96 bytes long, and
  // the MAC is bytes 80 to 83, the start of the last block.
  static Bytes mac(const Bytes& k2, const Bytes& challenge, const Bytes& cipherText) {
    const Bytes chained = encrypt("AES-128-CBC", k2, concat(challenge, cipherText));
    return Bytes(chained.end() - 16, chained.end() - 12);
  }
  // The card answers with 20 bytes, but the key and the MAC are built on the first 16, one AES
  // block.
  Bytes challenge() {
    const Bytes r = send("0084000014");
    EXPECT_EQ(sw(r), "9000");
    EXPECT_EQ(payload(r).size(), 20u);
    return Bytes(r.begin(), r.begin() + 16);
  }

  const Bytes csn = hex("0102030405060708");
  const Bytes deviceKey = hex("000102030405060708090A0B0C0D0E0F");
  // The parts with zero bytes are built from character lists, because a zero inside a plain
  // literal would end the string early. The text is then filled with zeros to 80 bytes, five whole
  // AES blocks, so ECB needs no padding.
  const Bytes directory = [] {
    std::string text = "O1234567890";
    text += std::string{'\x00', '\x01', '0', '0', '0'};
    text += "O8001011234567" + std::string{'\x00', '\x01', '\x00', '\x01', '0', '0'};
    text += "X0000000000000000000" "X0000000000000000000";
    Bytes d(text.begin(), text.end());
    d.resize(80, 0);
    return d;
  }();
};

TEST_F(InfoTest, ReadDirectoryWithItsMac) {
  runTable({
      {"serial number", "00CA011108", "01020304050607089000"},
      {"other object", "00CA019108", "6A88"},
      {"no challenge", "A4FA000054", "6985"},
  });
  const Bytes rc = challenge();
  const Bytes r = send("A4FA000054");
  ASSERT_EQ(sw(r), "9000");
  const Bytes reply = payload(r);
  // Le 54 hex is 84: the 80-byte encrypted directory followed by the four-byte MAC.
  ASSERT_EQ(reply.size(), 84u);
  const Bytes k2 = channelKey(rc);
  const Bytes cipherText(reply.begin(), reply.begin() + 80);
  EXPECT_EQ(Bytes(reply.begin() + 80, reply.end()), mac(k2, rc, cipherText));
  EXPECT_EQ(decrypt("AES-128-ECB", k2, cipherText), directory);
  EXPECT_EQ(swOf("A4FA000054"), "6985") << "the challenge is used once";
}

TEST_F(InfoTest, WriteDirectoryChecksTheMac) {
  Bytes written = directory;
  written[14] = '0';
  Bytes rc = challenge();
  Bytes k2 = channelKey(rc);
  Bytes cipherText = encrypt("AES-128-ECB", k2, written);
  Bytes badMac = mac(k2, rc, cipherText);
  // Damages one bit of the MAC and leaves the cipher text intact. The refusal still spends the
  // challenge, so the correct MAC sent next gets 6985 and not 9000.
  badMac[3] ^= 0x80;
  EXPECT_EQ(swOf("A4FC000054" + hex(concat(cipherText, badMac))), "6988");
  EXPECT_EQ(state().at("directory"), hex(directory));
  EXPECT_EQ(swOf("A4FC000054" + hex(concat(cipherText, mac(k2, rc, cipherText)))), "6985") << "challenge consumed";

  rc = challenge();
  k2 = channelKey(rc);
  cipherText = encrypt("AES-128-ECB", k2, written);
  EXPECT_EQ(swOf("A4FC000050" + hex(cipherText)), "6700");
  // A new challenge is taken after the length error, so the successful write does not depend on
  // whether that error spent the previous one.
  rc = challenge();
  k2 = channelKey(rc);
  cipherText = encrypt("AES-128-ECB", k2, written);
  EXPECT_EQ(swOf("A4FC000054" + hex(concat(cipherText, mac(k2, rc, cipherText)))), "9000");
  EXPECT_EQ(state().at("directory"), hex(written));

  control({{"cmd", "factory-reset"}});
  EXPECT_EQ(state().at("directory"), hex(directory)) << "a factory reset restores the factory directory";
}

TEST_F(InfoTest, DeviceAuthenticationAndManufacturerData) {
  const Bytes challengeIn = hex("A1A2A3A4A5A6A7A8");
  // The strings behind c_str() are temporaries that last until this call ends, so the rows cannot
  // be kept for later use.
  runTable({
      {"device authentication", ("9088000108" + hex(challengeIn)).c_str(),
       (hex(cmacAes(deviceKey, challengeIn)) + "9000").c_str()},
      {"no data", "90880001", "6700"},
      {"manufacturer data", "90FE000004", "4C4D01009000"},
      {"token-applet command", "00B0000010", "6D00"},
      {"no files here", "00A4000002F801", "6A82"},
      {"unknown class", "80CA0111", "6E00"},
  });
  control({{"cmd", "set-reply-mode"}, {"mode", "chained"}});
  // 6110 announces 10 hex, that is 16 waiting bytes, the size of an AES CMAC. GET RESPONSE then
  // asks for exactly that many.
  EXPECT_EQ(hex(send("9088000108" + hex(challengeIn))), "6110");
  EXPECT_EQ(hex(send("00C0000010")), hex(cmacAes(deviceKey, challengeIn)) + "9000");
  EXPECT_EQ(hex(send("00CA011108")), "01020304050607089000") << "others answer directly";
}

}  // namespace
}  // namespace cardtest
