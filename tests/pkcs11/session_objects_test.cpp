// Session objects in-process: handles 36 to 70 laid out by key group, the
// R values of no group one by one, the seven groups of the process with
// their owners, what a closing session takes with it, and the search over
// session objects.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/toolkit_bridge.h"
#include "service/object_finder.h"
#include "session/session.h"
#include "session/session_handler.h"
#include "session/session_objects.h"
#include "token/slot.h"
#include "tests/pkcs11/core_over_emulator.h"

namespace {

using pkcs11_test::rvOf;
using qeln::session::Session;
using qeln::session::SessionObjects;

constexpr CK_FLAGS kRW = CKF_SERIAL_SESSION | CKF_RW_SESSION;

// A template that owns its values (the attribute array points into them).
class Template {
 public:
  Template& ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG v) {
    return bytes(type, std::string(reinterpret_cast<const char*>(&v), sizeof v));
  }
  Template& flag(CK_ATTRIBUTE_TYPE type, bool v) { return bytes(type, std::string(1, v ? '\1' : '\0')); }
  Template& bytes(CK_ATTRIBUTE_TYPE type, const std::string& v) {
    values_.push_back({type, v});
    return *this;
  }
  CK_ATTRIBUTE* data() {
    attrs_.clear();
    for (auto& [type, v] : values_) attrs_.push_back({type, v.data(), v.size()});
    return attrs_.data();
  }
  CK_ULONG size() const { return values_.size(); }

 private:
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, std::string>> values_;
  std::vector<CK_ATTRIBUTE> attrs_;
};

Template rValue(const std::string& label, size_t length = 20) {
  Template t;
  t.ulong(CKA_CLASS, CKO_DATA).flag(CKA_TOKEN, false).bytes(CKA_LABEL, label).bytes(CKA_VALUE, std::string(length, 'r'));
  return t;
}
Template publicKey(const std::string& id) {
  Template t;
  t.ulong(CKA_CLASS, CKO_PUBLIC_KEY).flag(CKA_TOKEN, false).bytes(CKA_ID, id);
  t.bytes(CKA_MODULUS, std::string(128, '\xC5')).bytes(CKA_PUBLIC_EXPONENT, std::string("\x01\x00\x01", 3));
  return t;
}
Template privateKey(const std::string& id) {
  Template t;
  t.ulong(CKA_CLASS, CKO_PRIVATE_KEY).flag(CKA_TOKEN, false).bytes(CKA_ID, id);
  t.bytes(CKA_PRIME_1, std::string(64, '\x11')).bytes(CKA_PRIME_2, std::string(64, '\x13'));
  return t;
}

CK_OBJECT_HANDLE create(Session& s, Template t) { return s.createObject(t.data(), t.size()); }

std::string idOf(const Session& s, CK_OBJECT_HANDLE h) {
  char buf[64];
  CK_ATTRIBUTE a{CKA_ID, buf, sizeof buf};
  s.getAttrs(h, &a, 1);
  return std::string(buf, a.ulValueLen);
}

class SessionObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qeln::base::toolkitStartup();  // the certificates decode through the toolkit
    SessionObjects::instance().clear();
  }
  void TearDown() override { SessionObjects::instance().clear(); }
  static bool exists(CK_OBJECT_HANDLE h) { return SessionObjects::instance().list(h) != nullptr; }
};

TEST_F(SessionObjectsTest, KeysOfOneIdShareAGroupAndANewIdTakesTheNext) {
  Session s(1, kRW);
  EXPECT_EQ(create(s, publicKey("A")), 37u);
  EXPECT_EQ(create(s, privateKey("A")), 38u);
  EXPECT_EQ(create(s, publicKey("B")), 41u);
  EXPECT_EQ(create(s, privateKey("B")), 42u);
  EXPECT_EQ(idOf(s, 38), "A");
  // The private key's components are never handed out.
  uint8_t prime[64];
  CK_ATTRIBUTE a{CKA_PRIME_1, prime, sizeof prime};
  EXPECT_EQ(rvOf([&] { s.getAttrs(38, &a, 1); }), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(a.ulValueLen, sizeof prime);
}

// R values of no group (64 to 70) are objects each on its own: a change of
// CKA_ID or a destruction there touches nothing else and stays in the table.
TEST_F(SessionObjectsTest, LooseRValuesAreTreatedOneByOne) {
  Session s(1, kRW);
  std::vector<CK_OBJECT_HANDLE> loose;
  for (int i = 0; i < 7; ++i) loose.push_back(create(s, rValue("R4VID=" + std::to_string(i))));
  EXPECT_EQ(loose, (std::vector<CK_OBJECT_HANDLE>{64, 65, 66, 67, 68, 69, 70}));
  EXPECT_EQ(rvOf([&] { create(s, rValue("R4VID=full")); }), CKR_DEVICE_MEMORY);

  for (CK_OBJECT_HANDLE h : loose) {
    SCOPED_TRACE(h);
    Template id;
    id.bytes(CKA_ID, "new id");
    ASSERT_EQ(rvOf([&] { s.setAttrs(h, id.data(), id.size()); }), CKR_OK);
    EXPECT_EQ(idOf(s, h), "new id");
  }
  // No key group took that id: a key of it starts group 0.
  EXPECT_EQ(create(s, publicKey("new id")), 37u);

  for (CK_OBJECT_HANDLE h : {64u, 68u}) {
    ASSERT_EQ(rvOf([&] { s.destroyObject(h); }), CKR_OK);
    EXPECT_FALSE(exists(h));
    EXPECT_TRUE(exists(h + 1)) << h + 1;
  }
  EXPECT_TRUE(exists(37));
  EXPECT_EQ(rvOf([&] { s.destroyObject(64); }), CKR_OBJECT_HANDLE_INVALID);
  EXPECT_EQ(rvOf([&] { s.destroyObject(71); }), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(SessionObjectsTest, AnEighthKeyIdIsRefused) {
  Session s(1, kRW);
  for (int g = 0; g < 7; ++g) EXPECT_EQ(create(s, publicKey("id" + std::to_string(g))), 37u + 4 * g);
  EXPECT_EQ(rvOf([&] { create(s, publicKey("id7")); }), CKR_DEVICE_MEMORY);
  EXPECT_EQ(rvOf([&] { create(s, privateKey("id7")); }), CKR_DEVICE_MEMORY);
  // A known id still has its group.
  EXPECT_EQ(create(s, privateKey("id3")), 50u);
}

// Groups belong to the process: a second session's first key takes a group
// of its own instead of the first session's.
TEST_F(SessionObjectsTest, SessionsOfOneProcessTakeGroupsOfTheirOwn) {
  Session first(1, kRW), second(1, kRW);
  EXPECT_EQ(create(first, publicKey("first")), 37u);
  EXPECT_EQ(create(second, publicKey("second")), 41u);
  EXPECT_EQ(idOf(first, 37), "first");
  EXPECT_EQ(idOf(second, 41), "second");
  // Objects of the process are shared: the second session reads the first's.
  EXPECT_EQ(idOf(second, 37), "first");
}

// A closing session frees what it still owns, not what another session has
// since put at one of its handles, and gives its empty groups back.
TEST_F(SessionObjectsTest, AClosingSessionFreesOnlyWhatItOwns) {
  auto first = std::make_unique<Session>(1, kRW);
  Session second(1, kRW);
  EXPECT_EQ(create(*first, publicKey("shared")), 37u);
  EXPECT_EQ(create(*first, rValue("R4VID=first")), 64u);
  // The second session replaces the public key at 37 (same id) and adds
  // the private key of that group.
  EXPECT_EQ(create(second, publicKey("shared")), 37u);
  EXPECT_EQ(create(second, privateKey("shared")), 38u);
  EXPECT_EQ(create(*first, publicKey("only first")), 41u);
  first.reset();
  EXPECT_TRUE(exists(37));
  EXPECT_TRUE(exists(38));
  EXPECT_FALSE(exists(41));
  EXPECT_FALSE(exists(64));
  // The emptied group is free again; the one still holding objects is not.
  Session third(1, kRW);
  EXPECT_EQ(create(third, publicKey("third")), 41u);
  EXPECT_EQ(create(third, publicKey("shared")), 37u);
}

TEST_F(SessionObjectsTest, CreationRefusesWhatItCannotMake) {
  Session s(1, kRW);
  struct Case {
    const char* name;
    Template t;
    CK_RV rv;
  } cases[] = {
      {"R value of 19 bytes", rValue("R4VID=x", 19), CKR_ATTRIBUTE_VALUE_INVALID},
      {"no class", Template().flag(CKA_TOKEN, false), CKR_TEMPLATE_INCOMPLETE},
      {"secret key", Template().ulong(CKA_CLASS, CKO_SECRET_KEY).flag(CKA_TOKEN, false), CKR_ATTRIBUTE_VALUE_INVALID},
      {"R value without a value", Template().ulong(CKA_CLASS, CKO_DATA).bytes(CKA_LABEL, "x"), CKR_TEMPLATE_INCOMPLETE},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rvOf([&] { s.createObject(c.t.data(), c.t.size()); }), c.rv);
  }
  EXPECT_EQ(rvOf([&] { s.createObject(nullptr, 0); }), CKR_ARGUMENTS_BAD);
  EXPECT_TRUE(s.objectHandles().empty());
}

TEST_F(SessionObjectsTest, SetAttrsRefusesTrustedAndIgnoresOtherTypes) {
  Session s(1, kRW);
  ASSERT_EQ(create(s, publicKey("k")), 37u);
  Template change;
  change.bytes(CKA_LABEL, "ignored").bytes(CKA_ID, "k2").flag(CKA_TRUSTED, true);
  EXPECT_EQ(rvOf([&] { s.setAttrs(37, change.data(), change.size()); }), CKR_ATTRIBUTE_READ_ONLY);
  // CKA_ID came before CKA_TRUSTED and is applied; the group follows it.
  EXPECT_EQ(idOf(s, 37), "k2");
  EXPECT_EQ(create(s, privateKey("k2")), 38u);
  char label[16];
  CK_ATTRIBUTE a{CKA_LABEL, label, sizeof label};
  const CK_RV rv = rvOf([&] { s.getAttrs(37, &a, 1); });
  EXPECT_NE(std::string(label, rv == CKR_OK ? a.ulValueLen : 0), "ignored");
  EXPECT_EQ(rvOf([&] { s.setAttrs(40, change.data(), 1); }), CKR_OBJECT_HANDLE_INVALID);
}

}  // namespace

namespace {

std::vector<CK_OBJECT_HANDLE> findAll(qeln::service::ObjectFinder& finder, qeln::token::Slot* slot, CK_ULONG step) {
  std::vector<CK_OBJECT_HANDLE> all;
  CK_OBJECT_HANDLE out[8];
  for (CK_ULONG n; (n = finder.find(slot, step, out)) > 0;) all.insert(all.end(), out, out + n);
  return all;
}

// A slot without a token whose login flag the test sets.
struct LoginSlot {
  explicit LoginSlot(bool loggedIn) : slot(1, "test", nullptr) {
    slot.attachSessionHandler(std::make_unique<qeln::session::SessionHandler>());
    if (loggedIn) slot.sessionHandler()->login();
  }
  qeln::token::Slot slot;
};

TEST_F(SessionObjectsTest, SearchLeavesPrivateObjectsOutBeforeLogin) {
  Session s(1, kRW);
  ASSERT_EQ(create(s, publicKey("A")), 37u);
  ASSERT_EQ(create(s, privateKey("A")), 38u);
  ASSERT_EQ(create(s, rValue("R4VID=none")), 64u);
  struct Case {
    bool loggedIn;
    CK_ULONG step;
    std::vector<CK_OBJECT_HANDLE> found;
  } cases[] = {
      {false, 8, {37}},
      {true, 8, {37, 38, 64}},
      {true, 1, {37, 38, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "logged in " << c.loggedIn << ", step " << c.step);
    LoginSlot slot(c.loggedIn);
    qeln::service::ObjectFinder finder;
    finder.setAttrTemplate(nullptr, 0);
    EXPECT_EQ(findAll(finder, &slot.slot, c.step), c.found);
    CK_OBJECT_HANDLE out[1];
    EXPECT_EQ(finder.find(&slot.slot, 1, out), 0u);  // exhausted
  }
  LoginSlot slot(true);
  Template byClass;
  byClass.ulong(CKA_CLASS, CKO_PRIVATE_KEY);
  qeln::service::ObjectFinder finder;
  finder.setAttrTemplate(byClass.data(), byClass.size());
  EXPECT_EQ(findAll(finder, &slot.slot, 8), (std::vector<CK_OBJECT_HANDLE>{38}));
  CK_OBJECT_HANDLE out[1];
  EXPECT_EQ(rvOf([&] { finder.find(&slot.slot, 0, out); }), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(rvOf([&] { finder.find(&slot.slot, 1, nullptr); }), CKR_ARGUMENTS_BAD);
}

}  // namespace

namespace {

// A fixture's bytes as they are (a DER file may end in a line-feed byte), or
// a text fixture without its line end.
std::string fixture(const std::string& file) {
  std::ifstream in(std::string(OBJECT_CERTS) + "/" + file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".der") == 0) return bytes;
  while (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
  return bytes;
}
Template certificate(const std::string& name, const std::string& id) {
  Template t;
  t.ulong(CKA_CLASS, CKO_CERTIFICATE).flag(CKA_TOKEN, false).bytes(CKA_ID, id).bytes(CKA_VALUE, fixture(name + ".der"));
  return t;
}
// An attribute's value as lower-case hex; "unavailable" when it has none.
std::string hexOf(const Session& s, CK_OBJECT_HANDLE h, CK_ATTRIBUTE_TYPE type) {
  std::vector<uint8_t> buf(4096);
  CK_ATTRIBUTE a{type, buf.data(), buf.size()};
  if (rvOf([&] { s.getAttrs(h, &a, 1); }) != CKR_OK) return "unavailable";
  std::string text;
  char digits[3];
  for (CK_ULONG i = 0; i < a.ulValueLen; ++i) {
    snprintf(digits, sizeof digits, "%02x", buf[i]);
    text += digits;
  }
  return text;
}
std::string rOf(const Session& s, CK_OBJECT_HANDLE h) {
  char buf[32];
  CK_ATTRIBUTE a{CKA_VALUE, buf, sizeof buf};
  s.getAttrs(h, &a, 1);
  return std::string(buf, a.ulValueLen);
}

// A certificate, its keys and its R value (by the certificate's R4VID label)
// land in one group, whichever comes first; destroying the certificate
// takes the group.
TEST_F(SessionObjectsTest, CertificatesGatherTheirKeysAndRValue) {
  const std::string signLabel = "R4VID=" + fixture("sign.ski"), encLabel = "R4VID=" + fixture("enc.ski");
  ASSERT_GT(signLabel.size(), 6u);
  Session s(1, kRW);
  EXPECT_EQ(create(s, certificate("sign", "S")), 36u);
  EXPECT_EQ(create(s, publicKey("S")), 37u);
  EXPECT_EQ(create(s, privateKey("S")), 38u);
  Template r = rValue(signLabel);
  EXPECT_EQ(create(s, r), 39u);
  EXPECT_EQ(rOf(s, 39), std::string(20, 'r'));
  EXPECT_EQ(idOf(s, 36), "S");
  // The attribute values of session objects are those of token objects:
  // the certificate's serial number as its DER INTEGER (openssl's cut);
  // keys handed in not made on the token, with no generation mechanism;
  // the private key keeps no modulus, so it has an empty one, not a made-up
  // byte.
  EXPECT_EQ(hexOf(s, 36, CKA_SERIAL_NUMBER), fixture("sign.serial"));
  EXPECT_EQ(hexOf(s, 36, CKA_ISSUER), fixture("sign.issuer"));
  const std::string unavailable(2 * sizeof(CK_ULONG), 'f');
  for (CK_OBJECT_HANDLE h : {37u, 38u}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(hexOf(s, h, CKA_LOCAL), "00");
    EXPECT_EQ(hexOf(s, h, CKA_KEY_GEN_MECHANISM), unavailable);
  }
  std::string modulus;
  for (int i = 0; i < 128; ++i) modulus += "c5";
  EXPECT_EQ(hexOf(s, 37, CKA_MODULUS), modulus);
  EXPECT_EQ(hexOf(s, 37, CKA_PUBLIC_EXPONENT), "010001");
  EXPECT_EQ(hexOf(s, 38, CKA_MODULUS), "");
  EXPECT_EQ(hexOf(s, 38, CKA_PUBLIC_EXPONENT), "");

  // The R value before its certificate: it waits at 64, and the certificate
  // brings it into its group.
  EXPECT_EQ(create(s, rValue(encLabel)), 64u);
  EXPECT_EQ(create(s, certificate("enc", "E")), 40u);
  EXPECT_EQ(rOf(s, 43), std::string(20, 'r'));
  // An R value with an empty label joins no group.
  EXPECT_EQ(create(s, rValue("")), 65u);

  Template notCertificate;
  notCertificate.ulong(CKA_CLASS, CKO_CERTIFICATE).bytes(CKA_ID, "X").bytes(CKA_VALUE, "not DER");
  EXPECT_EQ(rvOf([&] { s.createObject(notCertificate.data(), notCertificate.size()); }), CKR_ATTRIBUTE_VALUE_INVALID);

  ASSERT_EQ(rvOf([&] { s.destroyObject(36); }), CKR_OK);
  for (CK_OBJECT_HANDLE h : {36u, 37u, 38u, 39u}) EXPECT_FALSE(exists(h)) << h;
  EXPECT_TRUE(exists(40));
  // Destroying a key takes only the key.
  ASSERT_EQ(create(s, publicKey("E")), 41u);
  ASSERT_EQ(rvOf([&] { s.destroyObject(41); }), CKR_OK);
  EXPECT_TRUE(exists(40));
  EXPECT_TRUE(exists(43));
}

}  // namespace
