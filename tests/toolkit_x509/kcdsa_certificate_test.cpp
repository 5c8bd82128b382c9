// A KCDSA certificate carrying the public key and domain parameters of the
// standard's worked examples (tests/toolkit_kcdsa/kcdsa_vectors.txt): the
// verification key made from it verifies the example's published signature
// over its message, and the certificate's own signature. openssl cannot
// make KCDSA certificates, so the DER is put together here and signed with
// the example's private key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/key/sign.h"
#include "service/x509/certificate.h"
#include "tests/toolkit_kcdsa/kcdsa_support.h"

namespace {

using kcdsa_test::Bytes;

// One DER element: tag, definite length, contents.
Bytes tlv(uint8_t tag, const Bytes& contents) {
  Bytes out{tag};
  const size_t n = contents.size();
  if (n < 0x80) {
    out.push_back(uint8_t(n));
  } else {
    Bytes length;
    for (size_t v = n; v != 0; v >>= 8) length.insert(length.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 | length.size()));
    out.insert(out.end(), length.begin(), length.end());
  }
  out.insert(out.end(), contents.begin(), contents.end());
  return out;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes bitString(const Bytes& bytes) { return tlv(0x03, join({{0x00}, bytes})); }

// CN=<name> as a Name.
Bytes name(const std::string& cn) {
  const Bytes commonName = tlv(0x06, {0x55, 0x04, 0x03});
  return tlv(0x30, tlv(0x31, tlv(0x30, join({commonName, tlv(0x0C, Bytes(cn.begin(), cn.end()))}))));
}

const Bytes kKcdsa1Oid = tlv(0x06, {0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x01, 0x15});  // 1.2.410.200004.1.21
const Bytes kKcdsaOid = tlv(0x06, {0x2A, 0x83, 0x1A, 0x8C, 0x9A, 0x44, 0x01, 0x01});   // 1.2.410.200004.1.1

struct KcdsaCertificate {
  Bytes tbs;
  Bytes der;
};

// A self-signed version-3 certificate with the case's key, signed by it.
KcdsaCertificate makeCertificate(const kcdsa_test::Case& c, const Bytes& keyOid, kcdsa_test::Operation& signer) {
  const Bytes algorithm = tlv(0x30, keyOid);
  const Bytes validity = tlv(0x30, join({tlv(0x17, {'1', '5', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z'}),
                                         tlv(0x18, {'2', '0', '5', '0', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9',
                                                    'Z'})}));
  const Bytes keyInfo = tlv(0x30, join({tlv(0x30, join({keyOid, c.bytes("params_der")})), bitString(c.bytes("y_der"))}));
  KcdsaCertificate out;
  out.tbs = tlv(0x30, join({tlv(0xA0, tlv(0x02, {0x02})), tlv(0x02, {0x01, 0x7F}), algorithm, name("KCDSA Root"),
                            validity, name("KCDSA Root"), keyInfo}));
  Bytes signature(256);
  EXPECT_EQ(kcdsa_test::sign(signature, out.tbs, signer.op), 0);
  out.der = tlv(0x30, join({out.tbs, algorithm, bitString(signature)}));
  return out;
}

class KcdsaCertificateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
};

TEST_F(KcdsaCertificateTest, VerifyKeyVerifiesTheStandardsExamplesAndTheCertificate) {
  int valid = 0;
  for (const kcdsa_test::Case& c : kcdsa_test::vectorCases()) {
    if (!c.valid() || !c.has("x_der")) continue;
    for (const Bytes& oid : {kKcdsa1Oid, kKcdsaOid}) {
      SCOPED_TRACE(c.text("case"));
      ++valid;
      kcdsa_test::Operation signer;
      kcdsa_test::load(c, signer);
      const KcdsaCertificate made = makeCertificate(c, oid, signer);
      QVBinary in{const_cast<uint8_t*>(made.der.data()), int32_t(made.der.size())};
      QVCertificate* cell = nullptr;
      ASSERT_EQ(QVX509_DecodeCertificate(&cell, &in), QV_X509_OK);

      int32_t kind = 0, length = -7;
      EXPECT_EQ(QVX509_GetPublicKey(&kind, &length, nullptr, nullptr, &cell), 0);
      EXPECT_EQ(kind, oid == kKcdsa1Oid ? QV_CERT_KEY_KCDSA1 : QV_CERT_KEY_KCDSA);
      EXPECT_EQ(QVX509_CheckSelfIssued(&cell, nullptr), 0);

      QVKey key{};
      QVSignParams params{};
      ASSERT_EQ(QVX509_GetVerifyKey(&key, &params, &cell), 0);
      EXPECT_EQ(params.scheme, QV_SIGN_KCDSA);
      EXPECT_EQ(params.kcdsaHash, std::stoi(c.text("hash_id")));
      ASSERT_NE(params.kcdsaParams, nullptr);
      EXPECT_EQ(Bytes(params.kcdsaParams, params.kcdsaParams + params.kcdsaParamsLength), c.bytes("params_der"));
      // The standard's own signature over its own message.
      const Bytes message = c.bytes("msg"), published = c.bytes("sig_der");
      EXPECT_EQ(QVSign_Verify(published.data(), int32_t(published.size()), message.data(), int32_t(message.size()),
                              &params),
                0);
      // The certificate's signature over its to-be-signed part; one bit off fails.
      const BIT_STRING_t& signature = cell->signature;
      Bytes tbs = made.tbs;
      EXPECT_EQ(QVSign_Verify(signature.buf, signature.size, tbs.data(), int32_t(tbs.size()), &params), 0);
      tbs[tbs.size() / 2] ^= 0x01;
      EXPECT_NE(QVSign_Verify(signature.buf, signature.size, tbs.data(), int32_t(tbs.size()), &params), 0);
      QVKey_Free(&key);
      QVX509_FreeCertificate(&cell);
    }
  }
  EXPECT_GE(valid, 6);
}

}  // namespace
