// The token's objects over the emulated token: rebuilt from the card's
// certificates, created and destroyed with the card's state read back,
// read at 8-byte CK_ULONGs, searched by class, and seen by a second process
// through the shared snapshot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "module/shared_memory.h"
#include "object/certificate_set.h"
#include "object_fixtures.h"

namespace {

using namespace pkcs11_test;
using qeln::object::Object;
using qeln::object::TokenLists;

const std::string kR0 = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3";
const std::string kR2 = "c0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3";

CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const void* value, size_t length) {
  return {type, const_cast<void*>(value), static_cast<CK_ULONG>(length)};
}
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const emu::Bytes& value) {
  return attr(type, value.empty() ? nullptr : value.data(), value.size());
}
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, const std::string& value) { return attr(type, value.data(), value.size()); }

class TokenObjects : public ObjectsOverEmulator {
 protected:
  std::set<CK_OBJECT_HANDLE> find(const std::vector<CK_ATTRIBUTE>& templ) {
    std::set<CK_OBJECT_HANDLE> found;
    CK_OBJECT_HANDLE out[40];
    int cursor = 0;
    CK_ULONG n = 0;
    EXPECT_EQ(rvOf([&] {
                n = token().findObjects(templ.empty() ? nullptr : templ.data(), templ.size(), &cursor, 40, out);
              }),
              CKR_OK);
    found.insert(out, out + n);
    return found;
  }
  CK_OBJECT_HANDLE create(std::vector<CK_ATTRIBUTE> templ, CK_RV expected = CKR_OK) {
    CK_OBJECT_HANDLE h = 0;
    EXPECT_EQ(rvOf([&] { h = token().createObject(templ.data(), templ.size()); }), expected);
    return h;
  }
  // CKA_VALUE (or another attribute) of an object as a client reads it.
  emu::Bytes read(CK_OBJECT_HANDLE h, CK_ATTRIBUTE_TYPE type, CK_RV expected = CKR_OK) {
    CK_ATTRIBUTE t{type, nullptr, 0};
    EXPECT_EQ(rvOf([&] { token().getAttrs(h, &t, 1); }), expected);
    if (expected != CKR_OK || t.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    emu::Bytes value(t.ulValueLen);
    t.pValue = value.data();
    EXPECT_EQ(rvOf([&] { token().getAttrs(h, &t, 1); }), CKR_OK);
    return value;
  }
  std::string label(const std::string& name) const { return "R4VID=" + fixtureText(name + ".ski"); }
  // The key import templates of a fixture key, as openssl printed it
  // (with the leading zero byte openssl shows where the top bit is set).
  std::vector<CK_ATTRIBUTE> publicTemplate(const std::string& name, const emu::Bytes& id) {
    const emu::Bytes& kept = keep(id);
    const emu::Bytes& modulus = keep(rsaPart(name, "modulus"));
    return {attr(CKA_CLASS, &kPublic, sizeof kPublic), attr(CKA_ID, kept), attr(CKA_MODULUS, modulus),
            attr(CKA_PUBLIC_EXPONENT, keep(rsaPart(name, "publicExponent")))};
  }
  std::vector<CK_ATTRIBUTE> privateTemplate(const std::string& name, const emu::Bytes& id) {
    std::vector<CK_ATTRIBUTE> t = {attr(CKA_CLASS, &kPrivate, sizeof kPrivate), attr(CKA_ID, keep(id))};
    const std::pair<CK_ATTRIBUTE_TYPE, const char*> parts[] = {
        {CKA_MODULUS, "modulus"},     {CKA_PRIME_1, "prime1"},         {CKA_PRIME_2, "prime2"},
        {CKA_EXPONENT_1, "exponent1"}, {CKA_EXPONENT_2, "exponent2"}, {CKA_COEFFICIENT, "coefficient"}};
    for (const auto& [type, part] : parts) {
      t.push_back(attr(type, keep(withoutLeadingZeros(rsaPart(name, part)))));
    }
    return t;
  }
  std::vector<CK_ATTRIBUTE> certificateTemplate(const std::string& name, const emu::Bytes& id) {
    return {attr(CKA_CLASS, &kCertificate, sizeof kCertificate), attr(CKA_ID, keep(id)),
            attr(CKA_VALUE, keep(certificateOf(name)))};
  }
  std::vector<CK_ATTRIBUTE> rTemplate(const std::string& labelText, const std::string& rHex) {
    return {attr(CKA_CLASS, &kData, sizeof kData), attr(CKA_LABEL, keep(emu::Bytes(labelText.begin(), labelText.end()))),
            attr(CKA_VALUE, keep(emu::fromHex(rHex)))};
  }

  // Template values live as long as the test.
  const emu::Bytes& keep(emu::Bytes value) {
    keep_.push_back(std::move(value));
    return keep_.back();
  }

  static constexpr CK_OBJECT_CLASS kData = CKO_DATA, kCertificate = CKO_CERTIFICATE, kPublic = CKO_PUBLIC_KEY,
                                   kPrivate = CKO_PRIVATE_KEY;
  std::deque<emu::Bytes> keep_;
};

// What the card holds, and beside it a certificate that does not decode and
// one too long for the snapshot: before login only the public objects,
// after it all four of each usable index.
TEST_F(TokenObjects, RebuildFromTheCardsCertificates) {
  loadSlot(0, "sign", kR0);
  loadSlot(1, "", "", emu::fromHex("3082000101"));
  loadSlot(2, "enc", kR2);
  loadSlot(3, "big", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(false));
  EXPECT_EQ(find({}), (std::set<CK_OBJECT_HANDLE>{1, 2, 9, 10}));
  EXPECT_NE(debugText().find("index 1: the certificate does not decode"), std::string::npos);
  EXPECT_NE(debugText().find("index 3: its objects do not fit the snapshot (certificate of " +
                             std::to_string(certificateOf("big").size()) + " bytes)"),
            std::string::npos);
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  EXPECT_EQ(find({attr(CKA_CLASS, &cls, sizeof cls)}), (std::set<CK_OBJECT_HANDLE>{1, 9}));
  uint32_t narrow = CKO_CERTIFICATE;
  EXPECT_TRUE(find({attr(CKA_CLASS, &narrow, sizeof narrow)}).empty());
  // Login-only objects are neither found nor read before login.
  for (CK_OBJECT_HANDLE h : {3, 4, 11, 12, 29}) read(h, CKA_CLASS, CKR_USER_NOT_LOGGED_IN);
  cls = CKO_PRIVATE_KEY;
  EXPECT_TRUE(find({attr(CKA_CLASS, &cls, sizeof cls)}).empty());

  ASSERT_EQ(rvOf([&] { token().login(bytes(resetPin()), resetPin().size()); }), CKR_OK);
  EXPECT_EQ(find({}), (std::set<CK_OBJECT_HANDLE>{1, 2, 3, 4, 9, 10, 11, 12}));
  EXPECT_EQ(find({attr(CKA_CLASS, &cls, sizeof cls)}), (std::set<CK_OBJECT_HANDLE>{3, 11}));
  EXPECT_EQ(read(4, CKA_VALUE), emu::fromHex(kR0));
  EXPECT_EQ(read(12, CKA_VALUE), emu::fromHex(kR2));
  const std::string encLabel = label("enc");
  EXPECT_EQ(read(12, CKA_LABEL), emu::Bytes(encLabel.begin(), encLabel.end()));
  for (CK_OBJECT_HANDLE h : {1, 2, 3}) EXPECT_EQ(read(h, CKA_ID), emu::fromHex(fixtureText("sign.ski")));
  // A consumer holding a certificate finds the token's copy by issuer and
  // serial number (both DER, as the certificate carries them).
  for (const auto& [name, handle] : {std::pair<std::string, CK_OBJECT_HANDLE>{"sign", 1}, {"enc", 9}}) {
    SCOPED_TRACE(name);
    const emu::Bytes& issuer = keep(emu::fromHex(fixtureText(name + ".issuer")));
    const emu::Bytes& serial = keep(emu::fromHex(fixtureText(name + ".serial")));
    EXPECT_EQ(read(handle, CKA_SERIAL_NUMBER), serial);
    EXPECT_EQ(find({attr(CKA_CLASS, &kCertificate, sizeof kCertificate), attr(CKA_ISSUER, issuer),
                    attr(CKA_SERIAL_NUMBER, serial)}),
              (std::set<CK_OBJECT_HANDLE>{handle}));
  }
  EXPECT_EQ(read(1, CKA_CLASS).size(), sizeof(CK_ULONG));
  EXPECT_EQ(read(10, CKA_MODULUS_BITS).size(), sizeof(CK_ULONG));
  read(3, CKA_PRIME_1, CKR_ATTRIBUTE_SENSITIVE);
  read(5, CKA_CLASS, CKR_OBJECT_HANDLE_INVALID);
  for (CK_OBJECT_HANDLE h : {0, 36}) read(h, CKA_CLASS, CKR_OBJECT_HANDLE_INVALID);

  // One handle per call, then none.
  int cursor = 0;
  std::vector<CK_OBJECT_HANDLE> oneByOne;
  for (int call = 0; call < 10; ++call) {
    CK_OBJECT_HANDLE h = 0;
    const CK_ULONG n = token().findObjects(nullptr, 0, &cursor, 1, &h);
    if (n == 0) break;
    oneByOne.push_back(h);
  }
  EXPECT_EQ(oneByOne, (std::vector<CK_OBJECT_HANDLE>{1, 2, 3, 4, 9, 10, 11, 12}));
}

// A rebuild that fails after the PIN was verified leaves no login behind.
TEST_F(TokenObjects, FailedRebuildRollsTheLoginBack) {
  loadSlot(0, "sign", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(false));
  emu->ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"CA","sw":"6A88","count":1})"});
  EXPECT_NE(rvOf([&] { token().login(bytes(resetPin()), resetPin().size()); }), CKR_OK);
  EXPECT_FALSE(token().loggedIn());
  EXPECT_EQ(find({}), (std::set<CK_OBJECT_HANDLE>{1, 2}));
  read(4, CKA_VALUE, CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(rvOf([&] { token().login(bytes(resetPin()), resetPin().size()); }), CKR_OK);
  EXPECT_EQ(read(4, CKA_VALUE), emu::fromHex(kR0));
}

// An imported key pair, its certificate and its R value, each read back
// from the card; then destroyed one by one.
TEST_F(TokenObjects, CreateAndDestroyEachClass) {
  ASSERT_NO_FATAL_FAILURE(connect(true));
  const emu::Bytes id = emu::fromHex("1122334455");
  // The R value comes first and waits for its certificate; one destroyed
  // while it waits is not stored.
  EXPECT_EQ(create(rTemplate(label("shortcrt"), kR0)), 29u);
  EXPECT_EQ(rvOf([&] { token().destroyObject(29, true); }), CKR_OK);
  EXPECT_EQ(create(rTemplate(label("shortcrt"), kR2)), 29u);

  const CK_OBJECT_HANDLE pub = create(publicTemplate("shortcrt", id));
  ASSERT_EQ((pub - 1) % 4, 1u);
  const int s = static_cast<int>((pub - 1) / 4);
  EXPECT_EQ(read(pub, CKA_MODULUS_BITS), emu::Bytes({0, 4, 0, 0, 0, 0, 0, 0}));  // 1024, little-endian CK_ULONG
  EXPECT_EQ(read(pub, CKA_MODULUS), withoutLeadingZeros(rsaPart("shortcrt", "modulus")));
  EXPECT_EQ(read(pub, CKA_PUBLIC_EXPONENT), rsaPart("shortcrt", "publicExponent"));
  EXPECT_EQ(create(privateTemplate("shortcrt", id)), pub + 1);
  EXPECT_EQ(read(pub + 1, CKA_ID), id);
  // Keys handed in were not made on the token: CKA_LOCAL false and no
  // generation mechanism (CK_UNAVAILABLE_INFORMATION at sizeof(CK_ULONG)).
  for (CK_OBJECT_HANDLE h : {pub, pub + 1}) {
    EXPECT_EQ(read(h, CKA_LOCAL), emu::Bytes({CK_FALSE}));
    EXPECT_EQ(read(h, CKA_KEY_GEN_MECHANISM), emu::Bytes(sizeof(CK_ULONG), 0xFF));
  }
  EXPECT_EQ(read(pub + 1, CKA_PRIME_1, CKR_ATTRIBUTE_SENSITIVE), emu::Bytes());
  EXPECT_EQ(create(certificateTemplate("shortcrt", id)), pub - 1);
  EXPECT_EQ(slotState(s)["keyBits"], 1024);
  EXPECT_EQ(slotState(s)["certLength"], certificateOf("shortcrt").size());
  EXPECT_EQ(slotState(s)["r"], emu::toHex(emu::fromHex(kR2))) << "the waiting R value went to the certificate";
  EXPECT_EQ(read(pub + 2, CKA_VALUE), emu::fromHex(kR2));
  EXPECT_EQ(find({}).count(29), 0u);

  // The imported private key (a CRT part shorter than its field, padded)
  // signs as openssl does with the same key.
  emu::Bytes block(128);
  for (size_t i = 1; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
  const std::string in = emu->directory() + "/block", outFile = emu->directory() + "/signature";
  { std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(block.data()), 128); }
  // The raw private-key operation: what a signature of the block is.
  ASSERT_EQ(std::system(("openssl pkeyutl -decrypt -inkey " + objectFixture("shortcrt.key") +
                         " -keyform DER -pkeyopt rsa_padding_mode:none -in " + in + " -out " + outFile)
                            .c_str()),
            0);
  using Sign = int32_t (*)(int32_t, int32_t, const uint8_t*, int32_t, uint8_t*);
  emu::Bytes signature(128);
  ASSERT_EQ(qeln::module::controlApi().get<Sign>(qeln::module::kGenerateSignature)(token().tokenID(), s,
                                                                                    block.data(), 128,
                                                                                    signature.data()),
            0);
  EXPECT_EQ(signature, fileBytes(outFile));

  // The R object leaves the R value on the card; a key leaves the key.
  EXPECT_EQ(rvOf([&] { token().destroyObject(pub + 2, false); }), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(rvOf([&] { token().destroyObject(pub + 2, true); }), CKR_OK);
  EXPECT_EQ(slotState(s)["r"], emu::toHex(emu::fromHex(kR2)));
  EXPECT_EQ(rvOf([&] { token().destroyObject(pub, true); }), CKR_OK);
  EXPECT_EQ(slotState(s)["keyBits"], 1024);
  EXPECT_EQ(find({}), (std::set<CK_OBJECT_HANDLE>{pub - 1, pub + 1}));
  // The certificate takes its whole key index off the card.
  EXPECT_EQ(rvOf([&] { token().destroyObject(pub - 1, true); }), CKR_OK);
  EXPECT_EQ(slotState(s)["certLength"], 0);
  EXPECT_EQ(slotState(s)["r"], std::string(40, '0'));
  EXPECT_TRUE(find({}).empty());
}

int deleteCalls = 0;
int32_t countingDelete(int32_t, int32_t) {
  ++deleteCalls;
  return 0;
}

// A handle out of range, or one with no object, reaches no delete.
TEST_F(TokenObjects, DestroyChecksTheHandleFirst) {
  loadSlot(0, "sign", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(true));
  qeln::module::ControlApi& api = qeln::module::controlApi();
  void* real = reinterpret_cast<void*>(api.get<qeln::module::S_DeleteCertificate_t>(qeln::module::kDeleteCertificate));
  api.setForTest(qeln::module::kDeleteCertificate, reinterpret_cast<void*>(&countingDelete));
  deleteCalls = 0;
  for (CK_OBJECT_HANDLE h : {0, 5, 9, 25, 36, 71})
    EXPECT_EQ(rvOf([&] { token().destroyObject(h, true); }), CKR_OBJECT_HANDLE_INVALID) << h;
  api.setForTest(qeln::module::kDeleteCertificate, real);
  EXPECT_EQ(deleteCalls, 0);
  EXPECT_EQ(slotState(0)["certLength"], certificateOf("sign").size());
}

// Templates that cannot be stored are refused before any token traffic,
// with the code that says why.
TEST_F(TokenObjects, CreateRefusesWhatItCannotStore) {
  loadSlot(0, "sign", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(true));
  const CK_OBJECT_CLASS secret = CKO_SECRET_KEY, cert = CKO_CERTIFICATE, data = CKO_DATA;
  const uint32_t narrowClass = CKO_DATA;
  const uint32_t narrowBool = 1;
  const CK_ULONG wrongBits = 2048;
  const emu::Bytes big = certificateOf("big");
  ASSERT_GT(big.size(), 2048u);
  ASSERT_LE(big.size(), 2080u);
  const emu::Bytes r19(19, 1), r20(20, 1), garbage = emu::fromHex("3082000101");
  auto withPublic = [&](std::vector<CK_ATTRIBUTE> extra, int drop = -1) {
    std::vector<CK_ATTRIBUTE> t = publicTemplate("sign", {});
    if (drop >= 0) t.erase(t.begin() + drop);
    t.insert(t.end(), extra.begin(), extra.end());
    return t;
  };
  const emu::Bytes shortModulus(100, 0xC1), longExponent = emu::fromHex("0100000001");
  struct Case {
    const char* what;
    std::vector<CK_ATTRIBUTE> templ;
    CK_RV rv;
  } cases[] = {
      {"no class", {attr(CKA_VALUE, r20)}, CKR_TEMPLATE_INCOMPLETE},
      {"secret key", {attr(CKA_CLASS, &secret, sizeof secret)}, CKR_ATTRIBUTE_VALUE_INVALID},
      {"4-byte class", {attr(CKA_CLASS, &narrowClass, sizeof narrowClass), attr(CKA_VALUE, r20)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"class without value", {attr(CKA_CLASS, nullptr, sizeof(CK_ULONG))}, CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate over 2,048 bytes", {attr(CKA_CLASS, &cert, sizeof cert), attr(CKA_VALUE, big)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate that does not decode", {attr(CKA_CLASS, &cert, sizeof cert), attr(CKA_VALUE, garbage)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"certificate without value", {attr(CKA_CLASS, &cert, sizeof cert)}, CKR_TEMPLATE_INCOMPLETE},
      {"R of 19 bytes", {attr(CKA_CLASS, &data, sizeof data), attr(CKA_VALUE, r19)}, CKR_ATTRIBUTE_VALUE_INVALID},
      {"R value without bytes", {attr(CKA_CLASS, &data, sizeof data), attr(CKA_VALUE, nullptr, 20)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"4-byte CKA_TOKEN",
       {attr(CKA_CLASS, &data, sizeof data), attr(CKA_VALUE, r20), attr(CKA_TOKEN, &narrowBool, sizeof narrowBool)},
       CKR_ATTRIBUTE_VALUE_INVALID},
      {"public key without modulus", withPublic({}, 2), CKR_TEMPLATE_INCOMPLETE},
      {"public key without exponent", withPublic({}, 3), CKR_TEMPLATE_INCOMPLETE},
      {"100-byte modulus", withPublic({attr(CKA_MODULUS, shortModulus)}, 2), CKR_ATTRIBUTE_VALUE_INVALID},
      {"5-byte exponent", withPublic({attr(CKA_PUBLIC_EXPONENT, longExponent)}, 3), CKR_ATTRIBUTE_VALUE_INVALID},
      {"modulus bits against the modulus", withPublic({attr(CKA_MODULUS_BITS, &wrongBits, sizeof wrongBits)}),
       CKR_ATTRIBUTE_VALUE_INVALID},
  };
  std::vector<CK_ATTRIBUTE> noPrime = privateTemplate("sign", {});
  noPrime.erase(noPrime.begin() + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    emu->ctl({"trace", "--clear"});
    EXPECT_EQ(create(c.templ, c.rv), 0u);
    EXPECT_EQ(emu->traceText().find("apdu"), std::string::npos);
  }
  EXPECT_EQ(create(noPrime, CKR_TEMPLATE_INCOMPLETE), 0u);
  EXPECT_EQ(rvOf([&] { token().createObject(nullptr, 0); }), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(slotState(0)["certLength"], certificateOf("sign").size());
}

// R values: a label names the certificate whose R it is. One without a
// label, or with a label no certificate has, waits in 29..35; an eighth
// waiting one is refused.
TEST_F(TokenObjects, RValuesFindTheirCertificateByLabel) {
  loadSlot(0, "sign", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(true));
  const std::string r = "d0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2e3";
  EXPECT_EQ(create(rTemplate(label("sign"), r)), 4u);
  EXPECT_EQ(slotState(0)["r"], emu::toHex(emu::fromHex(r)));

  std::vector<CK_ATTRIBUTE> unlabelled = rTemplate("", kR2);
  EXPECT_EQ(create(unlabelled), 29u);
  unlabelled.erase(unlabelled.begin() + 1);
  EXPECT_EQ(create(unlabelled), 30u);
  EXPECT_EQ(slotState(0)["r"], emu::toHex(emu::fromHex(r))) << "an empty label overwrote key index 0's R";
  for (CK_OBJECT_HANDLE expected = 31; expected <= 35; ++expected)
    EXPECT_EQ(create(rTemplate("R4VID=00", kR2)), expected);
  EXPECT_EQ(create(rTemplate("R4VID=00", kR2), CKR_DEVICE_MEMORY), 0u);
  EXPECT_EQ(find({}).count(35), 1u);
  EXPECT_EQ(read(35, CKA_VALUE), emu::fromHex(kR2));
  EXPECT_EQ(rvOf([&] { token().destroyObject(35, true); }), CKR_OK);
  EXPECT_EQ(create(rTemplate("R4VID=00", kR2)), 35u);
}

// A key index whose certificate has no key identifier has an empty key ID;
// a new key with an empty CKA_ID goes to a new key index, not to it.
TEST_F(TokenObjects, EmptyKeyIdAsksForANewKeyIndex) {
  loadSlot(0, "noski", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(true));
  EXPECT_TRUE(read(1, CKA_ID).empty());
  const std::string before = emu->ctl({"card", "0", R"({"cmd":"read-file","file":"F804"})"});
  const CK_OBJECT_HANDLE pub = create(publicTemplate("sign", {}));
  EXPECT_NE(pub, 2u);
  EXPECT_EQ(emu->ctl({"card", "0", R"({"cmd":"read-file","file":"F804"})"}), before);
  EXPECT_EQ(read(2, CKA_MODULUS), withoutLeadingZeros(rsaPart("noski", "modulus")));

  // The exponent read back is the one stored, without its leading zeros.
  std::vector<CK_ATTRIBUTE> three = publicTemplate("enc", emu::fromHex("e3"));
  const emu::Bytes exponent = emu::fromHex("00000003");
  three[3] = attr(CKA_PUBLIC_EXPONENT, exponent);
  const CK_OBJECT_HANDLE other = create(three);
  EXPECT_EQ(read(other, CKA_PUBLIC_EXPONENT), emu::fromHex("03"));
  EXPECT_EQ(read(other, CKA_MODULUS_BITS), emu::Bytes({0, 8, 0, 0, 0, 0, 0, 0}));

  // An empty template value finds the objects whose attribute is empty,
  // whatever its pointer.
  const uint8_t anything = 0;
  EXPECT_EQ(find({{CKA_ID, nullptr, 0}}), (std::set<CK_OBJECT_HANDLE>{1, 2, 3, pub}));
  EXPECT_EQ(find({attr(CKA_ID, &anything, 0)}), (std::set<CK_OBJECT_HANDLE>{1, 2, 3, pub}));
  // A certificate's serial number is its DER INTEGER, never empty.
  EXPECT_TRUE(find({{CKA_SERIAL_NUMBER, nullptr, 0}}).empty());
}

// CKA_ID changes and selects the key index from then on; CKA_TRUSTED is
// read-only and changes nothing, CKA_LABEL is ignored.
TEST_F(TokenObjects, SetAttributes) {
  loadSlot(0, "sign", kR0);
  ASSERT_NO_FATAL_FAILURE(connect(true));
  const emu::Bytes newId = emu::fromHex("0a0b0c");
  const CK_BBOOL no = CK_FALSE;
  std::vector<CK_ATTRIBUTE> t = {attr(CKA_ID, newId), attr(CKA_TRUSTED, &no, 1)};
  EXPECT_EQ(rvOf([&] { token().setAttrs(1, t.data(), t.size()); }), CKR_ATTRIBUTE_READ_ONLY);
  EXPECT_EQ(read(1, CKA_ID), emu::fromHex(fixtureText("sign.ski")));
  t.pop_back();
  t.push_back(attr(CKA_LABEL, std::string("ignored")));
  EXPECT_EQ(rvOf([&] { token().setAttrs(1, t.data(), t.size()); }), CKR_OK);
  EXPECT_EQ(read(1, CKA_ID), newId);
  EXPECT_EQ(read(1, CKA_LABEL), emu::Bytes(1, 0));
  qeln::base::ByteArray id(newId.data(), newId.size());
  EXPECT_EQ(token().getIndex(id), 0);
  EXPECT_EQ(rvOf([&] { token().setAttrs(5, t.data(), t.size()); }), CKR_OBJECT_HANDLE_INVALID);
}

// A second process on the same mapping: what it creates and changes is
// seen here, and a copy-out of this process (not logged in) leaves its
// login-only objects where they are.
TEST_F(TokenObjects, TwoProcessesShareTheObjects) {
  loadSlot(0, "sign", kR0);
  emu->ctl({"finger", "0", "--standing", "aaa"});
  const emu::Bytes childId = emu::fromHex("c1c1"), parentId = emu::fromHex("a0a0");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int status = 0;
    try {
      token().openSession();
      token().login(bytes(resetPin()), resetPin().size());
      std::vector<CK_ATTRIBUTE> t = {attr(CKA_ID, childId)};
      token().setAttrs(1, t.data(), t.size());
      if (create(rTemplate("R4VID=00", kR2)) != 29) status = 2;
    } catch (CK_RV) {
      status = 3;
    }
    slots.reset();
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Not logged in here: the child's change is seen, its R object is not.
  EXPECT_EQ(read(1, CKA_ID), childId);
  EXPECT_EQ(find({}), (std::set<CK_OBJECT_HANDLE>{1, 2}));
  std::vector<CK_ATTRIBUTE> t = {attr(CKA_ID, parentId)};
  ASSERT_EQ(rvOf([&] { token().setAttrs(2, t.data(), t.size()); }), CKR_OK);

  // Another reader, logged in, finds both changes and the child's R object.
  pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto view = qeln::module::initSharedMemory();
    std::vector<uint8_t> buffer(qeln::object::kSnapshotSize);
    TokenLists lists;
    Object::copyIn(lists, buffer.data(), static_cast<const uint8_t*>(view->data()), true);
    auto idOf = [&](int n) {
      const qeln::object::Attribute* a = lists[n] ? Object::find(*lists[n], CKA_ID) : nullptr;
      return a ? emu::Bytes(a->value.begin(), a->value.end()) : emu::Bytes();
    };
    _exit(idOf(0) == childId && idOf(1) == parentId && lists[28] && lists[2] ? 0 : 1);
  }
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
