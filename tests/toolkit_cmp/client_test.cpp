// The CMP client against a scripted authority on the loopback: requests,
// updates and revocations end to end, with every answer built and
// protected by OpenSSL and the test's own DER writer, and every request
// checked the same way (OpenSSL's CMP reader, the MAC and signatures
// computed by OpenSSL).
#include <gtest/gtest.h>

#include <openssl/cmp.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>

#include "platform/settings.h"
#include "service/cmp/cmp.h"
#include "tests/toolkit_cmp/authority.h"
#include "tests/toolkit_cmp/cmp_peer.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using namespace cmptest;

constexpr const char* kPasswordBasedMac = "1.2.840.113533.7.66.13";
constexpr const char* kSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr const char* kCaProtEncCert = "1.3.6.1.5.5.7.4.1";
constexpr const char* kVidCertType = "1.2.410.200005.1.10.1";
constexpr const char* kSecret = "s3cret-pass";
constexpr const char* kReference = "REF-0001";

char kLoopback[] = "127.0.0.1";

// Body alternatives.
enum { kIr = 0, kIp = 1, kKur = 7, kKup = 8, kRr = 11, kRp = 12, kConf = 19, kGenm = 21 };

struct Authority {
  Key caKey = newRsaKey();
  Cert caCert = newCertificate(caKey.get(), nullptr, nullptr, "Test CA", 1);
  Key userKey = newRsaKey();
  Cert userCert = newCertificate(userKey.get(), caKey.get(), caCert.get(), "Test User", 0x1F2E3D);
  Key otherKey = newRsaKey();
  Bytes issued = der(newCertificate(newRsaKey().get(), caKey.get(), caCert.get(), "Issued", 77).get());

  Bytes macProtected(Reply r, const std::string& secret = kSecret) const {
    r.protectionAlg = seq({oid(kPasswordBasedMac)});
    r.protection = cmpMac(plat::settings().cmpMacPrefix, secret, protectedPart(r));
    return message(r);
  }
  Bytes signedBy(EVP_PKEY* key, Reply r, const char* algorithm = kSha256WithRsa, const char* digest = "SHA256") const {
    r.protectionAlg = seq({oid(algorithm), tlv(0x05, {})});
    r.protection = signSha256(key, protectedPart(r), digest);
    return message(r);
  }
  Bytes genpReply(const std::vector<std::string>& freeText = {}) const {
    Reply r;
    r.body = genp({{kVidCertType, der(caCert.get())}, {kCaProtEncCert, der(caCert.get())}});
    r.freeText = freeText;
    return message(r);
  }
};

class CmpClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }

  QVCMPOptions options(int port, int caKind = 2) {
    QVCMPOptions o{};
    o.caKind = caKind;
    o.connection.host = kLoopback;
    o.connection.port = port;
    o.connection.connectTimeout = 5;
    o.connection.ioTimeout = 5;
    return o;
  }

  static Bytes ended() { return frame({}, 3); }
  static Bytes framed(const Bytes& m) { return frame(m, 0); }

  struct Result {
    QVCMPResult r{};
    ~Result() { QVCMP_FreeResult(&r); }
    size_t count(const QVBinaryList& l) const {
      size_t n = 0;
      for (const QVBinaryList* p = &l; p != nullptr; p = p->next)
        if (p->value.length > 0) ++n;
      return n;
    }
    Bytes at(const QVBinaryList& l, size_t i) const {
      const QVBinaryList* p = &l;
      for (size_t k = 0; k < i && p != nullptr; ++k) p = p->next;
      return p != nullptr ? Bytes(p->value.data, p->value.data + p->value.length) : Bytes{};
    }
  };

  Authority ca;
};

struct BinaryList {
  QVBinaryList list{};
  explicit BinaryList(const std::vector<Bytes>& items) {
    for (const Bytes& b : items) {
      QVBinary v{const_cast<uint8_t*>(b.data()), int32_t(b.size())};
      QVBinaryList_Add(&list, &v);
    }
  }
  ~BinaryList() { QVBinaryList_Clear(&list); }
};

TEST_F(CmpClient, NewCertificateRoundTripWithTheMacCheckedBothWays) {
  struct Case {
    std::vector<std::string> freeText;
    size_t keys;
  };
  const Case cases[] = {{{}, 1}, {{"km_key_gen=user$other=1$"}, 2}};
  for (const Case& k : cases) {
    std::vector<Request> seen;
    Peer peer({receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 return framed(ca.genpReply(k.freeText));
               }),
               receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 EXPECT_EQ(opensslBodyType(m), kIr) << "OpenSSL reads the ir";
                 Reply r;
                 std::vector<Bytes> certs(k.keys, certificateChoice(ca.issued));
                 r.body = certRep(kIp, {der(ca.caCert.get())}, certs);
                 return framed(ca.macProtected(r));
               }),
               receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 return ended();
               })});
    QVCMPOptions o = options(peer.port());
    Result result;
    ASSERT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), 0) << peer.problems();
    ASSERT_TRUE(peer.finish());
    EXPECT_EQ(peer.problems(), "");
    ASSERT_EQ(seen.size(), 3u);
    // The general message: unprotected, the reference as sender key id, the
    // request kind in the free text.
    EXPECT_EQ(seen[0].bodyTag, kGenm);
    EXPECT_TRUE(seen[0].protection.empty());
    EXPECT_EQ(contents(seen[0].headerField(2)), Bytes(kReference, kReference + std::strlen(kReference)));
    ASSERT_EQ(seen[0].freeText().size(), 1u);
    EXPECT_EQ(seen[0].freeText()[0], plat::settings().cmpRequestPrefix + "_NEW");
    // The ir: the MAC that OpenSSL computes over its protected part.
    EXPECT_EQ(seen[1].bodyTag, kIr);
    EXPECT_EQ(seen[1].headerField(1), seq({oid(kPasswordBasedMac)}));
    EXPECT_EQ(seen[1].protection, cmpMac(plat::settings().cmpMacPrefix, kSecret, seen[1].protectedPart()));
    EXPECT_EQ(contents(seen[1].headerField(5)).size(), 16u) << "a 16-byte sender nonce";
    EXPECT_EQ(elements(contents(seen[1].body)).size(), k.keys) << "one CertReqMsg per key pair";
    // The confirmation repeats the ir's nonce and is unprotected.
    EXPECT_EQ(seen[2].bodyTag, kConf);
    EXPECT_EQ(contents(seen[2].body), tlv(0x05, {}));
    EXPECT_EQ(seen[2].headerField(5), seen[1].headerField(5));
    EXPECT_TRUE(seen[2].protection.empty());

    EXPECT_EQ(result.count(result.r.certificates), k.keys);
    EXPECT_EQ(result.at(result.r.certificates, 0), ca.issued);
    EXPECT_EQ(result.count(result.r.caCertificates), 1u);
    EXPECT_EQ(result.at(result.r.caCertificates, 0), der(ca.caCert.get()));
    ASSERT_NE(result.r.privateKeys, nullptr);
    ASSERT_EQ(result.count(*result.r.privateKeys), k.keys);
    for (size_t i = 0; i < k.keys; ++i) {
      const Bytes p8 = result.at(*result.r.privateKeys, i);
      const unsigned char* p = p8.data();
      PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(p8.size()));
      ASSERT_NE(info, nullptr) << "OpenSSL reads the PrivateKeyInfo";
      EVP_PKEY* key = EVP_PKCS82PKEY(info);
      EXPECT_NE(key, nullptr);
      if (key != nullptr) EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
      EVP_PKEY_free(key);
      PKCS8_PRIV_KEY_INFO_free(info);
    }
  }
}

}  // namespace
