// The PIN login, certificates and R values with the identity check, the
// private-key operations and the information commands of LumoraTokenAPI.so,
// against the emulated token loaded with keys and certificates made by
// openssl (fixtures/make_token_certs.sh).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/userapi/tokenapi_fixture.h"

namespace {

using namespace tokenapi_test;

std::string fixture(const std::string& name) { return std::string(TOKEN_CERTS) + "/" + name; }

// A file that cannot be opened yields an empty vector rather than an error, so a missing fixture
// shows up only in later comparisons.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
std::string fileText(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kPin = "24681357";
// Each R value is 20 bytes in hex, 00 to 13 and 20 to 33. They share no byte, so an answer shows
// whose value was read.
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
  // Person 1 starts at 16 + 20 = 36, so the 13 digits go to bytes 37 to 49, the signing slot to 50
  // and the encryption slot to 51.
  auto person = [&](int p) { return d.begin() + 16 + 20 * p; };
  std::copy(personIdn.begin(), personIdn.end(), person(1) + 1);
  person(1)[14] = 2;
  person(1)[15] = 3;
  person(0)[14] = 4;
  // The character '0' is 48, outside the slots 0 to 6, and so means that there is no key.
  person(0)[15] = '0';
  return d;
}

// Gives each test a token with four loaded key slots, a known PIN and an enrolled finger belonging
// to person 1. Tests then change single parts of it, by loading a slot or directory again or by
// setting the PIN, before they run further steps.
class TokenCalls : public TokenApiLibrary {
 protected:
  void SetUp() override {
    // Has to come first: the loading below talks to the emulator through emu_.
    TokenApiLibrary::SetUp();
    loadDirectory(keyDirectory());
    loadSlot(0, "business_sign", kBusinessR, "21");
    loadSlot(1, "business_enc", "", "22");
    loadSlot(2, "person_sign", kPersonR, "23");
    loadSlot(3, "person_enc", "", "24");
    setPin(kPin, 5);
    ASSERT_NO_FATAL_FAILURE(enrolFirstFinger());
  }
  // Writes a key and its certificate into one slot by an emulator command. The JSON is put
  // together by hand, which works because its values are hex or plain digits and need no escaping.
  // An empty r leaves the field out, as for the encryption slots.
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
    // The two steps are put in front and their answers cut off again at the end, so index 0 in the
    // result is the caller's own first step.
    steps.insert(steps.begin(), {"open", "login"});
    auto a = run(steps);
    EXPECT_GE(a.size(), 2u);
    // With fewer than two answers, begin() + 2 would lie past the end. The empty result then fails
    // the caller's size check.
    if (a.size() < 2) return {};
    EXPECT_EQ(a[1], "login 0");
    return {a.begin() + 2, a.end()};
  }
  // Counts in everything traced so far, not just in the last run. A test interested in one phase
  // has to take the count before it and compare.
  size_t traceCount(const std::string& what) const {
    const std::string t = emu_->traceText();
    size_t n = 0;
    for (size_t at = t.find(what); at != std::string::npos; at = t.find(what, at + 1)) ++n;
    return n;
  }
  std::string pinCache(const State& s) const { return hexOf({s.bytes.begin() + 96, s.bytes.begin() + 112}); }
};

// 16 zero bytes written as 32 hex digits, the form pinCache returns.
const std::string kZeroCache(32, '0');

TEST_F(TokenCalls, PinLoginLogoutAndTheCache) {
  // Before any fingerprint: 105, and no VERIFY reaches the token.
  auto a = run({"open", "pin:" + std::string(kPin)});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "pin 105");
  EXPECT_EQ(traceCount("card apdu > 00200001"), 0u) << emu_->traceText();

  // One wrong PIN takes the four tries to three. The token's status word 63C3 comes back unchanged
  // as the result, in decimal: 25539.
  setPin(kPin, 4);
  a = loggedIn({"pin:13572468", "state", "pin:" + std::string(kPin), "state", "logout", "logout", "state",
                "pin:" + std::string(kPin), "close", "state"});
  ASSERT_EQ(a.size(), 10u);
  EXPECT_EQ(a[0], "pin " + std::to_string(0x63C3)) << "wrong PIN, three tries left";
  EXPECT_EQ(stateOf(a[1]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[1])), kZeroCache);
  EXPECT_EQ(a[2], "pin 0");
  EXPECT_EQ(stateOf(a[3]).pinLogin(), 1);
  // The cache holds the eight characters of the PIN as bytes, followed by eight zero bytes, here
  // 16 hex digits.
  EXPECT_EQ(pinCache(stateOf(a[3])), hexOf(std::vector<uint8_t>(kPin, kPin + 8)) + std::string(16, '0'));
  EXPECT_EQ(a[4], "logout 0");
  // The first logout dropped the PIN login but not the fingerprint login, so the second gets 143
  // and not 105, and the PIN can be given again without a new finger.
  EXPECT_EQ(a[5], "logout 143");
  EXPECT_EQ(stateOf(a[6]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[6])), kZeroCache);
  EXPECT_EQ(a[7], "pin 0");
  EXPECT_EQ(a[8], "close 0");
  EXPECT_EQ(stateOf(a[9]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[9])), kZeroCache);

  // A process that ends logged in leaves no PIN behind once it was the last.
  a = loggedIn({"pin:" + std::string(kPin), "state"});
  ASSERT_EQ(a.size(), 2u);
  ASSERT_EQ(stateOf(a[1]).pinLogin(), 1);
  a = run({"state"});
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(stateOf(a[0]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[0])), kZeroCache);
}

TEST_F(TokenCalls, CertificatesAndRValuesPassTheIdentityCheck) {
  // The expected values are openssl's; check the business one against the
  // known answer for "1234567890" and R 00..13 hashed twice with SHA-1.
  ASSERT_EQ(fileText(fixture("business_sign.vid")), "a4a45b8805e9c34e8f622c9e7f0a8ff1a017c772");
  struct Row {
    std::string step, expected;
  };
  // The rows run in this order in one process, and the place of the pin row matters: r:1:1 is
  // refused with 143 above it and succeeds below it, while the certificates need no PIN.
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
  // Steps and expectations come from the same rows, so answer i always belongs to row i.
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(a[i], rows[i].expected) << rows[i].step;
  // The 894-byte certificate is read in 240-byte pieces.
  EXPECT_GT(traceCount("card apdu > 00B08B00F0"), 0u) << "slot 2's file by its short identifier";
  // Offset 02D0 is 720, three full pieces of 240; 894 - 720 leaves 174 bytes for the fourth.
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
  // Slot 2 now holds a certificate meant for encryption, but still has an R value, so the 4005
  // answers come from the certificate and not from a missing R.
  loadSlot(2, "person_enc", kPersonR, "23");
  a = loggedIn({"pin:" + std::string(kPin), "cert:2:1", "cert:2:2", "r:2:1"});
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[1].substr(0, 10), "cert 4005 ");
  // Slot 3's own certificate is untouched. It is refused because the check uses the signing
  // certificate for both kinds.
  EXPECT_EQ(a[2].substr(0, 10), "cert 4005 ");
  EXPECT_EQ(a[3], "r 4005 " + std::string(40, '0'));

  std::vector<uint8_t> noEncryption = keyDirectory();
  // Byte 16 + 20 + 15 = 51 is person 1's encryption slot.
  noEncryption[16 + 20 + 15] = '0';
  loadDirectory(noEncryption);
  // Puts the proper signing certificate back, so that the missing encryption key is the only fault
  // left.
  loadSlot(2, "person_sign", kPersonR, "23");
  // 512 hex digits are 256 bytes, a length that a 2048-bit key accepts, so the refusal cannot be
  // due to the size.
  a = loggedIn({"pin:" + std::string(kPin), "cert:2:2", "dec:2:2:" + std::string(512, '1')});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[1], "cert 4002 -1 ");
  EXPECT_EQ(a[2].substr(0, 9), "dec 4002 ");
  EXPECT_EQ(traceCount("card apdu > 902A"), 0u) << "nothing sent for a missing key";
}

// EMSA-PKCS1-v1_5 block of `bytes` length around a digest openssl made.
std::vector<uint8_t> signatureBlock(size_t bytes, const std::string& digestInfo, const std::vector<uint8_t>& digest) {
  const std::vector<uint8_t> info = unhex(digestInfo);
  std::vector<uint8_t> block(bytes, 0xFF);
  block[0] = 0x00;
  block[1] = 0x01;
  // For 256 bytes and SHA-256 the tail is 19 + 32 = 51: the zero separator lands at 204 and FF
  // fills 2 to 203. For 128 bytes and SHA-1 it is 15 + 20 = 35, with the separator at 92.
  const size_t tail = info.size() + digest.size();
  block[bytes - tail - 1] = 0x00;
  std::copy(info.begin(), info.end(), block.end() - static_cast<long>(tail));
  std::copy(digest.begin(), digest.end(), block.end() - static_cast<long>(digest.size()));
  return block;
}

int shell(const std::string& command) { return std::system(command.c_str()); }

TEST_F(TokenCalls, SignaturesVerifyWithOpensslAndDecryptionsRecoverItsPlaintext) {
  const std::string dir = emu_->directory();
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // openssl reads it.
  std::ofstream(dir + "/message") << "the message the token signs";
  // -binary gives the raw digest. Hex text would have the wrong length both for signatureBlock and
  // for the verification below.
  ASSERT_EQ(shell("openssl dgst -sha256 -binary " + dir + "/message > " + dir + "/sha256"), 0);
  ASSERT_EQ(shell("openssl dgst -sha1 -binary " + dir + "/message > " + dir + "/sha1"), 0);
  const auto personBlock = signatureBlock(256, "3031300d060960864801650304020105000420", fileBytes(dir + "/sha256"));
  const auto businessBlock = signatureBlock(128, "3021300906052b0e03021a05000414", fileBytes(dir + "/sha1"));
  std::ofstream(dir + "/secret") << "sixteen byte key";
  ASSERT_EQ(shell("openssl pkeyutl -encrypt -certin -inkey " + fixture("person_enc.pem") + " -in " + dir +
                  "/secret -out " + dir + "/person.enc"),
            0);
  ASSERT_EQ(shell("openssl pkeyutl -encrypt -certin -inkey " + fixture("business_enc.pem") + " -in " + dir +
                  "/secret -out " + dir + "/business.enc"),
            0);

  // The first signature is asked for before the PIN, the same one again after it. The last two
  // steps are refusals: kind 2 for signing, and 400 digits, a block of 200 bytes.
  const auto a = loggedIn({"sign:2:1:" + hexOf(personBlock), "pin:" + std::string(kPin), "sign:2:1:" + hexOf(personBlock),
                           "sign:1:1:" + hexOf(businessBlock), "dec:2:2:" + hexOf(fileBytes(dir + "/person.enc")),
                           "dec:1:2:" + hexOf(fileBytes(dir + "/business.enc")), "sign:2:2:" + hexOf(personBlock),
                           "sign:2:1:" + std::string(400, '1')});
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[0].substr(0, 9), "sign 143 ") << "no PIN login";
  EXPECT_EQ(a[1], "pin 0");
  struct Signed {
    std::string answer, certificate, digest, name;
  };
  for (const Signed& s : {Signed{a[2], "person_sign.pem", "sha256", "person"},
                          Signed{a[3], "business_sign.pem", "sha1", "business"}}) {
    ASSERT_EQ(s.answer.substr(0, 7), "sign 0 ") << s.name;
    const auto signature = unhex(s.answer.substr(7));
    std::ofstream(dir + "/" + s.name + ".sig", std::ios::binary)
        .write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(signature.size()));
    // openssl takes the raw digest file and builds the expected digest header from the digest
    // option itself, so a wrong header in signatureBlock would make this fail.
    EXPECT_EQ(shell("openssl pkeyutl -verify -certin -inkey " + fixture(s.certificate) + " -pkeyopt digest:" + s.digest +
                    " -in " + dir + "/" + s.digest + " -sigfile " + dir + "/" + s.name + ".sig > /dev/null"),
              0)
        << s.name;
  }
  // The raw private operation: the PKCS#1 type-2 block with the plaintext last.
  const std::string secret = hexOf(std::vector<uint8_t>{'s', 'i', 'x', 't', 'e', 'e', 'n', ' ', 'b', 'y', 't', 'e', ' ', 'k', 'e', 'y'});
  for (const std::string& d : {a[4], a[5]}) {
    // After the result 0 the output starts with the bytes 00 02. The padding is still there,
    // because the library returns the raw block and leaves unpadding to the caller.
    ASSERT_EQ(d.substr(0, 10), "dec 0 0002") << d;
    // The last 34 digits are the 00 that ends the padding and the 16 bytes of the secret.
    EXPECT_EQ(d.substr(d.size() - 34), "00" + secret);
  }
  EXPECT_EQ(a[4].size(), 6u + 512u);
  EXPECT_EQ(a[5].size(), 6u + 256u);
  EXPECT_EQ(a[6].substr(0, 10), "sign 4000 ") << "signing takes kind 1 only";
  EXPECT_EQ(a[7].substr(0, 10), "sign 4000 ") << "a 200-byte block";
  // The 256-byte form carries the first byte in P2; the 200-byte block was
  // refused only after VERIFY and SET_KEY had gone out.
  EXPECT_GT(traceCount("card apdu > 902E0100FF"), 0u) << emu_->traceText();
  // The two are the good signature and the 200-byte one. The attempts without a PIN and with kind
  // 2 must have stopped before selecting a key.
  EXPECT_EQ(traceCount("card apdu > 902A0830"), 2u) << "slot 2 selected for both person signatures";
}

TEST_F(TokenCalls, KeySelectionAndCachedPinFaultsStopTheOperation) {
  const std::string block(512, '1');
  // SET_KEY refused: no key operation on whatever key was selected before.
  emu_->ctl({"card", "0", "{\"cmd\":\"inject\",\"cla\":\"90\",\"ins\":\"2A\",\"sw\":\"6A88\",\"count\":1}"});
  auto a = loggedIn({"pin:" + std::string(kPin), "sign:2:1:" + block});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1].substr(0, 9), "sign 104 ");
  EXPECT_EQ(traceCount("card apdu > 902E"), 0u) << emu_->traceText();

  // The token's PIN changes underneath a process that holds the login: the
  // cached PIN is refused once, the login and the cache are dropped, and no
  // further VERIFY uses up the token's tries.
  emu_->ctl({"finger", "0", "aaa"});
  const std::string changed = emu_->directory() + "/pin-changed";
  // Creates the file at the latest when the test is left, so the probe is not kept waiting if an
  // assertion fails first.
  FileOnExit letGo{changed};
  Probe p({"open", "login", "pin:" + std::string(kPin), "state", "signal:" + emu_->directory() + "/logged-in",
           "wait:" + changed, "sign:2:1:" + block, "state", "sign:2:1:" + block, "dec:2:2:" + block, "r:2:1"});
  // The PIN may change only after the probe has logged in with the old one; otherwise its pin step
  // would fail and nothing would be cached.
  ASSERT_EQ(p.waitFor("signal"), "signal");
  setPin("99990000", 5);
  // Taken after the login and before the probe goes on, so the login's own VERIFY is already
  // included and the difference covers the later steps alone.
  const size_t verifiesBefore = traceCount("card apdu > 00200001");
  std::ofstream(changed) << "1";
  a = p.answers();
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(stateOf(a[3]).pinLogin(), 1);
  // This call sends the cached PIN and is refused. The three after it find no login in the shared
  // state and answer 143 by themselves, which is why the count grows by exactly one.
  EXPECT_EQ(a[6].substr(0, 9), "sign 143 ");
  EXPECT_EQ(stateOf(a[7]).pinLogin(), 0);
  EXPECT_EQ(pinCache(stateOf(a[7])), kZeroCache);
  EXPECT_EQ(a[8].substr(0, 9), "sign 143 ");
  EXPECT_EQ(a[9].substr(0, 8), "dec 143 ");
  EXPECT_EQ(a[10].substr(0, 6), "r 143 ");
  EXPECT_EQ(traceCount("card apdu > 00200001"), verifiesBefore + 1) << emu_->traceText();
}

TEST_F(TokenCalls, RValueReadsAreRetriedOnceAfterTheCachedPin) {
  auto inject = [&](int count) {
    emu_->ctl({"card", "0", "{\"cmd\":\"inject\",\"cla\":\"00\",\"ins\":\"CA\",\"p2\":\"43\",\"sw\":\"6982\",\"count\":" +
                                std::to_string(count) + "}"});
  };
  // One refusal with 6982: the first read fails, the cached PIN is presented, and the second read
  // succeeds.
  inject(1);
  auto a = loggedIn({"pin:" + std::string(kPin), "r:2:1"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "r 0 " + kPersonR);
  // Removes whatever may be left of the first injection, so that exactly two refusals follow: the
  // retry fails as well and there is no third read.
  emu_->ctl({"card", "0", "{\"cmd\":\"clear-injections\"}"});
  inject(2);
  a = loggedIn({"pin:" + std::string(kPin), "r:2:1"});
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[1], "r 104 " + std::string(40, '0'));
}

TEST_F(TokenCalls, ReplyLengthsAreBounded) {
  // A certificate length object above the 2,080 bytes a slot holds.
  const std::string selectKeys = "apdu:00A4040007D410650990008000";
  // The second command writes the length 0821, which is 2081 and so one byte over the limit. It
  // needs the selection before it, and both have to precede the certificate read.
  auto a = loggedIn({selectKeys, "apdu:00DA015302082100", "cert:2:1", "pin:" + std::string(kPin), "r:2:1",
                     "devauth:0:", "devauth:0:long", "devauth:0:" + std::string(510, 'a')});
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[1], "apdu 0 9000");
  EXPECT_EQ(a[2].substr(0, 10), "cert 4002 ");
  // The R value fails as well, since its identity check has to read the same certificate.
  EXPECT_EQ(a[4].substr(0, 6), "r 4002");
  EXPECT_EQ(a[5].substr(0, 13), "devauth 4000 ") << "no challenge";
  EXPECT_EQ(a[6].substr(0, 13), "devauth 4000 ") << "256 bytes do not fit the length byte";
  EXPECT_EQ(a[7].substr(0, 13), "devauth 0 16 ") << "255 bytes, a 16-byte answer";
}

TEST_F(TokenCalls, AFailedVerificationStopsTheCallsThatNeedThePinLogin) {
  // Logged in with the finger and the PIN, then a verification with an
  // unknown finger (three attempts), then a good one again.
  emu_->ctl({"finger", "0", "aaa", "unknown", "unknown", "unknown", "aaa"});
  const std::string failed = emu_->directory() + "/verification-failed";
  const std::string cleared = emu_->directory() + "/trace-cleared";
  FileOnExit letGo{cleared};
  const std::string block(512, '1');
  struct Row {
    std::string step, answer;
  };
  // Every call that checks the PIN login. bioGenDevAuth reads the stored
  // current user, so only the PIN-login check can stop it; the others find
  // no current user in the failed verification first.
  const std::vector<Row> rows = {
      {"devauth:0:00112233", "devauth 143 -1 "},
      {"sign:2:1:" + block, "sign 105 "},
      {"dec:2:2:" + block, "dec 105 "},
      {"r:2:1", "r 105 "},
      {"idn:2", "idn 105 "},
  };
  std::vector<std::string> steps = {"open", "login", "pin:" + std::string(kPin), "login", "signal:" + failed,
                                    "wait:" + cleared};
  for (const Row& r : rows) steps.push_back(r.step);
  steps.insert(steps.end(), {"state", "signal:" + emu_->directory() + "/calls-done", "login", "devauth:0:00112233"});
  Probe p(steps);
  ASSERT_EQ(p.waitFor("signal"), "signal");
  emu_->ctl({"trace", "--clear"});
  std::ofstream(cleared) << "1";
  ASSERT_EQ(p.waitFor("signal"), "signal");
  const std::string traffic = emu_->traceText();
  const auto a = p.answers();
  ASSERT_EQ(a.size(), steps.size());
  EXPECT_EQ(a[0], "open 0 99");
  EXPECT_EQ(a[1], "login 0");
  EXPECT_EQ(a[2], "pin 0");
  EXPECT_EQ(a[3], "login 133") << "three unknown fingers";
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(a[6 + i].substr(0, rows[i].answer.size()), rows[i].answer) << rows[i].step;
  EXPECT_EQ(traffic.find("card apdu"), std::string::npos) << "nothing reaches the token:\n" << traffic;
  const State s = stateOf(a[6 + rows.size()]);
  EXPECT_EQ(s.pinLogin(), 1) << "the PIN login itself is kept";
  EXPECT_EQ(s.currentUser(), -1);
  // A matching finger again: the login holds without a new PIN.
  EXPECT_EQ(a[a.size() - 2], "login 0");
  EXPECT_EQ(a[a.size() - 1].substr(0, 13), "devauth 0 16 ");
}

TEST_F(TokenCalls, InformationCommandsGiveTheCardsValues) {
  const std::string factory = emu_->ctl({"card", "0", "{\"cmd\":\"state\"}"});
  const auto manufactureAt = factory.find("\"manufacture\":\"");
  ASSERT_NE(manufactureAt, std::string::npos) << factory;
  // The searched text is 15 characters long, so the value starts right behind it; its six digits
  // are three bytes.
  std::string manufacture = factory.substr(manufactureAt + 15, 6);
  // The expected text is put in lower case to match the probe's hex. The cast to unsigned char is
  // needed because tolower is undefined for negative values.
  for (char& c : manufacture) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Right after the open, without any login.
  auto a = run({"open", "csn", "manufacture", "lasthcard", "tokeninfo:1", "getuser", "setuser:0", "idn:1"});
  ASSERT_EQ(a.size(), 8u);
  EXPECT_EQ(a[1], "csn 0 00000102030405060708");
  EXPECT_EQ(a[2], "manufacture 0 " + manufacture);
  EXPECT_EQ(a[3], "lasthcard 0.000000 same");
  EXPECT_EQ(a[4], "tokeninfo 105 eeeeeeeeeeee");
  EXPECT_EQ(a[5], "getuser 105 77");
  EXPECT_EQ(a[6], "setuser 105");
  EXPECT_EQ(a[7].substr(0, 8), "idn 105 ");

  // The steps before pin run on the fingerprint alone: the key information is given, while the
  // number and the device authentication are refused with 143. The same calls come again after the
  // PIN and succeed.
  a = loggedIn({"tokeninfo:1", "tokeninfo:2", "idn:1", "devauth:0:00112233", "pin:" + std::string(kPin), "idn:1",
                "idn:2", "idn:3", "setuser:3", "setuser:2", "getuser", "devauth:0:00112233"});
  ASSERT_EQ(a.size(), 12u);
  // The answer is a count of 02, the kind bytes 21 and 22 given to loadSlot, and zeros up to six
  // bytes.
  EXPECT_EQ(a[0], "tokeninfo 0 022122000000") << "both business keys, their kind bytes";
  EXPECT_EQ(a[1], "tokeninfo 0 022324000000");
  EXPECT_EQ(a[2].substr(0, 8), "idn 143 ");
  EXPECT_EQ(a[3].substr(0, 12), "devauth 143 ");
  // Ten digits and six marks here, thirteen and three below: 16 places in both, of which only the
  // digits were written.
  EXPECT_EQ(a[5], "idn 0 10 1234567890######") << "no terminating zero";
  EXPECT_EQ(a[6], "idn 0 13 9001011234567###");
  EXPECT_EQ(a[7].substr(0, 9), "idn 4000 ");
  EXPECT_EQ(a[8], "setuser 4000");
  // Setting the user to 2 is accepted, yet getuser goes on naming entry 1, which the finger chose
  // at login.
  EXPECT_EQ(a[9], "setuser 0");
  EXPECT_EQ(a[10], "getuser 0 1") << "the last verified finger's entry, not the one set";
  EXPECT_EQ(a[11].substr(0, 13), "devauth 0 16 ");
}

}  // namespace
