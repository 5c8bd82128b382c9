// SignedData both ways with openssl: openssl's attribute-free signatures
// over each digest verified by ours, ours verified by openssl cms -verify;
// KCDSA signers of both key kinds with every hash they take; and the
// failures a caller sees.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "crypto/key/sign.h"
#include "crypto/hash.h"
#include "service/pkcs7/pkcs7.h"
#include "tests/toolkit_pkcs7/pkcs_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"
#include "tests/toolkit_x509/kcdsa_certificate.h"

namespace {

using namespace pkcstest;

// Flags of QVPKCS7_Sign.
constexpr int32_t kAddCertificate = 1, kNeedsOption = 2;

class SignedDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
  const Bytes content = fixture("content.bin");
  const Bytes certificateDer = fixture("signer.der");
  const Bytes keyDer = fixture("signer_key.der");
  const int reserved = 0;

  int32_t sign(Binary& out, int32_t hash, int32_t flags = kAddCertificate, int32_t option = 0) {
    DecodedCertificate certificate(certificateDer);
    QVPkcs7SignerOptions signer{hash, nullptr, nullptr, nullptr};
    QVBinary data = view(content), key = view(keyDer);
    return QVPKCS7_Sign(&out.b, &data, &certificate.cell, option, &key, flags, &signer);
  }
  int32_t verify(const Bytes& der) {
    QVBinary in = view(der);
    return QVPKCS7_Verify(&reserved, &in);
  }
};

// Where the signed content starts inside a SignedData: after the content
// bytes' own first occurrence.
size_t contentOffset(const Bytes& der, const Bytes& content) {
  auto at = std::search(der.begin(), der.end(), content.begin(), content.end());
  return at == der.end() ? 0 : size_t(at - der.begin());
}

// SHA-224 passes the SignedData layer (106 is for hashes it does not know)
// and reaches RSA, which has no PKCS#1 v1.5 encoding for it.
TEST_F(SignedDataTest, OpensslSignaturesOverEveryDigestVerifyAndTamperedOnesDoNot) {
  const struct {
    const char* digest;
    int32_t status;
  } cases[] = {{"sha1", 0}, {"sha224", QVRSA_UNSUPPORTED}, {"sha256", 0}, {"sha384", 0}, {"sha512", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.digest);
    Bytes der = fixture(std::string("cms_") + c.digest + ".der");
    EXPECT_EQ(verify(der), c.status);
    if (c.status != 0) continue;
    const size_t at = contentOffset(der, content);
    ASSERT_NE(at, 0u);
    der[at + 3] ^= 0x20;
    EXPECT_EQ(verify(der), QVRSA_BAD_SIGNATURE);
  }
}

TEST_F(SignedDataTest, ASignerWhoseCertificateIsNotCarriedFails) {
  EXPECT_EQ(verify(fixture("cms_nocerts.der")), QV_PKI_NO_CERTIFICATE);
  // Ours without the certificate, too.
  Binary out;
  ASSERT_EQ(sign(out, QV_HASH_SHA256, 0), 0);
  EXPECT_EQ(verify(out.bytes()), QV_PKI_NO_CERTIFICATE);
}

TEST_F(SignedDataTest, OursVerifyWithOpensslAndWithOurs) {
  TempDir dir;
  for (int32_t hash : {QV_HASH_SHA1, QV_HASH_SHA256, QV_HASH_SHA384, QV_HASH_SHA512}) {
    SCOPED_TRACE(hash);
    Binary out;
    ASSERT_EQ(sign(out, hash), 0);
    EXPECT_EQ(verify(out.bytes()), 0);
    writeFile(dir.file("ours.der"), out.bytes());
    const std::string status =
        run("openssl cms -verify -inform DER -binary -noverify -in " + dir.file("ours.der") + " -out " +
            dir.file("content.out") + " 2>&1 >/dev/null && echo verified");
    EXPECT_NE(status.find("verified"), std::string::npos) << status;
    EXPECT_EQ(readFile(dir.file("content.out")), content);
  }
}

TEST_F(SignedDataTest, SigningRefusals) {
  Binary out;
  // SHA-224 is read but never written; HAS-160 has no RSA encoding.
  EXPECT_EQ(sign(out, QV_HASH_SHA224), QV_PKI_SIGNER_HASH);
  EXPECT_EQ(sign(out, 2), QV_PKI_SIGNER_HASH);
  EXPECT_EQ(sign(out, QV_HASH_HAS160), QVKEY_BAD_SCHEME);
  EXPECT_EQ(sign(out, QV_HASH_SHA256, kNeedsOption, 0), QV_PKI_NO_OPTION);
  EXPECT_EQ(out.b.length, 0);
  EXPECT_EQ(sign(out, QV_HASH_SHA256, kNeedsOption, 1), 0);
  EXPECT_EQ(sign(out, QV_HASH_SHA256, -1), QV_PKI_ARGUMENT);

  QVPkcs7SignerOptions signer{QV_HASH_SHA256, nullptr, nullptr, nullptr};
  QVBinary data = view(content), key = view(keyDer);
  QVCertificate* none = nullptr;
  EXPECT_EQ(QVPKCS7_Sign(&out.b, &data, &none, 0, &key, kAddCertificate, &signer),
            QV_PKI_NO_CERTIFICATE);
  DecodedCertificate certificate(certificateDer);
  EXPECT_EQ(QVPKCS7_Sign(&out.b, &data, &certificate.cell, 0, nullptr, kAddCertificate, &signer), QV_PKI_ARGUMENT);
  QVBinary empty{};
  EXPECT_EQ(QVPKCS7_Sign(&out.b, &empty, &certificate.cell, 0, &key, kAddCertificate, &signer), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS7_Sign(&out.b, &data, &certificate.cell, 0, &key, kAddCertificate, nullptr), QV_PKI_ARGUMENT);
}

TEST_F(SignedDataTest, VerificationRefusals) {
  QVBinary in = view(content);
  EXPECT_EQ(QVPKCS7_Verify(nullptr, &in), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS7_Verify(&reserved, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(verify(content), QV_PKI_CODER);
  // A ContentInfo of type data: 06 09 2A 86 48 86 F7 0D 01 07 01, [0] OCTET STRING.
  const Bytes data = {0x30, 0x11, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07,
                      0x01, 0xA0, 0x04, 0x04, 0x02, 0x41, 0x42};
  EXPECT_EQ(verify(data), QV_PKI_NOT_SIGNED_DATA);
  Bytes unknown = data;
  unknown[12] = 0x09;  // 1.2.840.113549.1.7.9
  EXPECT_EQ(verify(unknown), QV_PKI_CONTENT_TYPE);
}

// An external signer of a 16384-bit key: the SignedData carries its
// 2048-byte signature whole, the buffer taking the length the signer
// states (the signature is the encoded block itself, not verifiable).
int32_t wideSigner(uint8_t* out, int32_t* outLength, const uint8_t* block, int32_t blockLength, void*) {
  constexpr int32_t kModulusLength = 2048;
  if (out == nullptr || block == nullptr || blockLength == 0) {
    *outLength = kModulusLength;
    return 0;
  }
  if (*outLength < blockLength) return 1;
  std::copy(block, block + blockLength, out);
  *outLength = blockLength;
  return 0;
}

TEST_F(SignedDataTest, TheSignatureBufferTakesTheSignersLength) {
  DecodedCertificate certificate(certificateDer);
  QVPkcs7SignerOptions signer{QV_HASH_SHA256, wideSigner, nullptr, nullptr};
  QVBinary data = view(content);
  Binary out;
  ASSERT_EQ(QVPKCS7_Sign(&out.b, &data, &certificate.cell, 0, nullptr, kAddCertificate, &signer), 0);
  // OCTET STRING of 2048 bytes: 04 82 08 00, then the block 00 01 FF ...
  const Bytes der = out.bytes(), header = {0x04, 0x82, 0x08, 0x00, 0x00, 0x01, 0xFF, 0xFF};
  EXPECT_NE(std::search(der.begin(), der.end(), header.begin(), header.end()), der.end());
  EXPECT_EQ(verify(der), QVRSA_BAD_SIGNATURE);
}

// Every KCDSA signature OID that signing writes reads back: both key kinds
// with each hash the example's q takes (160 bits: SHA-1 and HAS-160; 256
// bits: SHA-256).
TEST_F(SignedDataTest, KcdsaSignersOfBothKindsVerifyForEveryHash) {
  int signedCount = 0;
  for (const kcdsa_test::Case& c : kcdsa_test::vectorCases()) {
    if (!c.valid() || !c.has("x_der")) continue;
    const int32_t caseHash = std::stoi(c.text("hash_id"));
    std::vector<int32_t> hashes;
    if (caseHash == QV_HASH_HAS160) hashes = {QV_HASH_SHA1, QV_HASH_HAS160};
    if (caseHash == QV_HASH_SHA256) hashes = {QV_HASH_SHA256};
    for (const Bytes& keyOid : {kcdsa_test::kKcdsaOid, kcdsa_test::kKcdsa1Oid}) {
      kcdsa_test::Operation operation;
      kcdsa_test::load(c, operation);
      DecodedCertificate certificate(kcdsa_test::makeCertificate(c, keyOid, operation).der);
      const Bytes x = c.bytes("x_der"), domain = c.bytes("params_der");
      for (int32_t hash : hashes) {
        SCOPED_TRACE(c.text("case") + " hash " + std::to_string(hash));
        QVBinary data = view(content), key = view(x), value = view(domain);
        QVPkcs7SignerOptions signer{hash, nullptr, nullptr, &value};
        Binary out;
        ASSERT_EQ(QVPKCS7_Sign(&out.b, &data, &certificate.cell, 0, &key, kAddCertificate, &signer),
                  0);
        EXPECT_EQ(verify(out.bytes()), 0);
        ++signedCount;
        signer.kcdsaValue = nullptr;
        EXPECT_EQ(QVPKCS7_Sign(&out.b, &data, &certificate.cell, 0, &key, kAddCertificate, &signer), QV_PKI_NO_KCDSA_VALUE);
      }
    }
  }
  EXPECT_GE(signedCount, 6);
}

}  // namespace
