/*
 * Turns hex text into card commands and checks what comes back. A table row's text passes through
 * hex() into bytes, send() hands them to the fixture's card, and sw() and payload() split the
 * reply into its last two bytes and the data before them. The helpers share that one card, so a
 * selection, a PIN check or a reply mode set by one call carries over to the next.
 */
#include "tests/emulator_card/card_harness.h"

#include "platform/settings.h"

namespace cardtest {

Bytes hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    // Characters that are not hex digits are skipped, so table rows may hold spaces. A digit left
    // without a partner at the end is dropped: "90 0" gives the single byte 90.
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

std::string hex(const Bytes& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

std::string sw(const Bytes& response) {
  // The prefix keeps a truncated reply from ever matching an expected status word.
  if (response.size() < 2) return "short:" + hex(response);
  return hex(Bytes(response.end() - 2, response.end()));
}

Bytes payload(const Bytes& response) {
  if (response.size() < 2) return {};
  return Bytes(response.begin(), response.end() - 2);
}

Bytes CardTest::selectToken() {
  direct();
  const Bytes r = send("00A4040007D4106509900080");
  EXPECT_EQ(sw(r), "9000");
  return payload(r);
}

void CardTest::selectInfo() { EXPECT_EQ(swOf("00A4040007D4106509900050"), "9000"); }

void CardTest::verifyResetPin() {
  const std::string& pin = plat::settings().resetPin;
  // The APDU below has a fixed Lc of 08, so a PIN of another length would make it malformed.
  ASSERT_EQ(pin.size(), 8u);
  EXPECT_EQ(sw(card.transmit([&] {
              Bytes apdu = hex("0020000108");
              apdu.insert(apdu.end(), pin.begin(), pin.end());
              return apdu;
            }())),
            "9000");
}

void CardTest::runTable(const std::vector<Case>& table) {
  for (const Case& row : table) {
    const Bytes expected = hex(row.expected);
    const Bytes got = send(row.apdu);
    if (expected.size() == 2) {
      EXPECT_EQ(sw(got), hex(expected)) << row.name << ": " << row.apdu;
    } else {
      EXPECT_EQ(hex(got), hex(expected)) << row.name << ": " << row.apdu;
    }
  }
}

}  // namespace cardtest
