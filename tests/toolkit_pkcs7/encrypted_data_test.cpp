// EncryptedData under a password: every code the cipher engine carries
// round-trips, RC4 is refused by the engine, the layout is what readers
// expect (version INTEGER 0, the code's OID, PBEParameter), and bad input
// gets its status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "EncryptedData.h"
#include "crypto/cipher/cipher_engine.h"
#include "service/pkcs7/pkcs7.h"
#include "tests/toolkit_pkcs7/pkcs_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace pkcstest;
using asn1test::Owned;

// SetUpTestSuite runs once, before the first test, so the tests here can call the toolkit without
// starting it themselves.
class EncryptedDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
  const std::string password = "lumora-pfx";
  // QVBinary holds a non-const pointer, hence the casts, and it points straight into password.
  // Members are initialised in declaration order, so password has to stay declared above this
  // view.
  const QVBinary passwordBinary{reinterpret_cast<uint8_t*>(const_cast<char*>(password.data())),
                                int32_t(password.size())};

  // Decodes first and returns the decoder's status if that fails, so a nonzero result can come
  // from either step. data.value is read after decoding because the decoder fills it through
  // data.cell().
  int32_t decrypt(Binary& out, const Bytes& der, const QVBinary& key) {
    Owned<EncryptedData_t> data(&asn_DEF_EncryptedData);
    QVBinary in = view(der);
    const int32_t decoded = QVAsn_DecodeBer(&in, &asn_DEF_EncryptedData, data.cell());
    if (decoded != 0) return decoded;
    EncryptedData_t* cell = data.value;
    return QVPKCS7_DecryptData(&out.b, &cell, &key);
  }
};

TEST_F(EncryptedDataTest, EveryCodeOfTheEngineRoundTrips) {
  const struct {
    int32_t code;
    uint8_t oidLastArc;  // 1.2.840.113549.1.12.1.n
    bool available;  // RC4 is not in the cipher engine, which refuses it
  } cases[] = {
      {QV_PKCS7_SHA1_RC4_128, 1, false}, {QV_PKCS7_SHA1_RC4_40, 2, false},   {QV_PKCS7_SHA1_3DES, 3, true},
      {QV_PKCS7_SHA1_2DES, 4, true},     {QV_PKCS7_SHA1_RC2_128, 5, true}, {QV_PKCS7_SHA1_RC2_40, 6, true},
  };
  // The sizes cover padding and length edges. With 8-byte cipher blocks, 0, 8 and 5000 bytes fill
  // whole blocks and gain a full block of padding, while 1 byte gains seven. 5000 also forces
  // long-form DER lengths.
  for (const Bytes& content : {Bytes{}, Bytes{0x41}, Bytes(8, 0x42), Bytes(5000, 0x43)}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code) + " content " + std::to_string(content.size()));
      // The array has room for the eight bytes that saltLength is expected to report. The search
      // below looks for whatever it holds after the call.
      uint8_t salt[8] = {};
      QVPkcs7PbeParams params{c.code, 0, salt, 0};
      QVBinary in = view(content);
      Binary out;
      const int32_t status = QVPKCS7_EncryptData(&out.b, &in, &passwordBinary, 0, &params);
      if (!c.available) {
        EXPECT_EQ(status, QVCIPHER_NOT_REGISTERED);
        continue;
      }
      ASSERT_EQ(status, 0);
      EXPECT_EQ(params.saltLength, 8);
      const Bytes der = out.bytes();
      // SEQUENCE { INTEGER 0, SEQUENCE { data, SEQUENCE { the code's OID, PBEParameter {salt, 2048} } ... } }
      ASSERT_GT(der.size(), 40u);
      // A first length byte below 0x80 is the length itself; otherwise its low seven bits count
      // the length bytes that follow. For the 5000-byte content it is 0x82, so the header takes 2
      // + 2 = 4 bytes.
      const size_t header = der[1] < 0x80 ? 2 : 2 + (der[1] & 0x7F);
      EXPECT_EQ(Bytes(der.begin() + header, der.begin() + header + 3), (Bytes{0x02, 0x01, 0x00}));
      const Bytes oid = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, c.oidLastArc};
      // 0x0E is 14: ten bytes for the salt's OCTET STRING and four for the INTEGER 0x0800, which
      // is 2048. It is built after encryption so that it picks up the salt in use.
      const Bytes pbeParameter = {0x30, 0x0E, 0x04, 0x08, salt[0], salt[1], salt[2], salt[3],
                                  salt[4], salt[5], salt[6], salt[7], 0x02, 0x02, 0x08, 0x00};
      EXPECT_NE(std::search(der.begin(), der.end(), oid.begin(), oid.end()), der.end());
      EXPECT_NE(std::search(der.begin(), der.end(), pbeParameter.begin(), pbeParameter.end()), der.end());

      Binary plain;
      ASSERT_EQ(decrypt(plain, der, passwordBinary), 0);
      EXPECT_EQ(plain.bytes(), content);
      // A wrong password shows as a padding fault or as other bytes.
      uint8_t wrong[] = {'x'};
      Binary other;
      const int32_t wrongStatus = decrypt(other, der, QVBinary{wrong, 1});
      // Status alone can't be asserted: garbage that happens to end in 0x01 passes as valid
      // padding.
      EXPECT_TRUE(wrongStatus != 0 || other.bytes() != content);
    }
  }
}

// An empty QVBinary is a password of length 0. That differs from a null QVBinary pointer, which
// Refusals expects to give QV_PKI_ARGUMENT.
TEST_F(EncryptedDataTest, EmptyPasswordIsAPassword) {
  const Bytes content(100, 0x5A);
  QVPkcs7PbeParams params{QV_PKCS7_SHA1_3DES, 0, nullptr, 0};
  QVBinary in = view(content), empty{};
  Binary out, plain;
  ASSERT_EQ(QVPKCS7_EncryptData(&out.b, &in, &empty, 0, &params), 0);
  ASSERT_EQ(decrypt(plain, out.bytes(), empty), 0);
  EXPECT_EQ(plain.bytes(), content);
  Binary other;
  // Decrypting with a real password must not recover the content, otherwise the round trip above
  // would also pass if passwords were ignored.
  const int32_t status = decrypt(other, out.bytes(), passwordBinary);
  EXPECT_FALSE(status == 0 && other.bytes() == content);
}

TEST_F(EncryptedDataTest, Refusals) {
  const Bytes content(16, 0x11);
  QVBinary in = view(content);
  Binary out;
  // 101, and 108 below, must be turned down with QV_PKI_UNSUPPORTED, unlike the RC4 codes, which
  // get as far as the engine's QVCIPHER_NOT_REGISTERED.
  QVPkcs7PbeParams params{101, 0, nullptr, 0};
  EXPECT_EQ(QVPKCS7_EncryptData(&out.b, &in, &passwordBinary, 0, &params), QV_PKI_UNSUPPORTED);
  params.code = 108;
  EXPECT_EQ(QVPKCS7_EncryptData(&out.b, &in, &passwordBinary, 0, &params), QV_PKI_UNSUPPORTED);
  // A valid code again, so the null argument is the one fault in each call that follows.
  params.code = QV_PKCS7_SHA1_3DES;
  EXPECT_EQ(QVPKCS7_EncryptData(&out.b, &in, nullptr, 0, &params), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS7_EncryptData(&out.b, &in, &passwordBinary, 0, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS7_DecryptData(&out.b, nullptr, &passwordBinary), QV_PKI_ARGUMENT);

  ASSERT_EQ(QVPKCS7_EncryptData(&out.b, &in, &passwordBinary, 0, &params), 0);
  const Bytes good = out.bytes();
  // The algorithm's last arc moved off the PKCS#12 schemes (12.1.7), and
  // onto a PKCS#5 scheme (1.2.840.113549.1.5.3): an OID this reader does
  // not know is refused, never taken for one it does.
  const Bytes oid = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01, 0x03};
  auto at = std::search(good.begin(), good.end(), oid.begin(), oid.end());
  ASSERT_NE(at, good.end());
  Bytes unknown = good;
  // at points to the first OID content byte, 0x2A, so index 9 is the last arc, changed from 3 to
  // 7. Replacing one byte by one byte keeps every DER length valid.
  unknown[size_t(at - good.begin()) + 9] = 0x07;
  Binary plain;
  EXPECT_EQ(decrypt(plain, unknown, passwordBinary), QV_PKI_UNSUPPORTED);
  Bytes pkcs5 = good;
  // Index 7 is the arc 0x0C; the 01 03 after it stays.
  pkcs5[size_t(at - good.begin()) + 7] = 0x05;
  EXPECT_EQ(decrypt(plain, pkcs5, passwordBinary), QV_PKI_UNSUPPORTED);

  // No parameters: the algorithm identifier ends after its OID.
  Owned<EncryptedData_t> data(&asn_DEF_EncryptedData);
  QVBinary goodIn = view(good);
  ASSERT_EQ(QVAsn_DecodeBer(&goodIn, &asn_DEF_EncryptedData, data.cell()), 0);
  AlgorithmIdentifier_t& algorithm = data.value->encryptedContentInfo.contentEncryptionAlgorithm;
  // The pointer is cleared after the free because the decoded structure would otherwise still
  // refer to released memory. Null is how an absent optional field is represented.
  ASN_STRUCT_FREE(asn_DEF_ANY, algorithm.parameters);
  algorithm.parameters = nullptr;
  // The decoded structure itself was edited, so it is passed directly; the decrypt helper would
  // start again from bytes.
  EncryptedData_t* cell = data.value;
  EXPECT_EQ(QVPKCS7_DecryptData(&plain.b, &cell, &passwordBinary), QV_PKI_NO_ENCRYPTION_PARAMETERS);
}

}  // namespace
