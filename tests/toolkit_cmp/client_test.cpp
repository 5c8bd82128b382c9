// The CMP client against a scripted authority on the loopback: requests,
// updates and revocations end to end, with every answer built and
// protected by OpenSSL and the test's own DER writer, and every request
// checked the same way (OpenSSL's CMP reader, the MAC and signatures
// computed by OpenSSL).
#include <gtest/gtest.h>

#include <openssl/cmp.h>
#include <openssl/x509.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/settings.h"
#include "service/cmp/cmp.h"
#include "tests/toolkit_cmp/authority.h"
#include "tests/toolkit_cmp/cmp_peer.h"
#include "tests/toolkit_rsa/toolkit_setup.h"
#include "tests/support/wait_until.h"

namespace {

using namespace cmptest;

constexpr const char* kPasswordBasedMac = "1.2.840.113533.7.66.13";
constexpr const char* kSha256WithRsa = "1.2.840.113549.1.1.11";
constexpr const char* kCaProtEncCert = "1.3.6.1.5.5.7.4.1";
constexpr const char* kVidCertType = "1.2.410.200005.1.10.1";
constexpr const char* kSecret = "s3cret-pass";
constexpr const char* kReference = "REF-0001";

// An array with static storage: options() hands its address to the connection settings, so the
// options may be copied and returned without the host name going away.
char kLoopback[] = "127.0.0.1";

// Body alternatives.
enum { kIr = 0, kIp = 1, kKur = 7, kKup = 8, kRr = 11, kRp = 12, kConf = 19, kGenm = 21 };

// The scripted authority's keys and certificates, with the helpers that turn a Reply into a
// finished message. Members are initialised in the order they are declared, and that order
// matters: caCert needs caKey, and userCert needs userKey, caKey and caCert. otherKey belongs to
// no certificate here; it signs where an answer has to come from a stranger.
struct Authority {
  Key caKey = newRsaKey();
  Cert caCert = newCertificate(caKey.get(), nullptr, nullptr, "Test CA", 1);
  Key userKey = newRsaKey();
  Cert userCert = newCertificate(userKey.get(), caKey.get(), caCert.get(), "Test User", 0x1F2E3D);
  Key otherKey = newRsaKey();
  // The key pair behind this certificate is a temporary and is gone once the DER is made. The
  // certificate therefore holds no key the client generated, and the tests compare its bytes and
  // nothing more.
  Bytes issued = der(newCertificate(newRsaKey().get(), caKey.get(), caCert.get(), "Issued", 77).get());

  // Takes the Reply by value, so the caller's copy stays unprotected. protectionAlg has to be set
  // before protectedPart() is called, because the algorithm sits in the header and the MAC covers
  // header and body; set afterwards, it would make a correct MAC fail to verify.
  Bytes macProtected(Reply r, const std::string& secret = kSecret) const {
    r.protectionAlg = seq({oid(kPasswordBasedMac)});
    r.protection = cmpMac(plat::settings().cmpMacPrefix, secret, protectedPart(r));
    return message(r);
  }
  // Follows the same order as macProtected: algorithm first, then the signature over the protected
  // part. The algorithm named in the header and the digest really used are separate arguments, so
  // a test can make them disagree, as the md5WithRSAEncryption case does with a SHA-256 signature.
  Bytes signedBy(EVP_PKEY* key, Reply r, const char* algorithm = kSha256WithRsa, const char* digest = "SHA256") const {
    r.protectionAlg = seq({oid(algorithm), tlv(0x05, {})});
    r.protection = signSha256(key, protectedPart(r), digest);
    return message(r);
  }
  // The general response goes out without protection. It hands over the CA certificate twice,
  // under both info types, so the client encrypts the identity for caKey and later checks signed
  // answers against that same key. The free text is where the authority can ask for a second key
  // pair.
  Bytes genpReply(const std::vector<std::string>& freeText = {}) const {
    Reply r;
    r.body = genp({{kVidCertType, der(caCert.get())}, {kCaProtEncCert, der(caCert.get())}});
    r.freeText = freeText;
    return message(r);
  }
};

// Each test builds its own Peer and QVCMPOptions and shares nothing but the Authority, which it
// reads through a const reference.
class CmpClient : public ::testing::Test {
 public:
  // One authority for the suite: its keys take a while to make.
  static void SetUpTestSuite() {
    toolkit_test::startToolkit();
    authority = new Authority;
  }
  static void TearDownTestSuite() {
    delete authority;
    authority = nullptr;
  }

  // Value-initialised, so callbacks, noConfirm and acceptUnprotected start out null or zero and a
  // test sets just what it is about. The port is the one the kernel picked for the test's Peer.
  QVCMPOptions options(int port, int caKind = 2) {
    QVCMPOptions o{};
    o.caKind = caKind;
    o.connection.host = kLoopback;
    o.connection.port = port;
    o.connection.connectTimeout = 5;
    o.connection.ioTimeout = 5;
    return o;
  }

  // The end-of-exchange frame: type 3 with an empty body. The length counts the type byte, so the
  // bytes are 00 00 00 01 03.
  static Bytes ended() { return frame({}, 3); }
  static Bytes framed(const Bytes& m) { return frame(m, 0); }

  // Frees the result in its destructor, so a failing ASSERT that leaves the test early still
  // releases it. Pass it by reference: a copy would call QVCMP_FreeResult on the same contents a
  // second time.
  struct Result {
    QVCMPResult r{};
    ~Result() { QVCMP_FreeResult(&r); }
    // The first node is embedded in the result, so an empty list still has one node, with length
    // 0. Counting nodes would give 1 there; counting values with a length gives 0.
    size_t count(const QVBinaryList& l) const {
      size_t n = 0;
      for (const QVBinaryList* p = &l; p != nullptr; p = p->next)
        if (p->value.length > 0) ++n;
      return n;
    }
    // The index counts nodes, including empty ones, which count() skips. An index past the end
    // gives empty Bytes, so a comparison fails instead of reading through a null pointer.
    Bytes at(const QVBinaryList& l, size_t i) const {
      const QVBinaryList* p = &l;
      for (size_t k = 0; k < i && p != nullptr; ++k) p = p->next;
      return p != nullptr ? Bytes(p->value.data, p->value.data + p->value.length) : Bytes{};
    }
  };

  static Authority* authority;
  // Bound when the fixture object of a test is made, which googletest does after SetUpTestSuite,
  // so the pointer is set by then.
  const Authority& ca = *authority;

};

Authority* CmpClient::authority = nullptr;

// Builds the list argument of the update and revocation calls and clears it on scope exit, early
// ASSERT returns included. The const_cast is there because QVBinary has a non-const data pointer.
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

// Returns a key the caller must free, or nullptr if the list is missing, empty or not a
// PrivateKeyInfo. The d2i call advances the pointer it is given, hence the copy in p. The EVP_PKEY
// does not depend on info, which can be freed at once; freeing a null info does nothing.
EVP_PKEY* firstPrivateKey(const QVCMPResult& r) {
  if (r.privateKeys == nullptr || r.privateKeys->value.length <= 0) return nullptr;
  const unsigned char* p = r.privateKeys->value.data;
  PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, r.privateKeys->value.length);
  EVP_PKEY* key = info != nullptr ? EVP_PKCS82PKEY(info) : nullptr;
  PKCS8_PRIV_KEY_INFO_free(info);
  return key;
}

// The first CertReqMsg of an ir, read apart by hand: its proof of
// possession verifies with the key pair handed back, and the encrypted
// identity decrypts with the authority's key to the virtual identity of the
// identity number and the random value inside it.
void checkCertReqMsg(const Bytes& msg, const Authority& ca, const CmpClient::Result& result) {
  // An ASSERT in this helper ends the helper alone. The calling test is marked as failed but
  // carries on with its next line.
  const std::vector<Bytes> parts = elements(msg);
  ASSERT_EQ(parts.size(), 3u) << "certReq, pop, regInfo";
  // [1] IMPLICIT POPOSigningKey: the tag stands in for the SEQUENCE.
  const std::vector<Bytes> pop = elements(tlv(0x30, contents(parts[1])));
  // With poposkInput present the structure has three fields: the input, the algorithm and the
  // signature. Without it the input would be missing and the indexes below would shift by one.
  ASSERT_EQ(pop.size(), 3u);
  ASSERT_EQ(pop[0][0], 0xA0) << "poposkInput";
  // The [0] tag is implicit too, and the signature is computed over the ordinary SEQUENCE
  // encoding, so the 0xA0 is replaced by 0x30 before verifying.
  const Bytes signedInput = tlv(0x30, contents(pop[0]));
  // The algorithm here is the OID without parameters, unlike the signature algorithm in the header
  // of the kur, which carries an explicit NULL.
  EXPECT_EQ(pop[1], seq({oid(kSha256WithRsa)}));
  const Bytes signatureBits = contents(pop[2]);
  ASSERT_FALSE(signatureBits.empty());
  // The first content octet of a BIT STRING counts its unused bits and is not part of the
  // signature. The ASSERT before this makes begin() + 1 valid.
  const Bytes signature(signatureBits.begin() + 1, signatureBits.end());
  Key own(firstPrivateKey(result.r));
  ASSERT_TRUE(own);
  EXPECT_TRUE(verifySignature(own.get(), signedInput, signature)) << "proof of possession";

  Bytes encryptedVid;
  // The attribute is found by its OID, not by its position, so others may stand before or after
  // it. If none matches, encryptedVid stays empty.
  for (const Bytes& attribute : elements(parts[2])) {
    const std::vector<Bytes> tv = elements(attribute);
    if (tv.size() == 2 && tv[0] == oid("1.2.410.200004.10.1.1.2")) encryptedVid = tv[1];
  }
  const std::vector<Bytes> v = elements(encryptedVid);
  ASSERT_EQ(v.size(), 5u) << "EncryptedVID";
  EXPECT_EQ(v[0], integer(0)) << "version 0 as 02 01 00";
  // SHA-256 as the hash algorithm and, in the next field, rsaEncryption for the encrypted content,
  // both with an explicit NULL parameter.
  EXPECT_EQ(v[1], seq({oid("2.16.840.1.101.3.4.2.1"), tlv(0x05, {})}));
  EXPECT_EQ(v[2], seq({oid("1.2.840.113549.1.1.1"), tlv(0x05, {})}));
  // The second element of the issuer and serial pair. It is 1 because genpReply() offers caCert as
  // the identity certificate and caCert was made with serial number 1.
  EXPECT_EQ(elements(v[3])[1], integer(1)) << "the identity certificate's serial number";
  // For the same reason the CA's private key is the one that opens the content.
  const Bytes plain = rsaDecrypt(ca.caKey.get(), contents(v[4]));
  const std::vector<Bytes> content = elements(plain);
  ASSERT_EQ(content.size(), 2u) << "EncryptContent";
  const Bytes randomBits = content[1];
  EXPECT_EQ(contents(randomBits).size(), 21u) << "20 random bytes and the unused-bits octet";
  const std::string idn = plat::settings().cmpIdentityNumber;
  // Rebuilds what the client hashed: a SEQUENCE of the identity number as a PrintableString (tag
  // 0x13) and the random BIT STRING. randomBits goes in complete with its tag, length and
  // unused-bits octet, exactly as it was decrypted.
  const Bytes hashContent = seq({tlv(0x13, Bytes(idn.begin(), idn.end())), randomBits});
  const std::vector<Bytes> vid = elements(content[0]);
  ASSERT_EQ(vid.size(), 2u);
  // The virtual identity is the hash of the hash. vid[0], the algorithm in front of it, is not
  // compared.
  EXPECT_EQ(contents(vid[1]), sha256(sha256(hashContent))) << "virtualID";
}

TEST_F(CmpClient, NewCertificateRoundTripWithTheMacCheckedBothWays) {
  struct Case {
    std::vector<std::string> freeText;
    size_t keys;
  };
  // Without free text the client makes one key pair. With km_key_gen=user in the general response
  // it makes two, and the ir, the certificates and the private keys are all expected to follow
  // that number.
  const Case cases[] = {{{}, 1}, {{"km_key_gen=user$other=1$"}, 2}};
  for (const Case& k : cases) {
    // Filled by the handlers on the peer's thread and read here after finish() has returned, so no
    // lock is needed. It is declared before the peer on purpose: on an early return the peer is
    // destroyed first and joins its thread while the vector still exists.
    std::vector<Request> seen;
    Peer peer({receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 return framed(ca.genpReply(k.freeText));
               }),
               receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 EXPECT_EQ(opensslBodyType(m), kIr) << "OpenSSL reads the ir";
                 Reply r;
                 // One response per key pair, all with the same certificate, so the number of
                 // certificates returned can be compared with k.keys.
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
    // headerField() is indexed by the context tags of the PKIHeader: 1 is protectionAlg, 2
    // senderKID and 5 senderNonce.
    EXPECT_EQ(contents(seen[0].headerField(2)), Bytes(kReference, kReference + std::strlen(kReference)));
    ASSERT_EQ(seen[0].freeText().size(), 1u);
    EXPECT_EQ(seen[0].freeText()[0], plat::settings().cmpRequestPrefix + "_NEW");
    // The ir: the MAC that OpenSSL computes over its protected part.
    EXPECT_EQ(seen[1].bodyTag, kIr);
    EXPECT_EQ(seen[1].headerField(1), seq({oid(kPasswordBasedMac)}));
    // The MAC is recomputed over the protected part taken from the received message, so it also
    // depends on how the client encoded header and body.
    EXPECT_EQ(seen[1].protection, cmpMac(plat::settings().cmpMacPrefix, kSecret, seen[1].protectedPart()));
    EXPECT_EQ(contents(seen[1].headerField(5)).size(), 16u) << "a 16-byte sender nonce";
    EXPECT_EQ(elements(contents(seen[1].body)).size(), k.keys) << "one CertReqMsg per key pair";
    // The confirmation repeats the ir's nonce and is unprotected.
    EXPECT_EQ(seen[2].bodyTag, kConf);
    // The content of a confirmation is a bare NULL, 05 00.
    EXPECT_EQ(contents(seen[2].body), tlv(0x05, {}));
    EXPECT_EQ(seen[2].headerField(5), seen[1].headerField(5));
    EXPECT_TRUE(seen[2].protection.empty());

    // The first CertReqMsg belongs to the first private key in the result, which is the one
    // firstPrivateKey() reads.
    checkCertReqMsg(elements(contents(seen[1].body))[0], ca, result);

    EXPECT_EQ(result.count(result.r.certificates), k.keys);
    EXPECT_EQ(result.at(result.r.certificates, 0), ca.issued);
    EXPECT_EQ(result.count(result.r.caCertificates), 1u);
    EXPECT_EQ(result.at(result.r.caCertificates, 0), der(ca.caCert.get()));
    // privateKeys is a pointer, unlike the embedded certificate lists, and stays null when the
    // caller brings its own callbacks. It has to be checked before the dereferences that follow.
    ASSERT_NE(result.r.privateKeys, nullptr);
    ASSERT_EQ(result.count(*result.r.privateKeys), k.keys);
    for (size_t i = 0; i < k.keys; ++i) {
      const Bytes p8 = result.at(*result.r.privateKeys, i);
      // d2i moves this pointer forward, so it must not be the vector's own; p8 has to outlive the
      // parse.
      const unsigned char* p = p8.data();
      PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(p8.size()));
      ASSERT_NE(info, nullptr) << "OpenSSL reads the PrivateKeyInfo";
      EVP_PKEY* key = EVP_PKCS82PKEY(info);
      EXPECT_NE(key, nullptr);
      if (key != nullptr) {
        EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
      }
      EVP_PKEY_free(key);
      PKCS8_PRIV_KEY_INFO_free(info);
    }
  }
}

// The key update: the kur is signed with the caller's current key (checked
// by OpenSSL against the certificate being renewed), the kup by the
// authority's key from the general response; the serial number of the old
// certificate is the sender key id, in hexadecimal for caKind 2 and in
// decimal for caKind 1.
TEST_F(CmpClient, UpdateRoundTripWithSignaturesCheckedBothWays) {
  struct Case {
    int caKind;
    std::string senderKid;
  };
  // The same serial number as text in two bases: the six characters 1F2E3D, or the seven
  // characters 2043453. The header carries these characters, not the bytes of the integer.
  const Case cases[] = {{2, "1F2E3D"}, {1, std::to_string(0x1F2E3D)}};
  for (const Case& k : cases) {
    std::vector<Request> seen;
    Peer peer({receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 return framed(ca.genpReply());
               }),
               receive([&](const Bytes& m) {
                 seen.push_back(parseRequest(m));
                 EXPECT_EQ(opensslBodyType(m), kKur) << "OpenSSL reads the kur";
                 // The openssl command parses it whole and names its protection algorithm.
                 const std::string parsed = asn1parse(m);
                 EXPECT_NE(parsed.find("sha256WithRSAEncryption"), std::string::npos) << parsed;
                 Reply r;
                 // The list of CA certificates is empty this time. The key to check the kup with
                 // comes from the general response.
                 r.body = certRep(kKup, {}, {certificateChoice(ca.issued)});
                 return framed(ca.signedBy(ca.caKey.get(), r));
               }),
               receive([&](const Bytes&) { return ended(); })});
    QVCMPOptions o = options(peer.port(), k.caKind);
    BinaryList certs({der(ca.userCert.get())});
    BinaryList keys({rsaPrivateKeyDer(ca.userKey.get())});
    Result result;
    ASSERT_EQ(QVCMP_UpdateCertificate(&result.r, &certs.list, &keys.list, &o), 0) << peer.problems();
    ASSERT_TRUE(peer.finish());
    // The confirmation is answered by the third handler but not recorded, so two requests are seen
    // although three were sent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].freeText(), std::vector<std::string>{plat::settings().cmpRequestPrefix + "_UPDATE"});
    const Request& kur = seen[1];
    EXPECT_EQ(kur.bodyTag, kKur);
    EXPECT_EQ(kur.headerField(1), seq({oid(kSha256WithRsa), tlv(0x05, {})}));
    EXPECT_TRUE(verifySignature(ca.userKey.get(), kur.protectedPart(), kur.protection));
    EXPECT_EQ(contents(kur.headerField(2)), Bytes(k.senderKid.begin(), k.senderKid.end()));
    // The sender is the old certificate's subject.
    const Bytes sender = elements(kur.header)[1];
    EXPECT_EQ(sender[0], 0xA4) << "directoryName";
    EXPECT_EQ(result.count(result.r.certificates), 1u);
    EXPECT_EQ(result.at(result.r.certificates, 0), ca.issued);
  }
}

// Revocation: every certificate is named in a RevDetails with the reason
// as the ReasonFlags bit that the CRLReason code names (keyCompromise, 1,
// is bit 1: 03 02 06 40); the rr is signed with the current key.
TEST_F(CmpClient, RevocationNamesEveryCertificateWithItsReasonBit) {
  std::vector<Request> seen;
  // The script has a single step because a revocation is one rr and one rp, with no general
  // message before it and no confirmation after it.
  Peer peer({receive([&](const Bytes& m) {
    seen.push_back(parseRequest(m));
    Reply r;
    r.body = rp({0, 0, 0});
    return framed(message(r));
  })});
  QVCMPOptions o = options(peer.port());
  // The rp below goes out without protection. An ip like that, with this flag unset, is refused
  // with 611 in FaultyAnswersToTheRequestAreRefused.
  o.acceptUnprotected = 1;
  const Bytes cert = der(ca.userCert.get());
  // The same certificate three times, with one key for them all: duplicates are not merged, and
  // three RevDetails must arrive, matched by the three statuses in the rp.
  BinaryList certs({cert, cert, cert});
  BinaryList keys({rsaPrivateKeyDer(ca.userKey.get())});
  Result result;
  ASSERT_EQ(QVCMP_RevokeCertificate(&result.r, &certs.list, &keys.list, &o, 1), 0) << peer.problems();
  ASSERT_TRUE(peer.finish());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].bodyTag, kRr);
  EXPECT_TRUE(verifySignature(ca.userKey.get(), seen[0].protectedPart(), seen[0].protection));
  const std::vector<Bytes> details = elements(contents(seen[0].body));
  ASSERT_EQ(details.size(), 3u);
  for (const Bytes& d : details) {
    const std::vector<Bytes> fields = elements(d);
    ASSERT_EQ(fields.size(), 2u);
    // Bit 0 of a BIT STRING is the top bit, 0x80, so bit 1 is 0x40. Two bits are in use, which
    // leaves 6 unused: tag 03, length 02, unused 06, value 40.
    EXPECT_EQ(fields[1], (Bytes{0x03, 0x02, 0x06, 0x40}));
  }
}

// What an authority's answer may do wrong, each refused with its status.
TEST_F(CmpClient, FaultyAnswersToTheRequestAreRefused) {
  // ip builds the complete answer to the ir, protection included; the general response before it
  // is a good one in every case. status is what QVCMP_NewCertificate must return.
  struct Case {
    const char* what;
    std::function<Bytes(const Authority&)> ip;
    int32_t status;
  };
  auto ipBody = [](const Authority& a) {
    Reply r;
    r.body = certRep(kIp, {}, {certificateChoice(a.issued)});
    return r;
  };
  // Makes a case out of a PKIStatus. The inner lambda captures the number by value because the
  // parameter is gone by the time the peer calls it. The MAC is correct, so the status alone
  // decides: 2 is a rejection, while -1 and 7 lie just outside the range 0 to 6.
  auto withStatus = [](long status) {
    return [status](const Authority& a) {
      Reply r;
      r.body = certRep(kIp, {}, {certificateChoice(a.issued)}, status);
      return a.macProtected(r);
    };
  };
  // Apart from the fault it names, a case is otherwise well formed, so the status points at that
  // fault. The last one is valid DER, a SEQUENCE holding INTEGER 0, and fails for not being a
  // PKIMessage.
  const Case cases[] = {
      {"MAC under another secret", [&](const Authority& a) { return a.macProtected(ipBody(a), "wrong"); }, 606},
      {"MAC cut to 4 bytes",
       [&](const Authority& a) {
         Reply r = ipBody(a);
         r.protectionAlg = seq({oid(kPasswordBasedMac)});
         r.protection = cmpMac(plat::settings().cmpMacPrefix, kSecret, protectedPart(r));
         // The four bytes kept are the right ones. A comparison limited to the length received
         // would accept them, so the length has to be checked as well.
         r.protection.resize(4);
         return message(r);
       },
       606},
      {"signed by a key that is not the authority's",
       [&](const Authority& a) { return a.signedBy(a.otherKey.get(), ipBody(a)); }, 607},
      {"signed with SHA-384", [&](const Authority& a) {
         // The one case that succeeds: the header names sha384WithRSAEncryption and the signature
         // really uses SHA-384, which shows that the client follows the named algorithm and is not
         // tied to SHA-256.
         return a.signedBy(a.caKey.get(), ipBody(a), "1.2.840.113549.1.1.12", "SHA384"); }, 0},
      {"md5WithRSAEncryption", [&](const Authority& a) {
         // The signature could not verify as MD5 anyway, but that would give 607. The 9 shows that
         // the algorithm itself is turned down.
         return a.signedBy(a.caKey.get(), ipBody(a), "1.2.840.113549.1.1.4", "SHA256"); }, 9},
      {"an algorithm outside the OID table", [&](const Authority& a) {
         return a.signedBy(a.caKey.get(), ipBody(a), "1.2.3.4.5.6", "SHA256"); }, 53},
      {"no protection at all", [&](const Authority& a) { return message(ipBody(a)); }, 611},
      {"a rejection", withStatus(2), 605},
      {"a status below 0", withStatus(-1), 604},
      {"a status above 6", withStatus(7), 604},
      {"a kup where the ip belongs",
       [&](const Authority& a) {
         Reply r;
         r.body = certRep(kKup, {}, {certificateChoice(a.issued)});
         // Correctly protected, so the body type is the only thing wrong with it.
         return a.macProtected(r);
       },
       5551222},
      {"not a PKIMessage", [&](const Authority&) { return Bytes{0x30, 0x03, 0x02, 0x01, 0x00}; }, 4},
  };
  for (const Case& k : cases) {
    Peer peer({receive([&](const Bytes&) { return framed(ca.genpReply()); }),
               receive([&](const Bytes&) { return framed(k.ip(ca)); }), receive([&](const Bytes&) { return ended(); })});
    QVCMPOptions o = options(peer.port());
    // The option is a pointer, so this variable has to live until the call returns. With no
    // confirmation sent, the last step of the script finds the connection closed; the peer notes
    // that as a problem, which is not checked here.
    int noConfirm = 1;
    o.noConfirm = &noConfirm;
    Result result;
    EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), k.status) << k.what;
    // A refused answer must leave no certificate behind in the result, even though most of these
    // answers carry one.
    EXPECT_EQ(result.count(result.r.certificates), k.status == 0 ? 1u : 0u) << k.what;
  }
}

// The authority's error message is its rejection: 605 with its status and
// texts, whichever request it answers (the general message here).
TEST_F(CmpClient, AnErrorMessageIsTheAuthoritysRejection) {
  Peer peer({receive([&](const Bytes&) {
    Reply r;
    r.body = errorBody(2, {"bad request", "try later"}, 42);
    return framed(message(r));
  })});
  QVCMPOptions o = options(peer.port());
  Result result;
  EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), 605);
  // The status and the texts are filled in although the call itself failed, so a caller can read
  // them after a 605.
  EXPECT_EQ(result.r.status, 2);
  ASSERT_EQ(result.count(result.r.statusText), 2u);
  EXPECT_EQ(result.at(result.r.statusText, 0), Bytes({'b', 'a', 'd', ' ', 'r', 'e', 'q', 'u', 'e', 's', 't'}));
}

// The end-of-exchange frame answers only the confirmation: in place of the
// general response it is no success.
TEST_F(CmpClient, AnEndFrameOutOfTurnIsNoSuccess) {
  // The same frame that ends a good exchange after the confirmation, sent here as the answer to
  // the first request.
  Peer peer({receive([&](const Bytes&) { return ended(); })});
  QVCMPOptions o = options(peer.port());
  Result result;
  EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), 609);
}

// A response with an encrypted certificate first and a plain one after it:
// both certificates come back.
TEST_F(CmpClient, AnEncryptedCertificateDoesNotEndTheResponses) {
  const Bytes desKey = {1, 2, 3, 4, 5, 6, 7, 8};
  // The callbacks below are plain function pointers and can capture nothing, so their data reaches
  // them through table.user. This object must outlive the call that uses the table.
  struct Keys {
    Bytes publicKey, privateKey, desKey;
  } keys{rsaPublicKeyDer(ca.userKey.get()), rsaPrivateKeyDer(ca.userKey.get()), desKey};
  QVCMPCallbacks table{};
  table.user = &keys;
  table.getPublicKey = [](QVBinary* pub, QVBinary*, int32_t, void* user) -> int32_t {
    const Bytes& k = static_cast<Keys*>(user)->publicKey;
    return QVBinary_Set(pub, k.data(), int32_t(k.size()));
  };
  // A null signature->data asks for the size: the length is set and 602 returned. Otherwise the
  // signature is copied out. A new 1024-bit key is made on every call, which is enough because the
  // test does not verify the signature, and the length is 128 bytes whichever key it is.
  table.sign = [](QVBinary* signature, const QVBinary* data, int32_t, int32_t, int32_t, void* user) -> int32_t {
    Key key = newRsaKey(1024);
    const Bytes sig = signSha256(key.get(), Bytes(data->data, data->data + data->length));
    if (signature->data == nullptr) {
      signature->length = int32_t(sig.size());
      return 602;
    }
    std::memcpy(signature->data, sig.data(), sig.size());
    signature->length = int32_t(sig.size());
    return 0;
  };
  // Returns the fixed DES key whatever it is asked to decrypt, so the wrapped key in the response
  // can be 128 filler bytes. plain->length is the room available on entry and the length written
  // on return.
  table.decrypt = [](QVBinary* plain, const QVBinary*, int32_t, void* user) -> int32_t {
    const Bytes& k = static_cast<Keys*>(user)->desKey;
    if (plain->length < int32_t(k.size())) return 1;
    std::memcpy(plain->data, k.data(), k.size());
    plain->length = int32_t(k.size());
    return 0;
  };
  // The IV is taken from the settings and not from the message, so the certificate must be
  // encrypted here with that same value.
  const std::string ivText = plat::settings().cmpEncryptedValueIv;
  const Bytes encrypted = desOfbEncrypt(desKey, Bytes(ivText.begin(), ivText.end()), ca.issued);
  // A different certificate from the encrypted one, so that the checks on positions 0 and 1 also
  // prove the order.
  const Bytes second = der(ca.userCert.get());
  Peer peer({receive([&](const Bytes&) { return framed(ca.genpReply()); }),
             receive([&](const Bytes&) {
               Reply r;
               r.body = certRep(kIp, {}, {encryptedCertChoice(Bytes(128, 0x55), encrypted), certificateChoice(second)});
               return framed(ca.macProtected(r));
             }),
             receive([&](const Bytes&) { return ended(); })});
  QVCMPOptions o = options(peer.port());
  o.callbacks = &table;
  Result result;
  ASSERT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), 0) << peer.problems();
  ASSERT_EQ(result.count(result.r.certificates), 2u);
  EXPECT_EQ(result.at(result.r.certificates, 0), ca.issued);
  EXPECT_EQ(result.at(result.r.certificates, 1), second);
  EXPECT_EQ(result.r.privateKeys, nullptr) << "no private keys with the caller's own callbacks";
}

// Calls refused before anything is sent: no connection is ever made.
TEST_F(CmpClient, ArgumentsAreCheckedBeforeConnecting) {
  // An empty script still listens and would accept a connection, which is what gives connected()
  // its meaning at the end.
  Peer peer({});
  QVCMPOptions o = options(peer.port());
  auto sign = [](QVBinary*, const QVBinary*, int32_t, int32_t, int32_t, void*) -> int32_t { return 0; };
  auto exportKey = [](QVBinary*, int32_t, void*) -> int32_t { return 0; };
  // Two incomplete tables: one has neither getPublicKey nor sign, the other has sign alone. Both
  // must be refused with 1.
  QVCMPCallbacks onlyExport{};
  onlyExport.exportPrivateKey = exportKey;
  QVCMPCallbacks onlySign{};
  onlySign.sign = sign;
  const std::string longReference(101, 'R');
  Result result;
  struct Case {
    const char* what;
    QVCMPCallbacks* table;
    const char* reference;
    int32_t status;
  };
  const Case cases[] = {
      {"a table without getPublicKey and sign", &onlyExport, kReference, 1},
      {"a table without getPublicKey", &onlySign, kReference, 1},
      {"a referenceNumber of 101 characters", nullptr, longReference.c_str(), 8},
  };
  for (const Case& k : cases) {
    o.callbacks = k.table;
    EXPECT_EQ(QVCMP_NewCertificate(&result.r, k.reference, kSecret, &o), k.status) << k.what;
  }
  o.callbacks = nullptr;
  // A missing argument gives 1, while a value out of bounds gives 8: the reference of 101
  // characters above, and below it port 65536, one more than a TCP port can be.
  EXPECT_EQ(QVCMP_NewCertificate(nullptr, kReference, kSecret, &o), 1);
  EXPECT_EQ(QVCMP_NewCertificate(&result.r, nullptr, kSecret, &o), 1);
  EXPECT_EQ(QVCMP_RevokeCertificate(&result.r, nullptr, nullptr, &o, 9), 1);
  o.connection.port = 65536;
  EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), 8);
  EXPECT_FALSE(peer.connected());
  // Freeing twice must succeed both times, and the destructor of Result then frees once more.
  EXPECT_EQ(QVCMP_FreeResult(&result.r), 0);
  EXPECT_EQ(QVCMP_FreeResult(&result.r), 0);
}

// The transport's failures end the exchange with their status.
TEST_F(CmpClient, TransportFailuresEndTheExchange) {
  struct Case {
    const char* what;
    Step answer;
    int32_t status;
  };
  // The first case announces 0x100 = 256 bytes, the type byte included, and delivers one of the
  // 255 body bytes before the close. A length of 0 is impossible in a real frame because the type
  // byte always counts.
  const Case cases[] = {
      {"the peer closes mid-message", write(Bytes{0x00, 0x00, 0x01, 0x00, 0x00, 0x30}), 2104},
      {"a zero length", write(rawHeader(0, 0)), 2},
      {"a huge length", write(rawHeader(0xFFFFFFF0u, 0)), 2},
      {"a frame type above 6", write(frame({0x30, 0x00}, 7)), 5555555},
      {"no answer", silent(), -1},
  };
  for (const Case& k : cases) {
    // receive() without a handler takes the general message and sends nothing, so k.answer is the
    // first thing the client gets back. For the silent case the close comes after the client has
    // hung up.
    Peer peer({receive(), k.answer, closeConnection()});
    QVCMPOptions o = options(peer.port());
    // Keeps the case without an answer short, since the client has to run into this limit there.
    o.connection.ioTimeout = 1;
    Result result;
    EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), k.status) << k.what;
  }
}

// Without a confirmation the exchange ends with the ip; an ip that comes
// framed as an error reply is processed and then reported (585812).
TEST_F(CmpClient, ConfirmationAndErrorFrames) {
  // ipType is the type byte of the frame around the ip, and requests the number of frames the
  // client sends: the general message, the ir and, where wanted, the confirmation.
  struct Case {
    const char* what;
    int noConfirm;
    uint8_t ipType;
    int32_t status;
    size_t requests;
  };
  const Case cases[] = {
      {"no confirmation", 1, 0, 0, 2},
      {"confirmation", 0, 0, 0, 3},
      {"ip in an error frame", 1, 6, 585812, 2},
  };
  for (const Case& k : cases) {
    Peer peer({receive([&](const Bytes&) { return framed(ca.genpReply()); }),
               receive([&](const Bytes&) {
                 Reply r;
                 r.body = certRep(kIp, {}, {certificateChoice(ca.issued)});
                 return frame(ca.macProtected(r), k.ipType);
               }),
               receive([&](const Bytes&) { return ended(); })});
    QVCMPOptions o = options(peer.port());
    // A pointer to 0 asks for the confirmation just as a null pointer does in the round trips. The
    // copy is needed because k is const.
    int noConfirm = k.noConfirm;
    o.noConfirm = &noConfirm;
    Result result;
    EXPECT_EQ(QVCMP_NewCertificate(&result.r, kReference, kSecret, &o), k.status) << k.what;
    // The frames are recorded on the peer's thread, so the count is awaited first; the exact
    // comparison after it catches a request too many.
    EXPECT_TRUE(lumora::test::waitUntil([&] { return peer.received().size() >= k.requests; })) << k.what;
    EXPECT_EQ(peer.received().size(), k.requests) << k.what;
  }
}

}  // namespace
