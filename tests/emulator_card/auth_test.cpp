// GET CHALLENGE and EXTERNAL AUTHENTICATE under each FCI cipher, with the
// host's cryptogram and the expected check value worked out here, and the
// status-byte rule of key generation.
#include "platform/settings.h"
#include "tests/emulator_card/card_harness.h"
#include "tests/emulator_card/test_crypto.h"

namespace cardtest {
namespace {

// Besides configuring the card, id must come back as byte 23 of the FCI. block locates the check
// value in the MAC and must match the cipher named in cbc.
struct CipherCase {
  uint8_t id;
  const char* cbc;
  size_t block;
};
const CipherCase kCiphers[] = {{0x10, "DES-EDE-CBC", 8}, {0x20, "SEED-CBC", 16}, {0x40, "AES-128-CBC", 16}};

class AuthTest : public CardTest {
 protected:
  // What the host sends and expects back for challenge `rc`.
  struct Exchange {
    Bytes cryptogram, checkValue;
  };
  // Works out the host's side in steps: a card key from the control master key over the CSN and
  // its complement, then a session key by encrypting `rc` under the card key. The same 32 bytes go
  // in twice, with the filler first for the cryptogram and `rc` first for the MAC, so neither
  // value can stand in for the other.
  Exchange hostSide(const CipherCase& c, const Bytes& csn, const Bytes& rc) {
    const plat::Settings& s = plat::settings();
    const Bytes m(s.controlMasterKey.begin(), s.controlMasterKey.end());
    const Bytes f(s.controlFiller.begin(), s.controlFiller.end());
    const Bytes ck = encrypt(c.cbc, m, concat(csn, complementOf(csn)));
    const Bytes sk = encrypt(c.cbc, ck, rc);
    const Bytes mac = encrypt(c.cbc, sk, concat(rc, f));
    // The check value is the first four bytes of the last cipher block. In a 32-byte result that
    // is bytes 24 to 27 with 8-byte blocks, and bytes 16 to 19 with 16-byte blocks.
    const auto last = mac.end() - static_cast<long>(c.block);
    return {encrypt(c.cbc, sk, concat(f, rc)), Bytes(last, last + 4)};
  }
  Bytes challenge() {
    const Bytes r = send("0084010010");
    EXPECT_EQ(sw(r), "9000");
    EXPECT_EQ(payload(r).size(), 16u);
    return payload(r);
  }
  // Lc is fixed at 20 hex, so the cryptogram must be 32 bytes long. The whole response is
  // returned, so a success reads as eight digits of check value and then 9000.
  std::string authenticate(const Bytes& cryptogram) { return hex(send("0082000020" + hex(cryptogram))); }
};

TEST_F(AuthTest, ExternalAuthenticateUnderEachCipher) {
  const Bytes csn = hex("0102030405060708");
  for (const CipherCase& c : kCiphers) {
    SCOPED_TRACE(c.cbc);
    control({{"cmd", "configure"}, {"cipherId", c.id}, {"csn", hex(csn)}});
    EXPECT_EQ(selectToken()[23], c.id);
    EXPECT_EQ(swOf("0082000020" + std::string(64, '0')), "6985") << "no challenge yet";

    Bytes rc = challenge();
    Exchange host = hostSide(c, csn, rc);
    EXPECT_EQ(authenticate(host.cryptogram), hex(host.checkValue) + "9000");
    EXPECT_TRUE(state().at("token").at("authenticated").get<bool>());
    EXPECT_EQ(swOf("0082000020" + hex(host.cryptogram)), "6985") << "the challenge is used once";

    rc = challenge();
    host = hostSide(c, csn, rc);
    // One flipped bit in the last byte is enough for a refusal. The token was still authenticated
    // from the round above, so the next check also shows that this status does not outlive a
    // failed attempt.
    host.cryptogram[31] ^= 1;
    EXPECT_EQ(authenticate(host.cryptogram), "6982");
    EXPECT_FALSE(state().at("token").at("authenticated").get<bool>());
    EXPECT_EQ(swOf("0082000010" + std::string(32, '0')), "6700");
  }
}

TEST_F(AuthTest, StatusBitSevenRequiresAuthenticationBeforeKeyGeneration) {
  const Bytes csn = hex("1122334455667788");
  const CipherCase& aes = kCiphers[2];
  control({{"cmd", "configure"}, {"cipherId", aes.id}, {"csn", hex(csn)}, {"statusByte", "80"}});
  selectToken();
  runTable({
      {"status byte", "00CA019201", "809000"},
      {"not authenticated", "9046011104 00010001", "6982"},
  });
  const Bytes rc = challenge();
  // substr(8) skips the four check-value bytes, which are eight hex digits, and leaves the status
  // word.
  ASSERT_EQ(authenticate(hostSide(aes, csn, rc).cryptogram).substr(8), "9000");
  // The rows depend on their order: one authentication covers several key generations, and the
  // SELECT in the third row ends it.
  runTable({
      {"authenticated", "9046011104 00010001", "9000"},
      {"again in the same slot", "9046011104 00010001", "9000"},
      {"after SELECT", "00A4040007D4106509900080", "9000"},
      {"authentication is gone", "9046011104 00010001", "6982"},
  });
  // The authentication was lost in the last table and is not renewed here, so the 9000 below comes
  // from the cleared status bit.
  control({{"cmd", "configure"}, {"statusByte", 0}});
  EXPECT_EQ(swOf("9046011104 00010001"), "9000") << "bit 7 clear: no authentication needed";
}

}  // namespace
}  // namespace cardtest
