// The PIN login, certificates and R values with the identity check, the
// private-key operations and the information commands of LumoraTokenAPI.so,
// against the emulated token loaded with keys and certificates made by
// openssl (fixtures/make_token_certs.sh).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/userapi/tokenapi_fixture.h"

namespace {

using namespace tokenapi_test;

std::string fixture(const std::string& name) { return std::string(TOKEN_CERTS) + "/" + name; }

std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kPin = "24681357";
const std::string kBusinessR = "000102030405060708090a0b0c0d0e0f10111213";
const std::string kPersonR = "202122232425262728292a2b2c2d2e2f30313233";

// Business entry: number 1234567890, signing key slot 0, encryption slot 1.
// Person 1 (finger slot 0, the one the tests present): 9001011234567,
// signing slot 2, encryption slot 3. Person 0: signing slot 4, no
// encryption key.
std::vector<uint8_t> keyDirectory(const std::string& personIdn = "9001011234567") {
  std::vector<uint8_t> d = directoryPlaintext();
  d[11] = 0;
  d[12] = 1;
  auto person = [&](int p) { return d.begin() + 16 + 20 * p; };
  std::copy(personIdn.begin(), personIdn.end(), person(1) + 1);
  person(1)[14] = 2;
  person(1)[15] = 3;
  person(0)[14] = 4;
  person(0)[15] = '0';
  return d;
}

class TokenCalls : public TokenApiLibrary {
 protected:
  void SetUp() override {
    TokenApiLibrary::SetUp();
    loadDirectory(keyDirectory());
    loadSlot(0, "business_sign", kBusinessR, "21");
    loadSlot(1, "business_enc", "", "22");
    loadSlot(2, "person_sign", kPersonR, "23");
    loadSlot(3, "person_enc", "", "24");
    setPin(kPin, 5);
    ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  }
  void loadSlot(int slot, const std::string& name, const std::string& r, const std::string& kind) {
    std::string request = "{\"cmd\":\"load-slot\",\"slot\":" + std::to_string(slot) + ",\"key\":\"" +
                          hexOf(fileBytes(fixture(name + ".key"))) + "\",\"certificate\":\"" +
                          hexOf(fileBytes(fixture(name + ".der"))) + "\",\"kind\":\"" + kind + "\"";
    if (!r.empty()) request += ",\"r\":\"" + r + "\"";
    emu_->ctl({"card", "0", request + "}"});
  }
  void setPin(const std::string& pin, int tries) {
    emu_->ctl({"card", "0", "{\"cmd\":\"set-pin\",\"pin\":\"" + pin + "\",\"tries\":" + std::to_string(tries) + "}"});
  }
  // The steps after an open and a fingerprint login (person 1).
  std::vector<std::string> loggedIn(std::vector<std::string> steps) {
    emu_->ctl({"finger", "0", "aaa"});
    steps.insert(steps.begin(), {"open", "login"});
    auto a = run(steps);
    EXPECT_GE(a.size(), 2u);
    if (a.size() < 2) return {};
    EXPECT_EQ(a[1], "login 0");
    return {a.begin() + 2, a.end()};
  }
  size_t traceCount(const std::string& what) const {
    const std::string t = emu_->traceText();
    size_t n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
  std::string pinCache(const State& s) const { return hexOf({s.bytes.begin() + 96, s.bytes.begin() + 112}); }
};

const std::string kZeroCache(32, '0');

TEST_F(TokenCalls, PinLoginLogoutAndTheCache) {
  // Before any fingerprint: 105, and no VERIFY reaches the token.
  auto a = run({"open", "pin:" + std::string(kPin)});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "pin 105");
  EXPECT_EQ(traceCount("card apdu > 00200001"), 0u) << emu_->traceText();

  setPin(kPin, 4);
  a = loggedIn({"pin:13572468", "state", "pin:" + std::string(kPin), "state", "logout", "logout", "state",
                "pin:" + std::string(kPin), "close", "state"});
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], "pin " + std::to_string(0x63C3)) << "wrong PIN, three tries left";
  EXPECT_EQ(stateOf(a[1]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[1])), kZeroCache);
  EXPECT_EQ(a[2], "pin 0");
  EXPECT_EQ(stateOf(a[3]).pinLogin(), 1);
  EXPECT_EQ(pinCache(stateOf(a[3])), hexOf(std::vector<uint8_t>(kPin, kPin + 8)) + std::string(16, '0'));
  EXPECT_EQ(a[4], "logout 0");
  EXPECT_EQ(a[5], "logout 143");
  EXPECT_EQ(stateOf(a[6]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[6])), kZeroCache);
  EXPECT_EQ(a[7], "pin 0");
  EXPECT_EQ(a[8], "close 0");
  EXPECT_EQ(stateOf(a[9]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[9])), kZeroCache);
}

TEST_F(TokenCalls, CertificatesAndRValuesPassTheIdentityCheck) {
  // The expected values are openssl's; check the business one against the
  // known answer for "1234567890" and R 00..13 hashed twice with SHA-1.
  ASSERT_EQ(fileText(fixture("business_sign.vid")), "a4a45b8805e9c34e8f622c9e7f0a8ff1a017c772");
  struct Row {
    std::string step, expected;
  };
  const std::vector<Row> rows = {
      {"r:1:1", "r 143 " + std::string(40, '0')},  // before the PIN login
      {"cert:1:1", "cert 0 " + std::to_string(fileBytes(fixture("business_sign.der")).size()) + " " +
                       hexOf(fileBytes(fixture("business_sign.der")))},
      {"cert:1:2", "cert 0 " + std::to_string(fileBytes(fixture("business_enc.der")).size()) + " " +
                       hexOf(fileBytes(fixture("business_enc.der")))},
      {"cert:2:1", "cert 0 " + std::to_string(fileBytes(fixture("person_sign.der")).size()) + " " +
                       hexOf(fileBytes(fixture("person_sign.der")))},
      {"cert:2:2", "cert 0 " + std::to_string(fileBytes(fixture("person_enc.der")).size()) + " " +
                       hexOf(fileBytes(fixture("person_enc.der")))},
      {"cert:3:1", "cert 4000 -1 "},
      {"cert:2:3", "cert 4000 -1 "},
      {"pin:" + std::string(kPin), "pin 0"},
      {"r:1:1", "r 0 " + kBusinessR},  // SHA-1
      {"r:1:2", "r 0 " + kBusinessR},  // the signing key's R for either kind
      {"r:2:1", "r 0 " + kPersonR},    // SHA-256
      {"r:2:2", "r 0 " + kPersonR},
      {"r:0:1", "r 4000 " + std::string(40, '0')},
  };
  std::vector<std::string> steps;
  for (const Row& r : rows) steps.push_back(r.step);
  const auto a = loggedIn(steps);
  ASSERT_EQ(a.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(a[i], rows[i].expected) << rows[i].step;
  // The 894-byte certificate is read in 240-byte pieces.
  EXPECT_GT(traceCount("card apdu > 00B08B00F0"), 0u) << "slot 2's file by its short identifier";
  EXPECT_GT(traceCount("card apdu > 00B002D0"), 0u) << "the last piece at offset 720";
}

TEST_F(TokenCalls, IdentityAndKeyFaults) {
  // The person's number no longer matches the certificate's identity hash.
  loadDirectory(keyDirectory("9001011234568"));
  auto a = loggedIn({"pin:" + std::string(kPin), "r:2:1", "cert:2:1"});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "r 4006 " + std::string(40, '0')) << "no R after a failed identity check";
  EXPECT_EQ(a[2].substr(0, 7), "cert 0 ") << "the certificate itself is still handed out";

  // A signing certificate without identity data: 4005 for both kinds; an
  // entry without an encryption key: 4002.
  loadDirectory(keyDirectory());
  loadSlot(2, "person_enc", kPersonR, "23");
  a = loggedIn({"pin:" + std::string(kPin), "cert:2:1", "cert:2:2", "r:2:1"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[1].substr(0, 10), "cert 4005 ");
  EXPECT_EQ(a[2].substr(0, 10), "cert 4005 ");
  EXPECT_EQ(a[3], "r 4005 " + std::string(40, '0'));

  std::vector<uint8_t> noEncryption = keyDirectory();
  noEncryption[16 + 20 + 15] = '0';
  loadDirectory(noEncryption);
  loadSlot(2, "person_sign", kPersonR, "23");
  a = loggedIn({"pin:" + std::string(kPin), "cert:2:2", "dec:2:2:" + std::string(512, '1')});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "cert 4002 -1 ");
  EXPECT_EQ(a[2].substr(0, 9), "dec 4002 ");
  EXPECT_EQ(traceCount("card apdu > 902A"), 0u) << "nothing sent for a missing key";
}

}  // namespace
