// The command templates byte for byte, and the FCI checks.
#include <gtest/gtest.h>

#include "fake_applet.h"
#include "tokenctl/apdu_templates.h"
#include "tokenctl/fci.h"

using namespace tokenctl;
using namespace tokenctl_test;

namespace {

// Numbers in the calls show up big-endian in the header: reading 53 bytes at offset 400 (0x0190)
// gives 01 90 35. Slots are added to a base, so the R value of slot 6 is object 0x41 + 6 = 0x47
// and the length of slot 3 is 0x51 + 3 = 0x54.
TEST(ApduTemplates, Bytes) {
  const uint8_t pin[4] = {'1', '2', '3', '4'};
  const uint8_t two[2] = {0xAB, 0xCD};
  Bytes block256(256);
  // Counting up from 0xB0 makes each byte's place visible. A 256-byte block is one too long for
  // the length byte, so its first byte, B0, travels in the header and the length FF covers the 255
  // from B1 on.
  for (size_t i = 0; i < 256; ++i) block256[i] = static_cast<uint8_t>(i + 0xB0);
  struct Case {
    const char* name;
    Apdu apdu;
    const char* expected;  // hex, or the first bytes for long commands
  } cases[] = {
      {"select applet", apduSelectTokenApplet(), "00 A4 04 00 07 D4 10 65 09 90 00 80"},
      {"select file", apduSelectFile(fileCertificate(2)), "00 A4 00 00 02 F8 0B"},
      {"get response", apduGetResponse(0x1B), "00 C0 00 00 1B"},
      {"token info", apduGetData(kObjTokenInfo, 94), "00 CA 01 11 5E"},
      {"R of slot 6", apduGetData(objCertificateR(6), 20), "00 CA 01 47 14"},
      {"length of slot 3", apduPutData(objCertLength(3), two, 2), "00 DA 01 54 02 AB CD"},
      {"read binary", apduReadBinary(400, 53), "00 B0 01 90 35"},
      {"update binary", apduUpdateBinary(200, two, 2), "00 D6 00 C8 02 AB CD"},
      {"pin", apduVerifyPin(pin, 4), "00 20 00 01 04 31 32 33 34"},
      {"pin query", apduPinStatusQuery(), "00 20 00 01 00"},
      {"challenge", apduGetChallenge(0x01, 0x10), "00 84 01 00 10"},
      {"gen key", apduGenerateKeyPair(2, 0x12), "90 46 03 12 04 00 01 00 01"},
      {"set key op", apduSetKeyForOperation(1), "90 2A 08 20 00"},
      {"set session key", apduSetKeyForSessionKey(), "90 2A 08 88 00"},
      {"set chunk 3des", apduSetKeyForChunk(0x10, 0), "90 2A 19 81 08 00 00 00 00 00 00 00 00"},
      {"set chunk aes", apduSetKeyForChunk(0x40, 6),
       "90 2A 49 87 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"put private key", apduPutPrivateKey(0x1C0, two, 2), "90 3C 01 C0 02 AB CD"},
      {"cert clear", apduCertClear(filePublicKey(1)), "90 0C 08 00 00"},
      {"key op 256", apduKeyOperation(block256.data(), 256), "90 2E 01 B0 FF B1 B2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes expected = hex(c.expected);
    // Only a prefix is compared, and this check must stop the test first, or the range below would
    // run past a command that is too short.
    ASSERT_GE(c.apdu.size(), expected.size());
    EXPECT_EQ(Bytes(c.apdu.begin(), c.apdu.begin() + static_cast<long>(expected.size())), expected);
  }
  // The prefix check cannot see a lost tail, so the total is checked too: 5 header bytes plus 255
  // of data.
  EXPECT_EQ(apduKeyOperation(block256.data(), 256).size(), 5u + 255u);
}

TEST(ApduTemplates, DataLongerThanAShortApduIsRefused) {
  // One more than a single length byte can state; 256 would wrap to 0 there.
  Bytes big(256);
  EXPECT_THROW(apduUpdateBinary(0, big.data(), big.size()), std::length_error);
}

// Byte 19 must be 4 for the applet to be accepted, byte 20 is the slot count and byte 23 the
// cipher id.
TEST(Fci, Parsing) {
  Bytes fci(27, 0);
  fci[19] = 4;
  fci[20] = 7;
  fci[23] = 0x20;
  Fci out;
  ASSERT_EQ(parseFci(fci.data(), fci.size(), out), S_SUCCESS);
  EXPECT_EQ(out.keySlotCount, 7);
  EXPECT_EQ(out.cipherId, 0x20);

  fci[20] = 12;  // more slots than the storage layout has
  ASSERT_EQ(parseFci(fci.data(), fci.size(), out), S_SUCCESS);
  EXPECT_EQ(out.keySlotCount, 7);

  fci[19] = 3;  // not a token applet
  EXPECT_EQ(parseFci(fci.data(), fci.size(), out), S_ERR_NO_TOKEN);
  // Restored so that only the length can cause the next refusal: 23 bytes end at index 22, just
  // before the cipher id.
  fci[19] = 4;
  EXPECT_EQ(parseFci(fci.data(), 23, out), S_ERR_NO_TOKEN);  // too short to hold the cipher id
}

}  // namespace
