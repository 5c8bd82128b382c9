// PFX files both ways: openssl's legacy triple-DES PFX imported by ours,
// ours read by openssl pkcs12 and GnuTLS certtool, and the bag list's
// rules (grouping, lookup, export and import failures).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "PFX.h"
#include "service/pkcs12/pkcs12.h"
#include "service/pkcs8/pkcs8.h"
#include "tests/toolkit_pkcs7/pkcs_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace pkcstest;
using asn1test::Owned;

constexpr const char* kPassword = "lumora-pfx";

QVBinary text(const char* value) {
  return QVBinary{reinterpret_cast<uint8_t*>(const_cast<char*>(value)), int32_t(std::strlen(value))};
}

// A bag list that releases itself.
struct BagList {
  QVPkcs12BagList list{};
  BagList() = default;
  BagList(const BagList&) = delete;
  BagList& operator=(const BagList&) = delete;
  ~BagList() { QVPKCS12_FreeBags(&list); }
  int32_t chainLength(int32_t element) const {
    int32_t n = 0;
    for (const QVPkcs12Bag* bag = &list.bags[element]; bag != nullptr; bag = bag->next) ++n;
    return n;
  }
};

class PfxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }
  const Bytes certificate = fixture("signer.der");
  const Bytes rsaKey = fixture("signer_key.der");
  const Bytes keyInfo = fixture("key_pkcs8.der");
  QVBinary password = text(kPassword);

  int32_t import(BagList& bags, const Bytes& der, const char* with = kPassword) {
    QVBinary in = view(der), key = text(with);
    return QVPKCS12_Import(&bags.list, &in, &key);
  }
  // The key and certificate of the index-th certificate bag; the key's
  // RSAPrivateKey is checked against the fixture's.
  void expectKeyAndCertificate(const BagList& bags, int32_t index) {
    Binary key, cert;
    ASSERT_EQ(QVPKCS12_GetKeyAndCert(&key.b, &cert.b, &bags.list, index), 0);
    EXPECT_EQ(cert.bytes(), certificate);
    QVPkcs8Key decoded{};
    ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&decoded, &key.b), 0);
    EXPECT_EQ(Bytes(decoded.privateKey.data, decoded.privateKey.data + decoded.privateKey.length), rsaKey);
    QVPKCS8_FreePrivateKeyInfo(&decoded);
  }
  // A PFX of ours with the signer's certificate (plain safe or not) and its key.
  Bytes exportKeyAndCertificate(int32_t plain, const QVBinary* with, int32_t strict = 0, int32_t* status = nullptr) {
    BagList bags;
    QVBinary key = view(keyInfo), cert = view(certificate);
    EXPECT_EQ(QVPKCS12_AddKeyAndCert(&bags.list, plain, &key, &cert, 0, 0, nullptr, nullptr), 0);
    Binary out;
    const int32_t result = QVPKCS12_Export(&out.b, &bags.list, with, strict);
    if (status != nullptr) *status = result;
    else EXPECT_EQ(result, 0);
    return out.bytes();
  }
};

TEST_F(PfxTest, OpensslTripleDesPfxImports) {
  BagList bags;
  ASSERT_EQ(import(bags, fixture("openssl_3des.p12")), 0);
  expectKeyAndCertificate(bags, 0);
  Binary key, cert;
  EXPECT_EQ(QVPKCS12_GetKeyAndCert(&key.b, &cert.b, &bags.list, 1), QV_PKI_ARGUMENT);

  BagList noMac;
  ASSERT_EQ(import(noMac, fixture("openssl_nomac.p12")), 0);
  expectKeyAndCertificate(noMac, 0);
}

TEST_F(PfxTest, ImportFailures) {
  BagList bags;
  EXPECT_EQ(import(bags, fixture("openssl_3des.p12"), "wrong"), QV_PKI_PFX_MAC);
  EXPECT_EQ(bags.list.count, 0);
  EXPECT_EQ(import(bags, fixture("openssl_sha256mac.p12")), QV_PKI_UNSUPPORTED);
  EXPECT_EQ(import(bags, certificate), QV_PKI_PFX_DECODE);
  QVBinary in = view(certificate);
  EXPECT_EQ(QVPKCS12_Import(nullptr, &in, &password), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS12_Import(&bags.list, nullptr, &password), QV_PKI_PFX_DECODE);
  // Without a MAC the safes are still decrypted with the password given.
  EXPECT_NE(import(bags, fixture("openssl_nomac.p12"), "wrong"), 0);
  EXPECT_EQ(bags.list.count, 0);
}

// The MAC is HMAC-SHA-1: a stored digest of another length never checks,
// however many of its bytes agree.
TEST_F(PfxTest, AMacDigestOfAnotherLengthFails) {
  const Bytes ours = exportKeyAndCertificate(1, &password);
  for (int size : {0, 1, 19, 21, 32}) {
    SCOPED_TRACE(size);
    Owned<PFX_t> pfx(&asn_DEF_PFX);
    QVBinary in = view(ours);
    ASSERT_EQ(QVAsn_DecodeBer(&in, &asn_DEF_PFX, pfx.cell()), 0);
    OCTET_STRING_t& digest = pfx.value->macData->mac.digest;
    Bytes bytes(digest.buf, digest.buf + digest.size);
    bytes.resize(size_t(size), 0);
    ASSERT_EQ(OCTET_STRING_fromBuf(&digest, reinterpret_cast<const char*>(bytes.data()), size), 0);
    Binary changed;
    ASSERT_EQ(QVAsn_EncodeDer(pfx.value, &asn_DEF_PFX, &changed.b), 0);
    BagList bags;
    EXPECT_EQ(import(bags, changed.bytes()), QV_PKI_PFX_MAC);
  }
}

// MAC iteration counts outside 1..10,000,000 are refused before any
// derivation (a negative one is read without asn1c's undefined shift).
TEST_F(PfxTest, MacIterationCountsOutOfRangeAreRefused) {
  const Bytes ours = exportKeyAndCertificate(1, &password);
  for (long iterations : {-1L, 0L, 10000001L, 1L << 40}) {
    SCOPED_TRACE(iterations);
    Owned<PFX_t> pfx(&asn_DEF_PFX);
    QVBinary in = view(ours);
    ASSERT_EQ(QVAsn_DecodeBer(&in, &asn_DEF_PFX, pfx.cell()), 0);
    ASSERT_EQ(asn_long2INTEGER(pfx.value->macData->iterations, iterations), 0);
    Binary changed;
    ASSERT_EQ(QVAsn_EncodeDer(pfx.value, &asn_DEF_PFX, &changed.b), 0);
    BagList bags;
    EXPECT_EQ(import(bags, changed.bytes()), QV_PKI_UNSUPPORTED);
  }
}

TEST_F(PfxTest, OursReadByOpensslAndCerttool) {
  TempDir dir;
  for (int32_t plain : {0, 1}) {
    SCOPED_TRACE(plain);
    writeFile(dir.file("ours.p12"), exportKeyAndCertificate(plain, &password));
    const std::string info = run("openssl pkcs12 -info -legacy -nodes -passin pass:" + std::string(kPassword) +
                                 " -in " + dir.file("ours.p12") + " 2>&1");
    EXPECT_NE(info.find("MAC: sha1, Iteration 2048"), std::string::npos) << info;
    EXPECT_NE(info.find("pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"), std::string::npos) << info;
    EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos) << info;
    run("openssl pkcs12 -legacy -nokeys -passin pass:" + std::string(kPassword) + " -in " + dir.file("ours.p12") +
        " | openssl x509 -outform DER -out " + dir.file("cert.der"));
    EXPECT_EQ(readFile(dir.file("cert.der")), certificate);
    run("openssl pkcs12 -legacy -nocerts -nodes -passin pass:" + std::string(kPassword) + " -in " +
        dir.file("ours.p12") + " | openssl rsa -traditional -outform DER -out " + dir.file("key.der") + " 2>/dev/null");
    EXPECT_EQ(readFile(dir.file("key.der")), rsaKey);

    const std::string gnutls = run("certtool --p12-info --inder --password " + std::string(kPassword) +
                                   " --infile " + dir.file("ours.p12") + " 2>&1; echo status=$?");
    EXPECT_NE(gnutls.find("status=0"), std::string::npos) << gnutls;
    EXPECT_NE(gnutls.find("Type: Certificate"), std::string::npos) << gnutls;
    EXPECT_NE(gnutls.find("Type: PKCS #8 Key"), std::string::npos) << gnutls;
  }
}

TEST_F(PfxTest, OursRoundTripsAndReexportsIntoPlainSafes) {
  BagList bags;
  ASSERT_EQ(import(bags, exportKeyAndCertificate(0, &password)), 0);
  expectKeyAndCertificate(bags, 0);
  ASSERT_EQ(bags.list.count, 1);
  EXPECT_EQ(bags.list.bags[0].inEncryptedSafe, 0);
  Binary again;
  ASSERT_EQ(QVPKCS12_Export(&again.b, &bags.list, &password, 1), 0);
  BagList reread;
  ASSERT_EQ(import(reread, again.bytes()), 0);
  expectKeyAndCertificate(reread, 0);
  TempDir dir;
  writeFile(dir.file("again.p12"), again.bytes());
  const std::string info = run("openssl pkcs12 -info -legacy -nodes -passin pass:" + std::string(kPassword) +
                               " -in " + dir.file("again.p12") + " 2>&1");
  EXPECT_EQ(info.find("Encrypted data"), std::string::npos) << info;
  EXPECT_NE(info.find("BEGIN CERTIFICATE"), std::string::npos) << info;
}

// An imported shrouded key keeps only its decrypted form: exporting it
// again fails with 1 instead of writing an empty bag.
TEST_F(PfxTest, ReexportOfADecryptedShroudedKeyFailsCleanly) {
  BagList bags;
  ASSERT_EQ(import(bags, fixture("openssl_3des.p12")), 0);
  Binary again;
  EXPECT_EQ(QVPKCS12_Export(&again.b, &bags.list, &password, 0), QV_PKI_ARGUMENT);
  EXPECT_EQ(again.b.data, nullptr);
}

TEST_F(PfxTest, PasswordsOfExport) {
  QVBinary empty{};
  int32_t status = -1;
  // Strict mode refuses an encrypted safe without a password, empty or null.
  exportKeyAndCertificate(0, &empty, 1, &status);
  EXPECT_EQ(status, QV_PKI_STRICT_NO_PASSWORD);
  exportKeyAndCertificate(0, nullptr, 1, &status);
  EXPECT_EQ(status, QV_PKI_STRICT_NO_PASSWORD);
  exportKeyAndCertificate(1, nullptr, 0, &status);
  EXPECT_EQ(status, QV_PKI_ARGUMENT);
  // Otherwise an empty password encrypts and protects like any other: no
  // bag is left out.
  const Bytes ours = exportKeyAndCertificate(0, &empty, 0, &status);
  ASSERT_EQ(status, 0);
  BagList bags;
  ASSERT_EQ(import(bags, ours, ""), 0);
  expectKeyAndCertificate(bags, 0);
  TempDir dir;
  writeFile(dir.file("empty.p12"), ours);
  const std::string info =
      run("openssl pkcs12 -info -legacy -nodes -passin pass: -in " + dir.file("empty.p12") + " 2>&1");
  EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos) << info;
  EXPECT_NE(info.find("BEGIN CERTIFICATE"), std::string::npos) << info;
}

TEST_F(PfxTest, EmptyListExportsAMacProtectedPfx) {
  BagList empty, bags;
  Binary out;
  ASSERT_EQ(QVPKCS12_Export(&out.b, &empty.list, &password, 1), 0);
  EXPECT_EQ(import(bags, out.bytes()), 0);
  EXPECT_EQ(bags.list.count, 0);
  EXPECT_EQ(import(bags, out.bytes(), "wrong"), QV_PKI_PFX_MAC);
}

// The first shrouded key is under another password: the import reports it
// even though the last one decrypts.
TEST_F(PfxTest, ImportReportsTheFirstFailure) {
  BagList bags;
  const Bytes other = fixture("key_shrouded_other.der"), good = fixture("key_shrouded.der");
  QVBinary first = view(other), second = view(good), id1 = text("one"), id2 = text("two");
  ASSERT_EQ(QVPKCS12_AddShroudedKeyBag(&bags.list, 0, &first, &id1, nullptr), 0);
  ASSERT_EQ(QVPKCS12_AddShroudedKeyBag(&bags.list, 0, &second, &id2, nullptr), 0);
  Binary out;
  ASSERT_EQ(QVPKCS12_Export(&out.b, &bags.list, &password, 0), 0);
  BagList imported;
  EXPECT_NE(import(imported, out.bytes()), 0);
  EXPECT_EQ(imported.list.count, 0);
}

TEST_F(PfxTest, GroupingAndLookup) {
  QVBinary key = view(keyInfo), cert = view(certificate), id = text("id-1"), other = text("id-2");
  {
    // plain 1: the certificate in a plain safe, the key in an encrypted one.
    BagList bags;
    ASSERT_EQ(QVPKCS12_AddKeyAndCert(&bags.list, 1, &key, &cert, 0, 0, &id, nullptr), 0);
    EXPECT_EQ(bags.list.count, 2);
    // plain 0: both in one encrypted safe.
    BagList shared;
    ASSERT_EQ(QVPKCS12_AddKeyAndCert(&shared.list, 0, &key, &cert, 0, 0, &id, nullptr), 0);
    ASSERT_EQ(shared.list.count, 1);
    EXPECT_EQ(shared.chainLength(0), 2);
    Binary keyOut, certOut;
    ASSERT_EQ(QVPKCS12_GetKeyAndCert(&keyOut.b, &certOut.b, &shared.list, 0), 0);
    EXPECT_EQ(keyOut.bytes(), keyInfo);
    EXPECT_EQ(certOut.bytes(), certificate);
  }
  {
    // A certificate whose key carries another localKeyID has no key: 1,
    // and the outputs stay as they were.
    BagList bags;
    ASSERT_EQ(QVPKCS12_AddCertBag(&bags.list, 0, &cert, &id, nullptr), 0);
    ASSERT_EQ(QVPKCS12_AddKeyBag(&bags.list, 0, &key, &other, nullptr), 0);
    EXPECT_EQ(bags.list.count, 2);
    Binary keyOut, certOut;
    EXPECT_EQ(QVPKCS12_GetKeyAndCert(&keyOut.b, &certOut.b, &bags.list, 0), QV_PKI_ARGUMENT);
    EXPECT_EQ(keyOut.b.data, nullptr);
    EXPECT_EQ(certOut.b.data, nullptr);
    BagList alone;
    ASSERT_EQ(QVPKCS12_AddCertBag(&alone.list, 0, &cert, nullptr, nullptr), 0);
    EXPECT_EQ(QVPKCS12_GetKeyAndCert(&keyOut.b, &certOut.b, &alone.list, 0), QV_PKI_ARGUMENT);
  }
  BagList bags;
  EXPECT_EQ(QVPKCS12_AddKeyAndCert(&bags.list, 0, &key, &cert, 1, 0, nullptr, nullptr), QV_PKI_KEY_AND_CERT_OPTIONS);
  QVBinary empty{};
  EXPECT_EQ(QVPKCS12_AddKeyAndCert(&bags.list, 0, &key, &empty, 0, 0, nullptr, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(bags.list.count, 0);
  EXPECT_EQ(QVPKCS12_FreeBags(nullptr), QV_PKI_ARGUMENT);
}

}  // namespace
