// Certificate sets read from the emulated token and the four object classes
// they make: every value checked against openssl's reading of the same
// fixture files.
#include <gtest/gtest.h>

#include <string>

#include "object/certificate_set.h"
#include "object_fixtures.h"

namespace {

using namespace pkcs11_test;
using qeln::object::AttrList;
using qeln::object::CertificateSet;

// Forty hex digits, so 20 bytes. The fixture stores them as the R value, and the data object's
// CKA_VALUE has to return the same bytes.
const std::string kR = "0102030405060708090a0b0c0d0e0f1011121314";

class CertificateSets : public ObjectsOverEmulator {
 protected:
  // The checks in here are EXPECTs because a function that returns a value cannot use ASSERT. A
  // set that failed to load is therefore still returned, and callers test its members before
  // dereferencing them. The length handed over is the size of the named fixture certificate, which
  // the set takes as given instead of asking the token for it here.
  std::unique_ptr<CertificateSet> loadedSet(int index, const std::string& name, bool loggedIn) {
    auto set = std::make_unique<CertificateSet>(token().tokenID(), index,
                                                static_cast<int32_t>(certificateOf(name).size()));
    // Starts as false so that a load that throws before assigning fails the second check as well.
    bool usable = false;
    EXPECT_EQ(rvOf([&] { usable = set->load(loggedIn); }), CKR_OK);
    EXPECT_TRUE(usable);
    return set;
  }
};

// The class attributes are CK_ULONGs at sizeof(CK_ULONG); the usage flags
// of all three objects follow the certificate's keyUsage.
TEST_F(CertificateSets, ObjectsOfEachKindOfCertificate) {
  struct Case {
    const char* name;
    bool signing;
    CK_ULONG bits;
  } cases[] = {{"sign", true, 1024}, {"enc", false, 2048}, {"noski", true, 1024}};
  for (int i = 0; i < 3; ++i) loadSlot(i, cases[i].name, kR);
  ASSERT_NO_FATAL_FAILURE(connect(true));

  for (int i = 0; i < 3; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    auto set = loadedSet(i, c.name, true);
    ASSERT_TRUE(set->certificate && set->publicKey && set->privateKey && set->data);
    const std::string ski = fixtureText(std::string(c.name) + ".ski");
    EXPECT_EQ(set->skiText, ski);
    qeln::base::ByteArray id;
    set->getKeyId(id);
    EXPECT_EQ(emu::Bytes(id.data(), id.data() + id.length()), emu::fromHex(ski));

    auto cert = set->certificate->toObject();
    EXPECT_EQ(qeln::object::Object::find(*cert, CKA_CLASS)->length, sizeof(CK_ULONG));
    EXPECT_EQ(ulongOf(*cert, CKA_CLASS), CKO_CERTIFICATE);
    EXPECT_EQ(ulongOf(*cert, CKA_CERTIFICATE_TYPE), CKC_X_509);
    EXPECT_EQ(valueOf(*cert, CKA_VALUE), certificateOf(c.name));
    EXPECT_EQ(valueOf(*cert, CKA_ID), emu::fromHex(ski));
    EXPECT_EQ(valueOf(*cert, CKA_SUBJECT), emu::fromHex(fixtureText(std::string(c.name) + ".subject")));
    EXPECT_EQ(valueOf(*cert, CKA_ISSUER), emu::fromHex(fixtureText(std::string(c.name) + ".issuer")));
    // The serial number's DER INTEGER, tag and length included, which
    // consumers compare with the certificates they hold.
    const emu::Bytes serial = emu::fromHex(fixtureText(std::string(c.name) + ".serial"));
    EXPECT_EQ(valueOf(*cert, CKA_SERIAL_NUMBER), serial);
    ASSERT_GE(serial.size(), 3u);
    EXPECT_EQ(serial[0], 0x02);
    EXPECT_EQ(size_t{serial[1]}, serial.size() - 2);
    EXPECT_EQ(withoutLeadingZeros(emu::Bytes(serial.begin() + 2, serial.end())),
              emu::fromHex(fixtureText(std::string(c.name) + ".serialhex")));
    EXPECT_FALSE(flagOf(*cert, CKA_PRIVATE));
    EXPECT_TRUE(flagOf(*cert, CKA_TRUSTED));
    EXPECT_EQ(flagOf(*cert, CKA_VERIFY), c.signing);
    EXPECT_EQ(flagOf(*cert, CKA_WRAP), !c.signing);

    auto pub = set->publicKey->toObject();
    EXPECT_EQ(ulongOf(*pub, CKA_CLASS), CKO_PUBLIC_KEY);
    EXPECT_EQ(ulongOf(*pub, CKA_KEY_TYPE), CKK_RSA);
    EXPECT_EQ(ulongOf(*pub, CKA_MODULUS_BITS), c.bits);
    EXPECT_EQ(valueOf(*pub, CKA_MODULUS), withoutLeadingZeros(rsaPart(c.name, "modulus")));
    EXPECT_EQ(valueOf(*pub, CKA_PUBLIC_EXPONENT), rsaPart(c.name, "publicExponent"));
    EXPECT_EQ(valueOf(*pub, CKA_SUBJECT), emu::fromHex(fixtureText(std::string(c.name) + ".subject")));
    EXPECT_EQ(flagOf(*pub, CKA_VERIFY), c.signing);
    EXPECT_EQ(flagOf(*pub, CKA_VERIFY_RECOVER), c.signing);
    EXPECT_EQ(flagOf(*pub, CKA_ENCRYPT), !c.signing);
    EXPECT_EQ(flagOf(*pub, CKA_WRAP), !c.signing);
    // A key read back with its certificate counts as made on the token; its
    // validity period is not known (an empty CK_DATE).
    EXPECT_TRUE(flagOf(*pub, CKA_LOCAL));
    EXPECT_EQ(ulongOf(*pub, CKA_KEY_GEN_MECHANISM), CKM_RSA_PKCS_KEY_PAIR_GEN);
    for (CK_ATTRIBUTE_TYPE date : {CKA_START_DATE, CKA_END_DATE}) {
      ASSERT_TRUE(has(*pub, date));
      EXPECT_EQ(qeln::object::Object::find(*pub, date)->length, 0u);
    }

    auto priv = set->privateKey->toObject();
    EXPECT_EQ(ulongOf(*priv, CKA_CLASS), CKO_PRIVATE_KEY);
    EXPECT_TRUE(flagOf(*priv, CKA_PRIVATE));
    EXPECT_TRUE(flagOf(*priv, CKA_SENSITIVE));
    EXPECT_FALSE(flagOf(*priv, CKA_EXTRACTABLE));
    EXPECT_EQ(flagOf(*priv, CKA_SIGN), c.signing);
    EXPECT_EQ(flagOf(*priv, CKA_SIGN_RECOVER), c.signing);
    EXPECT_EQ(flagOf(*priv, CKA_DECRYPT), !c.signing);
    EXPECT_EQ(flagOf(*priv, CKA_UNWRAP), !c.signing);
    EXPECT_EQ(valueOf(*priv, CKA_MODULUS), withoutLeadingZeros(rsaPart(c.name, "modulus")));
    EXPECT_EQ(valueOf(*priv, CKA_PUBLIC_EXPONENT), rsaPart(c.name, "publicExponent"));
    EXPECT_EQ(valueOf(*priv, CKA_SUBJECT), emu::fromHex(fixtureText(std::string(c.name) + ".subject")));
    EXPECT_TRUE(flagOf(*priv, CKA_LOCAL));
    EXPECT_EQ(ulongOf(*priv, CKA_KEY_GEN_MECHANISM), CKM_RSA_PKCS_KEY_PAIR_GEN);
    EXPECT_EQ(ulongOf(*priv, CKA_AUTH_PIN_FLAGS), 0u);  // a CK_FLAGS
    for (CK_ATTRIBUTE_TYPE secret : {CKA_PRIVATE_EXPONENT, CKA_PRIME_1, CKA_PRIME_2, CKA_COEFFICIENT}) {
      ASSERT_TRUE(has(*priv, secret));
      EXPECT_FALSE(qeln::object::Object::find(*priv, secret)->available());
    }
    EXPECT_LE(priv->size(), static_cast<size_t>(qeln::object::kMaxAttributes));

    auto data = set->data->toObject();
    EXPECT_EQ(ulongOf(*data, CKA_CLASS), CKO_DATA);
    EXPECT_TRUE(flagOf(*data, CKA_PRIVATE));
    const emu::Bytes label = valueOf(*data, CKA_LABEL);
    EXPECT_EQ(std::string(label.begin(), label.end()), "R4VID=" + ski);
    EXPECT_EQ(valueOf(*data, CKA_VALUE), emu::fromHex(kR));
    const emu::Bytes application = valueOf(*data, CKA_APPLICATION);
    EXPECT_EQ(std::string(application.begin(), application.end()), "Accredited PKI Application");
  }
}

// Before login the R value is not read (it is PIN-protected) and the set
// has no private key.
TEST_F(CertificateSets, NotLoggedInNoPrivateKeyAndNoRValue) {
  loadSlot(0, "sign", kR);
  ASSERT_NO_FATAL_FAILURE(connect(false));
  // Connecting already talks to the token. Clearing the trace here means the search at the end
  // sees only what loading the set sent.
  emu->ctl({"trace", "--clear"});
  auto set = loadedSet(0, "sign", false);
  EXPECT_FALSE(set->privateKey);
  ASSERT_TRUE(set->data);
  auto data = set->data->toObject();
  // The attribute stays in the object with an empty value, so a missing R value does not change
  // which attributes the data object has.
  EXPECT_TRUE(has(*data, CKA_VALUE));
  EXPECT_TRUE(valueOf(*data, CKA_VALUE).empty());
  EXPECT_EQ(emu->traceText().find("00CA0141"), std::string::npos) << "R value read without login";
}

int32_t countingGetCertificate(int32_t, int32_t, uint8_t*);
int getCertificateCalls = 0;
// Takes the place of the library's certificate call. It counts and returns 0 without writing to
// the buffer, so a count of zero proves that the length was refused earlier.
int32_t countingGetCertificate(int32_t, int32_t, uint8_t*) {
  ++getCertificateCalls;
  return 0;
}

// A certificate that cannot become objects leaves its index out, with a
// debug line; a listed length the 2,080-byte buffer cannot take is refused
// before the token is asked for it.
TEST_F(CertificateSets, UnusableCertificatesAreLeftOut) {
  loadSlot(0, "", "", certificateOf("ec"));
  // Five bytes, which is why the second case below lists a length of 5.
  loadSlot(1, "", "", emu::fromHex("3082000101"));
  ASSERT_NO_FATAL_FAILURE(connect(false));
  struct Case {
    int index;
    int32_t length;
    const char* debug;
  } cases[] = {
      {0, static_cast<int32_t>(certificateOf("ec").size()), "index 0: the certificate's key cannot be read"},
      {1, 5, "index 1: the certificate does not decode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    CertificateSet set(token().tokenID(), c.index, c.length);
    // Starts as true, so the check fails if load never reports a result. An unusable certificate
    // is an ordinary false and not a thrown CK_RV, which lets the other indexes go on.
    bool usable = true;
    EXPECT_EQ(rvOf([&] { usable = set.load(true); }), CKR_OK);
    EXPECT_FALSE(usable);
    EXPECT_FALSE(set.certificate || set.publicKey || set.privateKey || set.data);
    // The debug file is shared by the whole test process and is not emptied between cases. The
    // index within each expected line keeps one case from matching the other's message.
    EXPECT_NE(debugText().find(c.debug), std::string::npos);
  }

  qeln::module::ControlApi& api = qeln::module::controlApi();
  // The real entry is kept so that it can be put back after the loop. The checks in between are
  // EXPECTs, because an ASSERT would return and leave the counting function in the table.
  void* real = reinterpret_cast<void*>(api.get<qeln::module::S_GetCertificate_t>(qeln::module::kGetCertificate));
  api.setForTest(qeln::module::kGetCertificate, reinterpret_cast<void*>(&countingGetCertificate));
  getCertificateCalls = 0;
  // 2081 is one byte more than the buffer holds; zero and a negative length test the lower end.
  for (int32_t length : {0, -1, 2081, 70000}) {
    SCOPED_TRACE(length);
    CertificateSet set(token().tokenID(), 2, length);
    EXPECT_FALSE(set.load(false));
    qeln::object::Certificate certificate(length);
    // The same length makes the certificate itself throw CKR_FUNCTION_FAILED, while the set above
    // only answers false. Neither path may reach the token, so the count covers both.
    EXPECT_EQ(rvOf([&] { certificate.load(token().tokenID(), 2); }), CKR_FUNCTION_FAILED);
  }
  api.setForTest(qeln::module::kGetCertificate, real);
  EXPECT_EQ(getCertificateCalls, 0);
}

// The blob is a marker byte, a size byte, the modulus and a four-byte exponent. The size byte
// counts 32-bit words: 0x20 is 32 words or 1024 bits, and 0x40 is 64 words or 2048 bits. 0x30
// would be 1536 bits and is refused, as is a marker other than 1.
TEST(PublicKeyBlob, ModulusAndExponentByTheSizeByte) {
  struct Case {
    uint8_t marker, words;
    bool parsed;
    int32_t bits;
  } cases[] = {{1, 0x20, true, 1024}, {1, 0x40, true, 2048}, {1, 0x30, false, 0}, {2, 0x20, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.words));
    // Room for the largest key: 2 + 256 + 4 = 262 bytes. Each byte holds its own offset modulo
    // 256, so a copy that starts one byte off is noticed.
    emu::Bytes blob(262);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i);
    blob[0] = c.marker;
    blob[1] = c.words;
    qeln::object::PublicKey key;
    EXPECT_EQ(key.parsePublicKeyBlob(blob.data()), c.parsed);
    EXPECT_EQ(key.modulusBits, c.bits);
    // A refused blob has bits 0 and therefore n 0, which also requires the modulus to be left
    // empty.
    const size_t n = static_cast<size_t>(c.bits / 8);
    EXPECT_EQ(key.modulus.length(), static_cast<int32_t>(n));
    if (!c.parsed) continue;
    EXPECT_EQ(emu::Bytes(key.modulus.data(), key.modulus.data() + n), emu::Bytes(blob.begin() + 2, blob.begin() + 2 + n));
    // The exponent follows the modulus directly, at offset 130 for 1024 bits and at 258 for 2048
    // bits.
    EXPECT_EQ(emu::Bytes(key.exponent.data(), key.exponent.data() + 4),
              emu::Bytes(blob.begin() + 2 + n, blob.begin() + 6 + n));
  }
  qeln::object::PublicKey key;
  EXPECT_FALSE(key.parsePublicKeyBlob(nullptr));
}

// Two empty arrays are equal, and a shared prefix of a different length is not. Clearing must drop
// the pointer as well as the length.
TEST(ByteArray, EqualsAndClear) {
  const uint8_t a[] = {1, 2, 3};
  qeln::base::ByteArray x, y;
  EXPECT_TRUE(x.equals(y));
  x.assign(a, 3);
  y.assign(a, 2);
  EXPECT_FALSE(x.equals(y));
  y.assign(a, 3);
  EXPECT_TRUE(x.equals(y));
  x.clear();
  EXPECT_EQ(x.length(), 0);
  EXPECT_EQ(x.data(), nullptr);
}

}  // namespace
