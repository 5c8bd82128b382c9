// EnvelopedData both ways with openssl cms: ours opened by -decrypt,
// openssl's -encrypt -des3 opened by ours; a content cipher ours does not
// carry and a recipient that is not named are refused.
#include <gtest/gtest.h>

#include <string>

#include "service/pkcs7/pkcs7.h"
#include "tests/toolkit_pkcs7/pkcs_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace pkcstest;

// Seals content for one recipient certificate and opens it with the matching private key, crossing
// over to the openssl command line in both directions. The open helper takes the certificate cell
// as a parameter, so the refusal test can swap the certificate while the key stays the same.
class EnvelopedDataTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
  const Bytes content = fixture("content.bin");
  const Bytes keyDer = fixture("signer_key.der");
  DecodedCertificate recipient{fixture("signer.der")};

  int32_t open(Binary& out, const Bytes& der, QVCertificate** cell) {
    QVBinary in = view(der), key = view(keyDer);
    return QVPKCS7_OpenEnvelopedData(&out.b, &in, cell, &key);
  }
};

TEST_F(EnvelopedDataTest, OursOpenedByOpensslAndOpensslsByOurs) {
  TempDir dir;
  for (const Bytes& plain : {content, Bytes{}, Bytes(4096, 0x7E)}) {
    SCOPED_TRACE(plain.size());
    QVBinary in = view(plain);
    Binary out;
    ASSERT_EQ(QVPKCS7_EnvelopeData(&out.b, &in, &recipient.cell), 0);
    writeFile(dir.file("ours.der"), out.bytes());
    // The shell prints "opened" only if openssl exits with success, which makes the exit status
    // visible in the captured text. Error output is merged in so that a failure explains itself,
    // and -binary stops openssl from translating line ends.
    const std::string status = run("openssl cms -decrypt -binary -inform DER -in " + dir.file("ours.der") +
                                   " -recip " + fixturePath("signer.pem") + " -inkey " +
                                   fixturePath("signer_key.pem") + " -out " + dir.file("plain") + " 2>&1 && echo opened");
    EXPECT_NE(status.find("opened"), std::string::npos) << status;
    EXPECT_EQ(readFile(dir.file("plain")), plain);
    Binary opened;
    ASSERT_EQ(open(opened, out.bytes(), &recipient.cell), 0);
    EXPECT_EQ(opened.bytes(), plain);
  }
  Binary opened;
  ASSERT_EQ(open(opened, fixture("cms_enveloped_des3.der"), &recipient.cell), 0);
  EXPECT_EQ(opened.bytes(), content);
}

TEST_F(EnvelopedDataTest, Refusals) {
  Binary out;
  EXPECT_EQ(open(out, fixture("cms_enveloped_aes256.der"), &recipient.cell), QV_PKI_UNSUPPORTED);
  // The private key is still the right one here; the certificate alone decides whether a recipient
  // entry is found.
  DecodedCertificate other(fixture("other.der"));
  EXPECT_EQ(open(out, fixture("cms_enveloped_des3.der"), &other.cell), QV_PKI_NO_CERTIFICATE);
  EXPECT_EQ(open(out, fixture("cms_sha256.der"), &recipient.cell), QV_PKI_CONTENT_TYPE);
  EXPECT_EQ(open(out, content, &recipient.cell), QV_PKI_CODER);
  QVCertificate* none = nullptr;
  EXPECT_EQ(open(out, fixture("cms_enveloped_des3.der"), &none), QV_PKI_ARGUMENT);
  // One output is shared by all the refused calls above and must hold no data after the last.
  EXPECT_EQ(out.b.data, nullptr);
}

}  // namespace
