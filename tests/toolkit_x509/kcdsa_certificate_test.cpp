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
#include "tests/toolkit_x509/kcdsa_certificate.h"

namespace {

using kcdsa_test::Bytes;
using kcdsa_test::KcdsaCertificate;
using kcdsa_test::kKcdsa1Oid;
using kcdsa_test::kKcdsaOid;
using kcdsa_test::makeCertificate;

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
