// Files and data objects of the token applet: SELECT EF, READ and UPDATE
// BINARY in both addressing forms with their bounds, GET and PUT DATA,
// CERT_CLEAR.
#include "tests/emulator_card/card_harness.h"

namespace cardtest {
namespace {

// The rows run on one card in order: the current file and the bytes written earlier carry over to
// the later reads.
TEST_F(CardTest, FilesReadAndWriteInBothForms) {
  selectToken();
  // With the top bit of P1 set, the low bits name the file and P2 is the offset, so 00B0830102
  // reads 02 03 from F803 at 1. Otherwise P1 and P2 form the offset. The certificate file ends at
  // 0x08FF, where a read of five bytes is cut to one, yet a write that crosses the end is refused
  // whole. The short form also changes the current file, as the last row shows.
  runTable({
      {"no current file", "00B0000010", "6986"},
      {"no current file to write", "00D6000002AABB", "6986"},
      {"unknown file", "00A4000002F81D", "6A82"},
      {"not an F8 file", "00A40000023F00", "6A82"},
      {"select F803", "00A4000002F803", "9000"},
      {"write at 0", "00D6000003010203", "9000"},
      {"write at 0x0100", "00D6010002AABB", "9000"},
      {"read at 0", "00B0000004", "0102030090 00"},
      {"read at 0x00FF", "00B000FF03", "00AABB9000"},
      {"short file id form selects F803", "00B0830102", "02039000"},
      {"last byte of the certificate file", "00B008FF05", "009000"},
      {"offset at the end", "00B0090001", "6B00"},
      {"write across the end", "00D608FF020102", "6700"},
      {"public-key file is 262 bytes", "00A4000002F804", "9000"},
      {"its last byte", "00B0010510", "009000"},
      {"past it", "00B0010601", "6B00"},
      {"write its last byte", "00D60105017F", "9000"},
      {"one more", "00D60105027F7F", "6700"},
      {"short file id form of F801 at 255", "00B081FF01", "009000"},
      {"read stays on F801", "00B0000001", "009000"},
  });
  const auto file = card.control({{"cmd", "read-file"}, {"file", "F803"}});
  EXPECT_EQ(file.at("data").get<std::string>().substr(0, 6), "010203");
}

TEST_F(CardTest, DataObjectsAndTheirLengths) {
  selectToken();
  const Bytes info = payload(send("00CA01115E"));
  ASSERT_EQ(info.size(), 94u);
  EXPECT_EQ(std::string(info.begin(), info.begin() + 12), "LumoraToken ");
  // The text field is padded with spaces, not zeros.
  EXPECT_EQ(info[31], ' ');
  EXPECT_EQ(info[88], 16);
  EXPECT_EQ(info[89], 6);
  const std::string csn = state().at("factory").at("csn");
  // The serial number sits in bytes 80 to 87 and must match the factory value in the card's state.
  EXPECT_EQ(hex(Bytes(info.begin() + 80, info.begin() + 88)), csn);

  const Bytes issuer = payload(send("00CA01F086"));
  // The issuer record is 2 header bytes, a 128-byte modulus (0x20 words of 4) and a 4-byte
  // exponent, 134 or 0x86 in all.
  ASSERT_EQ(issuer.size(), 134u);
  EXPECT_EQ(hex(Bytes(issuer.begin(), issuer.begin() + 2)), "0120");
  // The top bit of the modulus is set, so the key has its full 1024 bits.
  EXPECT_EQ(issuer[2] & 0x80, 0x80);
  EXPECT_EQ(hex(Bytes(issuer.end() - 4, issuer.end())), "00010001");

  // P2 picks the object: 91 is the slot list, 51 to 57 are the length objects of seven slots, and
  // 41 upwards the R values. Writes need the exact length. An R value can be written without the
  // PIN but not read, so its read-back waits for the table after VERIFY.
  runTable({
      {"empty slot list", "00CA019108", "00000000000000009000"},
      {"status byte", "00CA019201", "009000"},
      {"empty length object", "00CA015102", "00009000"},
      {"length of slot 7", "00CA015702", "00009000"},
      {"no slot 8", "00CA015802", "6A88"},
      {"unknown object", "00CA019301", "6A88"},
      {"other P1", "00CA021101", "6A88"},
      {"R needs the PIN", "00CA014114", "6982"},
      {"write the slot list", "00DA010108 0201050000000000", "6A88"},
      {"slot list", "00DA019108 0201050000000000", "9000"},
      {"read back", "00CA019108", "02010500000000009000"},
      {"slot list wrong length", "00DA019107 01010500000000", "6700"},
      {"length object", "00DA015302 0810", "9000"},
      {"read back", "00CA015302", "08109000"},
      {"length object too long", "00DA015303 000810", "6700"},
      {"R value", "00DA014314 0102030405060708090A0B0C0D0E0F1011121314", "9000"},
      {"R value too short", "00DA014313 0102030405060708090A0B0C0D0E0F10111213", "6700"},
      {"token info is read-only", "00DA011101 00", "6A88"},
  });
  verifyResetPin();
  // The first row also shows that the refused 19-byte write left the earlier 20 bytes untouched.
  runTable({
      {"R after the PIN", "00CA014314", "0102030405060708090A0B0C0D0E0F10111213149000"},
      {"another slot's R is zero", "00CA014414", "00000000000000000000000000000000000000009000"},
  });
}

// P1 is the low byte of the file id. For slot index 1, F807 holds the certificate and F808 the
// public key, and the two are cleared separately to show which one the key depends on.
TEST_F(CardTest, CertClearZeroesOneFileAndDropsTheSlotKey) {
  selectToken();
  control({{"cmd", "load-slot"}, {"slot", 1}, {"generate", 1024}, {"certificate", "3082000101"}});
  EXPECT_EQ(state().at("slots")[1].at("keyBits"), 1024);
  // Clearing is repeatable and works with or without Lc, but file numbers 0 and 29 (0x1D) do not
  // exist.
  runTable({
      {"select F807", "00A4000002F807", "9000"},
      {"certificate is there", "00B0000005", "30820001019000"},
      {"clear the certificate file", "900C070000", "9000"},
      {"again, already empty", "900C070000", "9000"},
      {"without Lc", "900C0700", "9000"},
      {"certificate is gone", "00B0000005", "00000000009000"},
      {"no file 29", "900C1D0000", "6A82"},
      {"no file 0", "900C000000", "6A82"},
  });
  EXPECT_EQ(state().at("slots")[1].at("keyBits"), 1024) << "the certificate file holds no key";
  EXPECT_EQ(swOf("900C080000"), "9000");
  EXPECT_EQ(state().at("slots")[1].at("keyBits"), 0) << "clearing the public-key file drops the key";
  EXPECT_EQ(state().at("slots")[1].at("certLength"), 5) << "the card never updates length objects by itself";
}

}  // namespace
}  // namespace cardtest
