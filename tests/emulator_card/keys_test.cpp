// Key generation with its public-key record, key selection and the raw RSA
// operation in both block forms and both reply modes, checked with the
// public key from the record.
#include "tests/emulator_card/card_harness.h"
#include "tests/emulator_card/test_crypto.h"

namespace cardtest {
namespace {

class KeysTest : public CardTest {
 protected:
  // Reads the record through the control interface, not by APDU. Slots count from zero here, with
  // slot 0 in file 4 and slot 2 in file 12, while P1 of the generate command counts from one, so
  // P1 03 is read back as slot 2.
  Bytes publicRecord(int slot) {
    const auto file = card.control({{"cmd", "read-file"}, {"file", 4 * slot + 4}});
    return hex(file.at("data").get<std::string>());
  }
  // A block below the modulus: 00 then random bytes.
  static Bytes blockFor(size_t length) {
    // A full-length modulus has its top bit set, so a block starting with 00 is smaller whatever
    // the random bytes are.
    Bytes b = randomBytes(length);
    b[0] = 0x00;
    return b;
  }
};

TEST_F(KeysTest, GeneratedKeysWriteTheirPublicRecord) {
  selectToken();
  runTable({
      {"slot 0 does not exist as P1 0", "9046001104 00010001", "6A86"},
      {"no slot 8", "9046081104 00010001", "6A86"},
      {"unknown type", "9046011304 00010001", "6A86"},
      {"other exponent", "9046011104 00000003", "6A80"},
      {"exponent missing", "90460111", "6700"},
      {"1024 bits in slot 3", "9046031104 00010001", "9000"},
      {"2048 bits in slot 1", "9046011204 00010001", "9000"},
  });
  const Bytes small = publicRecord(2);
  // The size fits the largest record: 2 header bytes, a 256-byte modulus and a 4-byte exponent
  // make 262. A 1024-bit key uses 2 + 128 + 4 = 134 of them, which puts its exponent at offset
  // 130.
  ASSERT_EQ(small.size(), 262u);
  EXPECT_EQ(small[0], 0x01);
  EXPECT_EQ(small[1], 0x20);
  EXPECT_EQ(small[2] & 0x80, 0x80) << "a full-length modulus";
  EXPECT_EQ(hex(Bytes(small.begin() + 130, small.begin() + 134)), "00010001");
  EXPECT_EQ(Bytes(small.begin() + 134, small.end()), Bytes(128, 0)) << "zero after the 134-byte record";

  const Bytes big = publicRecord(0);
  EXPECT_EQ(big[1], 0x40);
  EXPECT_EQ(big[2] & 0x80, 0x80);
  EXPECT_EQ(hex(Bytes(big.begin() + 258, big.end())), "00010001");

  // The setting counts generations. The first one below uses it up, and the second overwrites the
  // same slot with a full-length modulus again.
  control({{"cmd", "short-modulus"}, {"count", 1}});
  EXPECT_EQ(swOf("9046031104 00010001"), "9000");
  EXPECT_EQ(publicRecord(2)[2], 0x00) << "short modulus";
  EXPECT_EQ(swOf("9046031104 00010001"), "9000");
  EXPECT_EQ(publicRecord(2)[2] & 0x80, 0x80) << "only the next N generations are short";
}

TEST_F(KeysTest, RawPrivateOperationMatchesThePublicKey) {
  selectToken();
  ASSERT_EQ(swOf("9046011104 00010001"), "9000");
  ASSERT_EQ(swOf("9046021204 00010001"), "9000");
  Pkey small = publicKeyFromRecord(publicRecord(0));
  Pkey big = publicKeyFromRecord(publicRecord(1));
  const Bytes block = blockFor(128);
  const Bytes smallRecord = publicRecord(0);
  // The modulus follows the two header bytes. Sent as a block further down, it is the smallest
  // number the card has to refuse as not below n.
  const Bytes modulus(smallRecord.begin() + 2, smallRecord.begin() + 130);

  // The order of the rows matters: nothing is chosen at first, a failed choice comes next, and
  // then slot 0 is chosen without a PIN while using its key still needs one. P2 is the one-based
  // slot times 16, so 10 is slot 0 and 30 is the empty slot 2.
  runTable({
      {"no key chosen yet", ("902E000080" + hex(block)).c_str(), "6985"},
      {"empty slot", "902A083000", "6A88"},
      {"no slot 8", "902A088000", "6A86"},
      {"slot 0", "902A081000", "9000"},
      {"needs the PIN", ("902E000080" + hex(block)).c_str(), "6982"},
  });
  verifyResetPin();
  Bytes r = send("902E000080" + hex(block));
  ASSERT_EQ(sw(r), "9000");
  // Applying the public key undoes the private operation, so getting the block back proves that
  // the record and the key in the slot belong together.
  EXPECT_EQ(rawPublic(small.get(), payload(r)), block);
  runTable({
      {"block of another length", ("902E000040" + hex(Bytes(64, 1))).c_str(), "6700"},
      {"block not below n", ("902E000080" + hex(modulus)).c_str(), "6A80"},
      {"other P1", ("902E020080" + hex(block)).c_str(), "6A86"},
  });

  // The 256-byte block: its first byte in P2, Lc FF.
  EXPECT_EQ(swOf("902A082000"), "9000");
  const Bytes wide = blockFor(256);
  const std::string wideApdu = "902E01" + hex(Bytes{wide[0]}) + "FF" + hex(Bytes(wide.begin() + 1, wide.end()));
  r = send(wideApdu);
  ASSERT_EQ(r.size(), 258u);
  EXPECT_EQ(rawPublic(big.get(), payload(r)), wide);
  // The 2048-bit key is still chosen, so the block length is measured against that key and not
  // against a fixed 128.
  EXPECT_EQ(swOf("902E000080" + hex(block)), "6700") << "a 128-byte block on a 2048-bit key";

  control({{"cmd", "set-reply-mode"}, {"mode", "chained"}});
  // A length of 256 does not fit the second status byte and wraps to 00. GET RESPONSE uses the
  // same convention, where Le 00 asks for 256 bytes.
  EXPECT_EQ(hex(send(wideApdu)), "6100") << "256 bytes announced as 61 00";
  r = send("00C0000000");
  EXPECT_EQ(rawPublic(big.get(), payload(r)), wide);
  // Goes back to the 1024-bit key, whose 128-byte result does fit the status byte and is announced
  // as 80 hex.
  EXPECT_EQ(swOf("902A081000"), "9000");
  EXPECT_EQ(hex(send("902E000080" + hex(block))), "6180");
  r = send("00C0000080");
  EXPECT_EQ(rawPublic(small.get(), payload(r)), block);
}

TEST_F(KeysTest, PreloadedKeyAndCertificate) {
  Pkey key = generateRsa(1024);
  const Bytes certificate = randomBytes(300);
  const Bytes r = randomBytes(20);
  // Slot 4 is zero-based, so it is chosen below with P2 50, which is (4 + 1) * 16. The random
  // certificate bytes show that this test needs no parsable certificate, and its length of 300 is
  // read back as 012C.
  control({{"cmd", "load-slot"}, {"slot", 4}, {"key", hex(privateKeyDer(key.get()))},
           {"certificate", hex(certificate)}, {"r", hex(r)}, {"kind", 2}});
  selectToken();
  verifyResetPin();
  EXPECT_EQ(hex(send("00CA019108")), "01000000000200009000");
  EXPECT_EQ(hex(send("00CA015502")), "012C9000");
  EXPECT_EQ(hex(send("00CA014514")), hex(r) + "9000");
  EXPECT_EQ(hex(send("00B093000A")), hex(Bytes(certificate.begin(), certificate.begin() + 10)) + "9000");
  // A loaded key must leave the same public record as a generated one: the header 01 20, the
  // modulus, the exponent 00010001, and zeros from byte 134 up to 262.
  Bytes expected = concat(Bytes{0x01, 0x20}, concat(component(key.get(), "n", 128), Bytes{0x00, 0x01, 0x00, 0x01}));
  expected.resize(262, 0);
  EXPECT_EQ(publicRecord(4), expected);
  EXPECT_EQ(swOf("902A085000"), "9000");
  const Bytes block = blockFor(128);
  // The test holds the private key here, so the card's result can be compared directly with its
  // own computation.
  EXPECT_EQ(hex(send("902E000080" + hex(block))), hex(rawPrivate(key.get(), block)) + "9000");
}

}  // namespace
}  // namespace cardtest
