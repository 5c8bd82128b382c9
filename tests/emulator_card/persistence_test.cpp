// save() and load(): everything persistent survives, the transient state
// does not, and a malformed state changes nothing.
#include "tests/emulator_card/card_harness.h"
#include "tests/emulator_card/test_crypto.h"

namespace cardtest {
namespace {

// Each setup step leaves a value that differs from a fresh card, so a field that save() or load()
// dropped would show up further down. The first half prepares the state on the fixture's card, and
// the second half checks it on a separate Card that has seen nothing but the saved JSON.
TEST_F(CardTest, SaveAndLoadRoundTrip) {
  control({{"cmd", "configure"}, {"cipherId", "40"}, {"csn", "A1A2A3A4A5A6A7A8"}, {"statusByte", "11"},
           {"infoApplet", false}, {"name", "Saved"}});
  control({{"cmd", "load-slot"}, {"slot", 2}, {"generate", 1024}, {"certificate", "308201"}, {"r", std::string(40, 'C')}});
  selectToken();
  ASSERT_EQ(swOf("9046011204 00010001"), "9000");
  ASSERT_EQ(swOf("00A4000002F802"), "9000");
  ASSERT_EQ(swOf("00D6001002 BEEF"), "9000");
  // The data is the ASCII text 87654321, so the restored card has to know a PIN that was set by
  // command.
  ASSERT_EQ(swOf("9024850108 3837363534333231"), "9000");
  ASSERT_EQ(swOf("0020000108 3030303030303030"), "63C4");
  ASSERT_EQ(swOf("0020000108 3837363534333231"), "9000");
  ASSERT_EQ(swOf("0020000108 3030303030303030"), "63C4");
  // The right PIN comes last, so the card is saved while verified and with its count back at 5.
  // The challenge drawn next is outstanding too. Without these, the checks for cleared transient
  // state would pass on any card.
  ASSERT_EQ(swOf("0020000108 3837363534333231"), "9000");
  ASSERT_EQ(swOf("0084010010"), "9000");
  const Bytes block = [] {
    Bytes b = randomBytes(256);
    // A zero top byte keeps the block numerically below the 2048-bit modulus, which an unpadded
    // RSA operation requires.
    b[0] = 0;
    return b;
  }();
  ASSERT_EQ(swOf("902A081000"), "9000");
  // A 256-byte block does not fit one-byte Lc, so its first byte travels in P2 and the other 255
  // (FF) follow as data.
  const std::string sign = "902E01" + hex(Bytes{block[0]}) + "FF" + hex(Bytes(block.begin() + 1, block.end()));
  const Bytes signature = send(sign);
  ASSERT_EQ(sw(signature), "9000");

  const nlohmann::json saved = card.save();
  emu::Card restored;
  restored.load(saved);
  EXPECT_EQ(restored.save(), saved);

  const auto s = restored.control({{"cmd", "state"}});
  EXPECT_EQ(s.at("selected"), "none");
  EXPECT_FALSE(s.at("pinVerified").get<bool>()) << "transient";
  EXPECT_FALSE(s.at("token").at("challenge").get<bool>());
  EXPECT_EQ(s.at("pinTries"), 5);
  EXPECT_EQ(s.at("slots")[2].at("certLength"), 3);
  EXPECT_EQ(s.at("factory").at("name"), "Saved");

  // Talks to the restored card. The harness helpers used above go to the fixture's card and would
  // prove nothing here.
  auto run = [&](const std::string& apdu) { return hex(restored.transmit(hex(apdu))); };
  EXPECT_EQ(run("00A4040007D4106509900050"), "6A82");
  const std::string fci = run("00A4040007D4106509900080");
  // Byte 23 of the FCI holds the configured cipherId. Two hex digits per byte put it at offset 46
  // of the string.
  EXPECT_EQ(fci.substr(23 * 2, 2), "40");
  EXPECT_EQ(run("00CA019201"), "119000");
  // P1 82 is the short file id form for F802 and P2 10 the offset, where BEEF was written through
  // the current file before saving.
  EXPECT_EQ(run("00B0821002"), "BEEF9000");
  EXPECT_EQ(run("0020000108 3837363534333231"), "9000");
  EXPECT_EQ(run("902A081000"), "9000");
  // The unpadded private operation is deterministic, so equal signatures for one block mean the
  // same key.
  EXPECT_EQ(run(sign), hex(signature)) << "the generated key came back";
  EXPECT_EQ(run("00CA014314"), std::string(40, 'C') + "9000");

  nlohmann::json broken = saved;
  // One byte instead of the 20 an R value has. Each broken state starts from a fresh copy of the
  // good one, so a single defect causes each refusal.
  broken["slots"][0]["r"] = "00";
  EXPECT_THROW(restored.load(broken), std::invalid_argument);
  broken = saved;
  broken["issuerKey"] = {{"der", "3000"}};
  EXPECT_THROW(restored.load(broken), std::invalid_argument);
  EXPECT_THROW(restored.load(nlohmann::json::array()), std::invalid_argument);
  EXPECT_EQ(restored.save(), saved) << "a failed load changes nothing";
}

}  // namespace
}  // namespace cardtest

#include <openssl/core_names.h>

#include "emulator/card/rsa_key.h"

namespace cardtest {
namespace {

// A key imported as modulus and private exponent has no factors, so DER
// cannot hold it: its saved form must still bring it back.
TEST(CardKeys, ModulusAndExponentKeySurvivesSaving) {
  Pkey key = generateRsa(1024);
  // Type 02, then the modulus length in 4-byte words: 0x20 is 32 words, or 128 bytes for a
  // 1024-bit key.
  Bytes record = {0x02, 0x20};
  for (const char* name : {OSSL_PKEY_PARAM_RSA_N, OSSL_PKEY_PARAM_RSA_D}) {
    const Bytes c = component(key.get(), name, 128);
    record.insert(record.end(), c.begin(), c.end());
  }
  // Header, modulus and private exponent fill 2 + 128 + 128 = 258 bytes, and zeros pad the record
  // to 642.
  record.resize(642, 0);
  auto imported = emu::RsaKey::fromRecord(record.data(), record.size());
  ASSERT_TRUE(imported);
  auto restored = emu::RsaKey::fromSaved(imported->save());
  ASSERT_TRUE(restored);
  Bytes block = randomBytes(128);
  block[0] = 0;
  EXPECT_EQ(restored->rawPrivate(block), rawPrivate(key.get(), block));
  EXPECT_EQ(restored->publicRecord(), imported->publicRecord());

  // Without e = 65537 the card cannot tell the public exponent: refused.
  Bytes wrong = record;
  // Index 257 is the last byte of the private exponent. Flipping one bit there changes d by 2, so
  // it no longer matches 65537.
  wrong[2 + 128 + 127] ^= 0x02;
  EXPECT_FALSE(emu::RsaKey::fromRecord(wrong.data(), wrong.size()));
  Bytes badType = record;
  badType[0] = 4;
  EXPECT_FALSE(emu::RsaKey::fromRecord(badType.data(), badType.size()));
}

}  // namespace
}  // namespace cardtest
