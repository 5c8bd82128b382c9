// Certificates made by the openssl command decode through the generated
// Certificate type and encode again to the same bytes; the identity data of
// the subject alternative name decodes through the KISA types.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "Certificate.h"
#include "GeneralNames.h"
#include "IdentityData.h"
#include "VirtualIdentity.h"
#include "tests/toolkit_asn1/asn1_test_support.h"

namespace {

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::bytesOf;
using asn1test::Owned;

const char* const kVirtualId = "00112233445566778899AABBCCDDEEFF00112233";

// An end-entity certificate with the extensions the toolkit prints and the
// identity data of the Korean PKI in its subject alternative name.
const char* const kEndEntityConfig = R"([req]
distinguished_name = dn
prompt = no
x509_extensions = ext
[dn]
C = KR
O = Corp
CN = Hong
[ext]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
certificatePolicies = @policy
subjectAltName = otherName:1.2.410.200004.10.1.1;SEQUENCE:identity
crlDistributionPoints = URI:http://crl.example.kr/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.kr/
[policy]
policyIdentifier = 1.2.410.200004.5.1.1.5
CPS.1 = http://www.example.kr/cps.html
)";

class OpenSslCertificates : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/toolkit-asn1-certs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/ee.cnf") << kEndEntityConfig;
    // The identity data's sections, as the fixture scripts write them.
    run(". \"$LUMORA_SOURCE/tests/support/identity_data.sh\" && identity_data_sections " + std::string(kVirtualId) +
        " 1.3.14.3.2.26 >>" + dir_ + "/ee.cnf");
    const std::string quiet = " >>" + dir_ + "/openssl.log 2>&1";
    run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir_ + "/key.pem" + quiet);
    // Version 3, self-signed, with extensions.
    run("openssl req -x509 -key " + dir_ + "/key.pem -config " + dir_ + "/ee.cnf -days 400 -outform DER -out " +
        dir_ + "/ee.der" + quiet);
    // Version 1 without extensions, notAfter after 2049 (GeneralizedTime).
    run("openssl req -new -key " + dir_ + "/key.pem -subj '/C=KR/O=Corp/CN=Version One' -out " + dir_ +
        "/v1.csr" + quiet);
    run("openssl x509 -req -in " + dir_ + "/v1.csr -key " + dir_ + "/key.pem -days 15000 -outform DER -out " +
        dir_ + "/v1.der" + quiet);
  }

  static void TearDownTestSuite() { run("rm -rf '" + dir_ + "'"); }

  static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

  static Bytes readFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // What `openssl x509` reports for one field, e.g. "-serial".
  static std::string openSslField(const std::string& name, const std::string& option) {
    std::string command = "openssl x509 -inform DER -noout " + option + " -in " + dir_ + "/" + name;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
    if (pipe != nullptr) pclose(pipe);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  static std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    return text;
  }

  // The file decoded into certificate.
  static void decodeFile(const std::string& name, Owned<Certificate_t>& certificate) {
    Binary input(readFile(name));
    ASSERT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_Certificate, certificate.cell()), QV_ASN_OK) << name;
  }

  static std::string dir_;
};

std::string OpenSslCertificates::dir_;

TEST_F(OpenSslCertificates, DecodeAndEncodeAgainByteForByte) {
  for (const char* name : {"ee.der", "v1.der"}) {
    SCOPED_TRACE(name);
    const Bytes der = readFile(name);
    ASSERT_GT(der.size(), 100u);
    Binary input(der);
    Owned<Certificate_t> certificate(&asn_DEF_Certificate);
    ASSERT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_Certificate, certificate.cell()), QV_ASN_OK);
    Binary output;
    ASSERT_EQ(QVAsn_EncodeDer(certificate.value, &asn_DEF_Certificate, &output.b), QV_ASN_OK);
    EXPECT_EQ(output.bytes(), der);

    Owned<Certificate_t> clone(&asn_DEF_Certificate);
    ASSERT_EQ(QVAsn_Clone(clone.cell(), certificate.value, &asn_DEF_Certificate), QV_ASN_OK);
    Binary cloned;
    ASSERT_EQ(QVAsn_EncodeDer(clone.value, &asn_DEF_Certificate, &cloned.b), QV_ASN_OK);
    EXPECT_EQ(cloned.bytes(), der);

    // The serial number as openssl reads it: the value without the sign
    // byte 00 that DER puts before a first byte of 0x80 or more.
    Bytes serial = bytesOf(certificate.value->tbsCertificate.serialNumber);
    if (serial.size() > 1 && serial[0] == 0x00 && serial[1] >= 0x80) serial.erase(serial.begin());
    EXPECT_EQ("serial=" + hex(serial), openSslField(name, "-serial"));

    // A certificate cut short does not decode.
    Binary truncated(Bytes(der.begin(), der.end() - 1));
    Owned<Certificate_t> none(&asn_DEF_Certificate);
    EXPECT_EQ(QVAsn_DecodeBer(&truncated.b, &asn_DEF_Certificate, none.cell()), QV_ASN_CODER);
    EXPECT_EQ(none.value, nullptr);
  }
}

// Every byte of a certificate changed in turn: each either decodes (and
// then encodes) or is refused, never read or written out of bounds (the
// sanitizer build runs this over the asn1c skeletons).
TEST_F(OpenSslCertificates, DamagedBytesDecodeOrAreRefused) {
  const Bytes der = readFile("ee.der");
  ASSERT_FALSE(der.empty());
  int refused = 0;
  for (size_t i = 0; i < der.size(); ++i) {
    for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x10), uint8_t(0x01)}) {
      Bytes damaged = der;
      damaged[i] ^= flip;
      Binary input(damaged);
      Owned<Certificate_t> certificate(&asn_DEF_Certificate);
      if (QVAsn_DecodeBer(&input.b, &asn_DEF_Certificate, certificate.cell()) != QV_ASN_OK) {
        ASSERT_EQ(certificate.value, nullptr) << i;
        ++refused;
        continue;
      }
      Binary output;
      QVAsn_EncodeDer(certificate.value, &asn_DEF_Certificate, &output.b);
    }
  }
  // The tags and lengths alone refuse many of them.
  EXPECT_GT(refused, 100);
}

TEST_F(OpenSslCertificates, VersionOneHasNoExtensionsAndAGeneralizedTime) {
  Owned<Certificate_t> certificate(&asn_DEF_Certificate);
  ASSERT_NO_FATAL_FAILURE(decodeFile("v1.der", certificate));
  const TBSCertificate_t& tbs = certificate.value->tbsCertificate;
  EXPECT_EQ(tbs.version, nullptr);
  EXPECT_EQ(tbs.extensions, nullptr);
  EXPECT_EQ(tbs.validity.notBefore.present, Time_PR_utcTime);
  ASSERT_EQ(tbs.validity.notAfter.present, Time_PR_generalTime);
  // "notAfter=Jan 13 06:10:36 2068 GMT": the year is in the GeneralizedTime.
  const std::string notAfter = openSslField("v1.der", "-enddate");
  const std::string generalized(reinterpret_cast<const char*>(tbs.validity.notAfter.choice.generalTime.buf),
                                size_t(tbs.validity.notAfter.choice.generalTime.size));
  EXPECT_NE(notAfter.find(generalized.substr(0, 4) + " GMT"), std::string::npos) << notAfter << " " << generalized;
}

TEST_F(OpenSslCertificates, IdentityDataInTheSubjectAltName) {
  Owned<Certificate_t> certificate(&asn_DEF_Certificate);
  ASSERT_NO_FATAL_FAILURE(decodeFile("ee.der", certificate));
  const TBSCertificate_t& tbs = certificate.value->tbsCertificate;
  ASSERT_NE(tbs.version, nullptr);
  ASSERT_NE(tbs.extensions, nullptr);

  // Every extension the configuration asked for, by its table id.
  std::set<QVOidId> ids;
  const Extension_t* san = nullptr;
  for (int i = 0; i < tbs.extensions->list.count; ++i) {
    QVOidId id = 0;
    ASSERT_EQ(QVAsn_GetOidId(&id, &tbs.extensions->list.array[i]->extnID), QV_ASN_OK) << i;
    ids.insert(id);
    if (id == QV_OID_SUBJECT_ALT_NAME) san = tbs.extensions->list.array[i];
  }
  for (QVOidId id : {QV_OID_BASIC_CONSTRAINTS, QV_OID_KEY_USAGE, QV_OID_SUBJECT_KEY_IDENTIFIER,
                     QV_OID_CERTIFICATE_POLICIES, QV_OID_SUBJECT_ALT_NAME, QV_OID_CRL_DISTRIBUTION_POINTS,
                     QV_OID_AUTHORITY_INFO_ACCESS}) {
    EXPECT_TRUE(ids.count(id)) << id;
  }
  ASSERT_NE(san, nullptr);

  Binary sanDer(bytesOf(san->extnValue));
  Owned<GeneralNames_t> names(&asn_DEF_GeneralNames);
  ASSERT_EQ(QVAsn_DecodeBer(&sanDer.b, &asn_DEF_GeneralNames, names.cell()), QV_ASN_OK);
  ASSERT_EQ(names.value->list.count, 1);
  const GeneralName_t* name = names.value->list.array[0];
  ASSERT_EQ(name->present, GeneralName_PR_otherName);
  QVOidId type = 0;
  ASSERT_EQ(QVAsn_GetOidId(&type, &name->choice.otherName.type_id), QV_ASN_OK);
  EXPECT_EQ(type, QV_OID_KISA_IDENTIFY_DATA);

  Binary identityDer(bytesOf(name->choice.otherName.value));
  Owned<IdentityData_t> identity(&asn_DEF_IdentityData);
  ASSERT_EQ(QVAsn_DecodeBer(&identityDer.b, &asn_DEF_IdentityData, identity.cell()), QV_ASN_OK);
  EXPECT_EQ(bytesOf(identity.value->realName), (Bytes{'H', 'o', 'n', 'g'}));
  ASSERT_NE(identity.value->userInfos, nullptr);
  ASSERT_EQ(identity.value->userInfos->list.count, 1);
  const IdentityInfo_t* info = identity.value->userInfos->list.array[0];
  ASSERT_EQ(QVAsn_GetOidId(&type, &info->type), QV_ASN_OK);
  EXPECT_EQ(type, QV_OID_KISA_VID);

  Binary vidDer(bytesOf(info->value));
  Owned<VirtualIdentity_t> vid(&asn_DEF_VirtualIdentity);
  ASSERT_EQ(QVAsn_DecodeBer(&vidDer.b, &asn_DEF_VirtualIdentity, vid.cell()), QV_ASN_OK);
  ASSERT_EQ(QVAsn_GetOidId(&type, &vid.value->hashAlg.algorithm), QV_ASN_OK);
  EXPECT_EQ(type, QV_OID_SHA1);
  EXPECT_EQ(hex(bytesOf(vid.value->virtualID)), kVirtualId);

  // The identity data encodes again to the bytes openssl wrote.
  Binary again;
  ASSERT_EQ(QVAsn_EncodeDer(identity.value, &asn_DEF_IdentityData, &again.b), QV_ASN_OK);
  EXPECT_EQ(again.bytes(), identityDer.bytes());
}

}  // namespace
