// Certificate field text checked against what the openssl command reads in
// the same fields of the fixture certificates (made by openssl alone, see
// tests/toolkit_asn1/fixtures/make_fixtures.sh), the texts' own examples,
// and every buffer size up to the whole text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Certificate.h"
#include "service/x509/field_text.h"
#include "tests/toolkit_asn1/asn1_test_support.h"
#include "tests/toolkit_x509/fixture_support.h"

namespace {

using x509test::fixturePath;
using x509test::run;

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::Owned;


// A file that cannot be opened reads as an empty string and raises no error, so callers that go on
// to decode DER assert that the result is not empty. Binary mode keeps DER bytes unchanged.
std::string readText(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// A line of blanks gives npos for `first` and becomes an empty string. A carriage return is
// dropped at the end only, and a newline is not trimmed at all, so callers cut the line out first.
std::string trim(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  const size_t last = s.find_last_not_of(" \t\r");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The lines of `openssl x509 -ext NAME` below its heading, trimmed.
std::vector<std::string> openSslExtension(const std::string& file, const std::string& name) {
  // `name` is openssl's own extension name, such as keyUsage, and not a toolkit field number. The
  // result is one trimmed line per printed line, which lets callers match prefixes without caring
  // about openssl's indentation.
  std::istringstream in(run("openssl x509 -inform DER -noout -ext " + name + " -in " + fixturePath(file)));
  std::vector<std::string> lines;
  std::string line;
  // Dropping the heading makes index 0 the first value line. Callers that use at(0) therefore get
  // an out_of_range exception, not a wrong value, when openssl printed no such extension.
  std::getline(in, line);  // the extension's name
  while (std::getline(in, line)) lines.push_back(trim(line));
  return lines;
}

// The value after `prefix` on the first line that starts with it.
std::string after(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    // rfind with position 0 can match at the start of the line only, so this is a starts-with
    // test. The first matching line wins, which matters when a prefix such as "Policy: " occurs
    // more than once.
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  // The failure is recorded but does not stop the test; the caller goes on with an empty value, so
  // later mismatches in the same test may follow from this one.
  ADD_FAILURE() << "openssl printed no line starting with " << prefix;
  return {};
}

// "8B:09:C8" as "8B09C8".
std::string withoutColons(std::string hex) {
  std::erase(hex, ':');
  return hex;
}

// openssl's "/C=KR/O=Corp/CN=Corp Root CA" in the toolkit's order: the last
// relative distinguished name first.
std::string slashNameReversed(const std::string& name) {
  // The leading slash yields an empty first part, which is skipped. "/C=KR/O=Corp/CN=Corp Root CA"
  // gives the parts C=KR, O=Corp and CN=Corp Root CA, and so the text "CN=Corp Root CA, O=Corp,
  // C=KR". A slash inside a value would split it, so this suits names without one.
  std::vector<std::string> parts;
  std::istringstream in(name);
  std::string part;
  while (std::getline(in, part, '/')) {
    if (!part.empty()) parts.push_back(part);
  }
  std::string text;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) text += (text.empty() ? "" : ", ") + *it;
  return text;
}

// Decodes the fixture certificates once for the whole suite and lets the tests read them as
// shared, constant data. The different toolkit calls are wrapped as a Printer, a function of
// buffer and size alone, so that the same code can run any of them with ample room or with an
// exact size.
class FieldText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // These are the names that tbs() accepts; a new fixture certificate has to be added here
    // before a test can use it.
    for (const char* name : {"root.der", "ee.der", "v1.der", "late.der", "long.der"}) {
      const std::string der = readText(name);
      ASSERT_FALSE(der.empty()) << fixturePath(name);
      Binary input(Bytes(der.begin(), der.end()));
      auto* owned = new Owned<Certificate_t>(&asn_DEF_Certificate);
      ASSERT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_Certificate, owned->cell()), QV_ASN_OK) << name;
      certificates().emplace(name, owned);
    }
  }
  static void TearDownTestSuite() {
    // The map holds plain pointers, so clearing it would not free the certificates; they are
    // deleted first. References handed out by tbs() end here.
    for (auto& entry : certificates()) delete entry.second;
    certificates().clear();
  }
  // A function-local static is built on first use, so it does not depend on the initialization
  // order of other globals.
  static std::map<std::string, Owned<Certificate_t>*>& certificates() {
    static std::map<std::string, Owned<Certificate_t>*> map;
    return map;
  }
  // at() throws for a name that was not loaded. The reference points into the shared certificate,
  // so it stays good across tests until the suite is torn down.
  static const TBSCertificate_t& tbs(const std::string& name) { return certificates().at(name)->value->tbsCertificate; }

  // What the printer writes with ample room.
  struct Text {
    int32_t status;
    std::string text;
  };
  using Printer = std::function<int32_t(char*, int32_t)>;
  static Text print(const Printer& printer) {
    // The buffer is filled with 'x' so that an empty text proves the printer wrote the terminator
    // itself; zeroed memory would hide a printer that wrote nothing. The string below ends at that
    // terminator, on failure as well as success.
    std::vector<char> buffer(8192, 'x');
    const int32_t status = printer(buffer.data(), int32_t(buffer.size()));
    return {status, std::string(buffer.data())};
  }
  static Printer extension(const std::string& file, int32_t field, int32_t flags = 0) {
    // The lambda copies this pointer, not the extensions. For v1.der it is null, and the null is
    // passed on to the toolkit on purpose in the test of missing extensions.
    const Extensions_t* extensions = tbs(file).extensions;
    return [=](char* text, int32_t size) { return QVX509_ExtensionToString(extensions, field, text, size, flags); };
  }
  static Printer name(const Name_t& dn, int32_t lower) {
    // The name is captured by reference, so the Name_t must outlive the Printer. Names from tbs()
    // do, and so does a local one declared before the Printer is made.
    return [&dn, lower](char* text, int32_t size) { return QVX509_NameToString(text, &dn, size, lower); };
  }
};

// The fixtures are what the script says they are.
TEST_F(FieldText, FixturesAreWhatTheyClaim) {
  // Version 1 is the default in the X.509 syntax and is left out of the encoding, so the optional
  // field decodes to a null pointer and not to a stored value.
  EXPECT_EQ(tbs("v1.der").version, nullptr);
  EXPECT_EQ(tbs("v1.der").extensions, nullptr);
  for (const char* file : {"root.der", "ee.der", "late.der", "long.der"}) {
    ASSERT_NE(tbs(file).version, nullptr) << file;
    EXPECT_NE(tbs(file).extensions, nullptr) << file;
  }
  // notAfter after 2049 is a GeneralizedTime.
  const std::string notAfter = run("openssl x509 -inform DER -noout -enddate -in " + fixturePath("late.der"));
  ASSERT_GT(notAfter.size(), 8u);
  // The date ends in a four-digit year, a blank and "GMT", which is 8 characters: from "2050 GMT"
  // the first 4 give 2050. This counts on run's result having no newline at the end; the size
  // check above keeps the subtraction from wrapping.
  EXPECT_GT(std::stoi(notAfter.substr(notAfter.size() - 8, 4)), 2049) << notAfter;
  EXPECT_EQ(tbs("late.der").validity.notAfter.present, Time_PR_generalTime);
  EXPECT_EQ(tbs("ee.der").validity.notAfter.present, Time_PR_utcTime);
  // The end entity is issued by the root.
  for (const char* file : {"ee.der", "v1.der", "late.der", "long.der"}) {
    // The root is turned from DER into PEM on the way, since -CAfile reads PEM, and is passed
    // through standard input. With 2>&1 an error message of openssl verify becomes part of the
    // compared text and shows up in the failure.
    EXPECT_EQ(run("openssl x509 -inform DER -in " + fixturePath("root.der") + " | openssl verify -CAfile /dev/stdin " +
                  fixturePath(file) + " 2>&1"),
              fixturePath(file) + ": OK");
  }
}

TEST_F(FieldText, NamesReadAsOpenSslReadsThem) {
  // The texts' own examples.
  EXPECT_EQ(print(name(tbs("ee.der").subject, 0)).text, "CN=Hong, O=Corp, C=KR");
  // The last argument lowers the attribute labels alone; the values Hong, Corp and KR keep their
  // case.
  EXPECT_EQ(print(name(tbs("ee.der").subject, 1)).text, "cn=Hong, o=Corp, c=KR");

  struct Case {
    const char* file;
    bool subject;
  };
  for (const Case& c : {Case{"ee.der", true}, Case{"ee.der", false}, Case{"root.der", true}, Case{"v1.der", true},
                        Case{"long.der", true}}) {
    SCOPED_TRACE(std::string(c.file) + (c.subject ? " subject" : " issuer"));
    // The options bring openssl to the toolkit's layout: ", " between the parts, the last relative
    // distinguished name first, short attribute names, and UTF-8 left unescaped.
    std::string expected = run(std::string("openssl x509 -inform DER -noout -nameopt sep_comma_plus_space,dn_rev,sname,utf8 ") +
                               (c.subject ? "-subject" : "-issuer") + " -in " + fixturePath(c.file));
    // Cuts the leading "subject=" or "issuer=" at the first equals sign, so the ones inside the
    // name stay: "subject=CN=Hong, O=Corp" becomes "CN=Hong, O=Corp".
    expected = expected.substr(expected.find('=') + 1);
    const Name_t& dn = c.subject ? tbs(c.file).subject : tbs(c.file).issuer;
    const Text upper = print(name(dn, 0));
    EXPECT_EQ(upper.status, QV_X509_TEXT_OK);
    EXPECT_EQ(upper.text, expected);
  }
  // The long subject is more than 256 bytes and printed whole.
  EXPECT_GT(print(name(tbs("long.der").subject, 0)).text.size(), 256u);
}

// Names made by asn1parse alone: what each prints, or why it cannot.
TEST_F(FieldText, NameTextsAndTheirRefusals) {
  struct Case {
    const char* file;
    int32_t lower;
    int32_t status;
    const char* text;
  };
  // In name_multi.der OU and CN share one relative distinguished name, and their texts run
  // together with no separator; ", " stands between relative distinguished names only. Types
  // labelled "-" still print their value. A refused name gives its status and an empty text, never
  // the part that was already readable.
  for (const Case& c : {
           Case{"name_multi.der", 0, QV_X509_TEXT_OK, "OU=DevCN=Hong, C=KR"},
           Case{"name_multi.der", 1, QV_X509_TEXT_OK, "ou=Devcn=Hong, c=KR"},
           Case{"name_every.der", 0, QV_X509_TEXT_OK,
                "-=t, E=s, DC=r, -=q, -=p, -=o, -=n, I/INITIALS=m, G/GIVENNAME=l, -=k, T/TITLE=j, OU=i, O=h, "
                "STREET=g, S/ST=f, L=e, C=KR, -=c, SN=b, CN=a"},
           Case{"name_every.der", 1, QV_X509_TEXT_OK,
                "-=t, e=s, dc=r, -=q, -=p, -=o, -=n, i/initials=m, g/givenname=l, -=k, t/title=j, ou=i, o=h, "
                "street=g, s/st=f, l=e, c=KR, -=c, sn=b, cn=a"},
           Case{"name_unknown_type.der", 0, QV_X509_TEXT_UNKNOWN_OID, ""},
           Case{"name_no_short_name.der", 0, QV_X509_TEXT_NO_SHORT_NAME, ""},
           Case{"name_not_a_string.der", 0, QV_X509_TEXT_CODER, ""},
       }) {
    SCOPED_TRACE(std::string(c.file) + " lower " + std::to_string(c.lower));
    const std::string der = readText(c.file);
    ASSERT_FALSE(der.empty());
    Binary input(Bytes(der.begin(), der.end()));
    // Declared outside the print call because name() keeps a reference to it; the decoded name is
    // released at the end of each round.
    Owned<Name_t> dn(&asn_DEF_Name);
    ASSERT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_Name, dn.cell()), QV_ASN_OK);
    const Text text = print(name(*dn.value, c.lower));
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.text, c.text);
  }
}

TEST_F(FieldText, KeyIdentifiersMatchOpenSsl) {
  for (const char* file : {"root.der", "ee.der", "late.der", "long.der"}) {
    SCOPED_TRACE(file);
    const std::string hex = withoutColons(openSslExtension(file, "subjectKeyIdentifier").at(0));
    // 40 hex digits are the 20 bytes of a SHA-1 hash. The check also keeps an empty openssl result
    // from matching an empty toolkit text.
    EXPECT_EQ(hex.size(), 40u);
    const Text ski = print(extension(file, QV_X509_FIELD_SUBJECT_KEY_ID));
    EXPECT_EQ(ski.status, QV_X509_TEXT_OK);
    EXPECT_EQ(ski.text, hex);
  }

  // Key id, issuer and serial; the serial's label is CertSerialNumber.
  const std::vector<std::string> aki = openSslExtension("ee.der", "authorityKeyIdentifier");
  // The parts stand in a fixed order, key id, issuer, serial, whatever order openssl prints them
  // in, because each is looked up by its prefix.
  const std::string expected = "KeyIdentifier(" + withoutColons(after(aki, "keyid:")) + "), CertIssuer(" +
                               slashNameReversed(after(aki, "DirName:")) + "), CertSerialNumber(" +
                               withoutColons(after(aki, "serial:")) + ")";
  EXPECT_EQ(print(extension("ee.der", QV_X509_FIELD_AUTHORITY_KEY_ID)).text, expected);
  // Spells out the issuer literally, so that a mistake in slashNameReversed cannot slip into the
  // expected text unnoticed.
  EXPECT_NE(expected.find("CertIssuer(CN=Corp Root CA, O=Corp, C=KR)"), std::string::npos) << expected;

  // The key id alone, as the long certificate's default one has it.
  const std::string keyId = withoutColons(openSslExtension("long.der", "authorityKeyIdentifier").at(0));
  // The separator belongs to the key id part and is written even when nothing follows, so the text
  // ends in ", ". Here openssl's line is taken whole; a "keyid:" prefix on it would leave "keyid"
  // in the expected text.
  EXPECT_EQ(print(extension("long.der", QV_X509_FIELD_AUTHORITY_KEY_ID)).text, "KeyIdentifier(" + keyId + "), ");
}

TEST_F(FieldText, KeyUsageNamesTheBitsOpenSslNames) {
  // Each toolkit name carries its own comma, including the last one in a text. Looking up a name
  // with at() makes an openssl wording that is not listed throw instead of being passed over.
  const std::map<std::string, std::string> names = {
      {"Digital Signature", "digitalSignature,"}, {"Non Repudiation", "nonRepudiation,"},
      {"Key Encipherment", "keyEncipherment,"},   {"Data Encipherment", "dataEncipherment,"},
      {"Key Agreement", "keyAgreement,"},         {"Certificate Sign", "keyCertSign,"},
      {"CRL Sign", "cRLSign,"},                   {"Encipher Only", "encipherOnly,"},
      {"Decipher Only", "decipherOnly,"}};
  struct Case {
    const char* file;
    const char* text;  // the texts' own examples
  };
  for (const Case& c : {Case{"ee.der", "digitalSignature,nonRepudiation,"}, Case{"root.der", "keyCertSign,cRLSign,"},
                        Case{"late.der", "keyAgreement,"}}) {
    SCOPED_TRACE(c.file);
    std::string expected;
    // openssl separates the usages with a comma and a blank, so each part is trimmed before the
    // lookup: "Digital Signature, Non Repudiation" becomes "digitalSignature,nonRepudiation,".
    std::istringstream in(openSslExtension(c.file, "keyUsage").at(0));
    std::string part;
    while (std::getline(in, part, ',')) expected += names.at(trim(part));
    const Text usage = print(extension(c.file, QV_X509_FIELD_KEY_USAGE));
    EXPECT_EQ(usage.status, QV_X509_TEXT_OK);
    EXPECT_EQ(usage.text, expected);
    // The literal is a second check beside the derived text: it would catch a fixture that was
    // made with other usages than intended.
    EXPECT_EQ(usage.text, c.text);
  }
}

TEST_F(FieldText, SubjectAltNameShowsTheIdentityData) {
  // The values as asn1parse reads the identity data openssl made.
  const std::string dump = run("openssl asn1parse -inform DER -in " + fixturePath("identity.der"));
  const size_t nameAt = dump.find("UTF8STRING");
  const size_t hexAt = dump.find("[HEX DUMP]:");
  // Both positions must be real before the slicing below, which computes offsets and lengths from
  // them.
  ASSERT_NE(nameAt, std::string::npos) << dump;
  ASSERT_NE(hexAt, std::string::npos) << dump;
  // The value runs from behind the first colon after the type name to the end of that line; its
  // length is newline minus colon minus 1, which leaves out both.
  const std::string realName = trim(dump.substr(dump.find(':', nameAt) + 1, dump.find('\n', nameAt) - dump.find(':', nameAt) - 1));
  // The marker "[HEX DUMP]:" is 11 characters long, hence the 11 in both the start and the length.
  const std::string vid = trim(dump.substr(hexAt + 11, dump.find('\n', hexAt) - hexAt - 11));
  EXPECT_EQ(realName, "Hong");
  EXPECT_EQ(vid, readText("vid.txt"));
  EXPECT_EQ(vid.size(), 40u);

  const Text san = print(extension("ee.der", QV_X509_FIELD_SUBJECT_ALT_NAME));
  EXPECT_EQ(san.status, QV_X509_TEXT_OK);
  // The two parts follow each other with no separator, and the hash algorithm is named before the
  // hex digits inside virtualID.
  EXPECT_EQ(san.text, "realName(" + realName + ")virtualID(SHA1," + vid + ")");
}

TEST_F(FieldText, DistributionPointsAndAccessShowTheUris) {
  struct Case {
    const char* file;
    const char* uriFile;  // the long URI, also from the script
  };
  for (const Case& c : {Case{"ee.der", nullptr}, Case{"long.der", "long_uri.txt"}}) {
    SCOPED_TRACE(c.file);
    const std::string uri = after(openSslExtension(c.file, "crlDistributionPoints"), "URI:");
    // The short URI is compared with openssl's reading alone. The long one is also compared with
    // the script's own file, and must exceed 256 bytes to be a useful case.
    if (c.uriFile != nullptr) {
      EXPECT_EQ(uri, readText(c.uriFile));
      EXPECT_GT(uri.size(), 256u);
    }
    const Text dp = print(extension(c.file, QV_X509_FIELD_CRL_DISTRIBUTION_POINTS));
    EXPECT_EQ(dp.status, QV_X509_TEXT_OK);
    EXPECT_EQ(dp.text, "dp:" + uri);
  }

  const std::vector<std::string> aia = openSslExtension("ee.der", "authorityInfoAccess");
  const std::string ocsp = after(aia, "OCSP - URI:");
  const Text access = print(extension("ee.der", QV_X509_FIELD_AUTHORITY_INFO_ACCESS));
  EXPECT_EQ(access.status, QV_X509_TEXT_OK);
  // Nothing separates the two entries: the label "CAIssuers:" follows directly on the last
  // character of the OCSP URI.
  EXPECT_EQ(access.text, "OCSP:" + ocsp + "CAIssuers:" + after(aia, "CA Issuers - URI:"));
  // Makes sure a real URI stands behind the label; if both sides had read an empty value, the
  // comparison above would still pass.
  EXPECT_EQ(access.text.rfind("OCSP:http://", 0), 0u) << access.text;
}

TEST_F(FieldText, PoliciesByFlags) {
  const std::vector<std::string> lines = openSslExtension("ee.der", "certificatePolicies");
  const std::string oid = after(lines, "Policy: ") + ",";
  const std::string cps = after(lines, "CPS: ") + ",";
  // openssl prints a BMPString's bytes as they are; the UTF-8 that the
  // script gave openssl to convert is the text to expect.
  const std::string notice = readText("notice.txt");
  // With an empty notice the case for flag 4 would expect a bare newline and prove nothing.
  ASSERT_FALSE(notice.empty());
  struct Case {
    int32_t flags;
    std::string text;
  };
  // The flags are bits: 1 the policy OID, 2 the CPS URI, 4 the notice. They add up, so 6 is CPS
  // and notice, and 0 means the same as 7, everything. OID and CPS end in a comma, the notice does
  // not, and the newline that closes the policy is written whatever the flags.
  for (const Case& c : {Case{0, oid + cps + notice}, Case{7, oid + cps + notice}, Case{1, oid}, Case{2, cps},
                        Case{4, notice}, Case{6, cps + notice}}) {
    SCOPED_TRACE(c.flags);
    const Text policies = print(extension("ee.der", QV_X509_FIELD_CERTIFICATE_POLICIES, c.flags));
    EXPECT_EQ(policies.status, QV_X509_TEXT_OK);
    EXPECT_EQ(policies.text, c.text + "\n");
  }

  // A UTF8String notice longer than 256 bytes, as openssl reads it.
  const std::string longNotice = after(openSslExtension("long.der", "certificatePolicies"), "Explicit Text: ");
  EXPECT_EQ(longNotice, readText("long_notice.txt"));
  const Text policies = print(extension("long.der", QV_X509_FIELD_CERTIFICATE_POLICIES, QV_X509_POLICY_NOTICE));
  EXPECT_EQ(policies.status, QV_X509_TEXT_OK);
  EXPECT_EQ(policies.text, readText("long_notice.txt") + "\n");
  EXPECT_GT(policies.text.size(), 256u);
}

// A distribution point with a relative name, reasons and a CRL issuer; an
// access method and a policy qualifier of kinds the text has no words for
// end the text where they stand, keeping what came before.
TEST_F(FieldText, UnknownKindsEndTheTextWhereTheyStand) {
  // The asserts first establish that the fixture holds the unusual kinds, so that a differently
  // made certificate fails here and not as a puzzling text mismatch below.
  const std::vector<std::string> dp = openSslExtension("late.der", "crlDistributionPoints");
  ASSERT_EQ(after(dp, "CN = "), "Late CRL");
  const std::vector<std::string> aia = openSslExtension("late.der", "authorityInfoAccess");
  ASSERT_FALSE(after(aia, "CA Repository - URI:").empty());
  const std::vector<std::string> policies = openSslExtension("late.der", "certificatePolicies");
  ASSERT_EQ(after(policies, "Policy: "), "X509v3 Any Policy");
  ASSERT_EQ(after(policies, "Unknown Qualifier: "), "1.3.6.1.4.1.55555.2");
  std::string secondPolicy;
  for (const std::string& line : policies) {
    // openssl names the first policy in words and prints the second as digits, which is how "1."
    // tells them apart. "Policy: " is 8 characters, so substr(8) leaves the OID.
    if (line.rfind("Policy: 1.", 0) == 0) secondPolicy = line.substr(8);
  }
  struct Case {
    int32_t field;
    int32_t status;
    std::string text;
  };
  // Reasons and CRL issuer appear as bare words without their content, and the relative name Late
  // CRL leaves no trace. The first policy's OID is written in digits because openssl shows it as a
  // name. The second policy has no closing newline, since its unknown qualifier ends the text
  // right after the OID.
  for (const Case& c : {
           Case{QV_X509_FIELD_CRL_DISTRIBUTION_POINTS, QV_X509_TEXT_OK, "dp:" + after(dp, "URI:") + "reasonscrlissuer"},
           Case{QV_X509_FIELD_AUTHORITY_INFO_ACCESS, QV_X509_TEXT_BAD_ACCESS_METHOD, "OCSP:" + after(aia, "OCSP - URI:")},
           Case{QV_X509_FIELD_CERTIFICATE_POLICIES, QV_X509_TEXT_BAD_QUALIFIER,
                "2.5.29.32.0," + after(policies, "CPS: ") + ",\n" + secondPolicy + ","},
       }) {
    SCOPED_TRACE(c.field);
    const Text text = print(extension("late.der", c.field));
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.text, c.text);
    // With too little room for what came before, the text is empty.
    std::vector<char> small(8, 'x');
    // Eight bytes are too few for all three texts. The code for an unknown kind takes precedence
    // over "too long", so the latter appears only where the full text would have succeeded.
    EXPECT_EQ(extension("late.der", c.field)(small.data(), 8),
              c.status == QV_X509_TEXT_OK ? int32_t(QV_X509_TEXT_TOO_LONG) : c.status);
    EXPECT_EQ(small[0], '\0');
  }
}

// Which extensions are found: a version-1 certificate has none, so every
// field is "not found" (9) with an empty text; otherwise the code of the
// last extension examined (4 for a kind in the table, 9 for another).
TEST_F(FieldText, MissingExtensionsGiveTheirCodeAndAnEmptyText) {
  ASSERT_EQ(tbs("v1.der").extensions, nullptr);
  // The range covers numbers beyond the named fields too: without extensions the field number
  // makes no difference to the result.
  for (int32_t field = 0; field <= 30; ++field) {
    SCOPED_TRACE(field);
    const Text text = print(extension("v1.der", field));
    EXPECT_EQ(text.status, QV_X509_TEXT_NOT_FOUND);
    EXPECT_EQ(text.text, "");
    const Extension_t* found = nullptr;
    EXPECT_EQ(QVX509_FindExtension(field, &found, nullptr), QV_X509_TEXT_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
  }

  struct Case {
    const char* file;
    int32_t field;
    int32_t status;
  };
  // QV_X509_TEXT_CODER is therefore ambiguous for a caller: it is returned for an extension that
  // is absent, as here, and also for one whose value does not decode. Basic constraints are the
  // reverse case, found and successful but with nothing to print.
  for (const Case& c : {
           Case{"root.der", QV_X509_FIELD_CERTIFICATE_POLICIES, QV_X509_TEXT_CODER},  // last: SKI
           Case{"late.der", QV_X509_FIELD_SUBJECT_ALT_NAME, QV_X509_TEXT_NOT_FOUND},  // last: issuerAltName
           Case{"ee.der", QV_X509_FIELD_SUBJECT_INFO_ACCESS, QV_X509_TEXT_CODER},  // last: AIA
           Case{"ee.der", QV_X509_FIELD_BASIC_CONSTRAINTS, QV_X509_TEXT_OK},  // found, no text
           Case{"ee.der", 27, QV_X509_TEXT_CODER},
       }) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.field));
    const Text text = print(extension(c.file, c.field));
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.text, "");
  }

  // An extension that no table knows, before the key identifier, does not
  // hide it.
  const Extensions_t* late = tbs("late.der").extensions;
  QVOidId first = 0;
  // Proves that the unknown extension really comes first, so that the search for the key
  // identifier has to pass over it.
  ASSERT_EQ(QVAsn_GetOidId(&first, &late->list.array[0]->extnID), QV_ASN_UNKNOWN_OID);
  EXPECT_EQ(print(extension("late.der", QV_X509_FIELD_SUBJECT_KEY_ID)).text,
            withoutColons(openSslExtension("late.der", "subjectKeyIdentifier").at(0)));
}

TEST_F(FieldText, AlgorithmNames) {
  const Certificate_t& ee = *certificates().at("ee.der")->value;
  // The -text output names the signature algorithm twice, inside the signed part and next to the
  // signature; -m1 keeps the first line.
  EXPECT_EQ(trim(run("openssl x509 -inform DER -noout -text -in " + fixturePath("ee.der") +
                     " | grep -m1 'Signature Algorithm'")),
            "Signature Algorithm: sha256WithRSAEncryption");
  const Printer signature = [&](char* text, int32_t size) {
    return QVX509_AlgorithmToString(&ee.signatureAlgorithm, text, size);
  };
  const Printer key = [&](char* text, int32_t size) {
    return QVX509_AlgorithmToString(&ee.tbsCertificate.subjectPublicKeyInfo.algorithm, text, size);
  };
  EXPECT_EQ(print(signature).text, "SHA256 With RSA Encryption");
  EXPECT_EQ(print(key).text, "RSA Encryption");

  struct Case {
    QVOidId id;  // 0: an OID outside the table
    int32_t status;
    const char* text;
  };
  for (const Case& c : {Case{QV_OID_SHA1_WITH_RSA, QV_X509_TEXT_OK, "SHA1 With RSA Encryption"},
                        Case{QV_OID_SHA384_WITH_RSA, QV_X509_TEXT_OTHER_ALGORITHM, ""},
                        Case{0, QV_X509_TEXT_UNKNOWN_ALGORITHM, ""}}) {
    SCOPED_TRACE(c.id);
    // Starts zeroed so that the setter and the later release meet null pointers where nothing was
    // stored.
    AlgorithmIdentifier_t algorithm{};
    // Lives beside `algorithm` and not in the else branch, because the assignment below borrows
    // its OID, which must last until the text has been printed.
    asn1test::Oid unknown("1.2.3.4");
    if (c.id != 0) {
      ASSERT_EQ(QVAsn_SetAlgorithmId(&algorithm, nullptr, c.id), QV_ASN_OK);
    } else {
      algorithm.algorithm = unknown.oid;
    }
    const Text text = print([&](char* out, int32_t size) { return QVX509_AlgorithmToString(&algorithm, out, size); });
    EXPECT_EQ(text.status, c.status);
    EXPECT_EQ(text.text, c.text);
    // Releases only what QVAsn_SetAlgorithmId stored. In the other case the OID belongs to
    // `unknown`, and freeing it here would release it twice.
    if (c.id != 0) ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_AlgorithmIdentifier, &algorithm);
  }
}

// Every text, at every size from 0 to one past its length: the bytes behind
// size are never touched; the whole text or -22222 with an empty text.
TEST_F(FieldText, EverySizeStaysInsideTheBuffer) {
  const Certificate_t& ee = *certificates().at("ee.der")->value;
  std::vector<std::pair<std::string, Printer>> printers = {
      {"subject", name(tbs("ee.der").subject, 0)},
      {"issuer lower", name(tbs("ee.der").issuer, 1)},
      {"long subject", name(tbs("long.der").subject, 0)},
      {"algorithm",
       [&](char* text, int32_t size) { return QVX509_AlgorithmToString(&ee.signatureAlgorithm, text, size); }},
      {"long dp", extension("long.der", QV_X509_FIELD_CRL_DISTRIBUTION_POINTS)},
      {"long notice", extension("long.der", QV_X509_FIELD_CERTIFICATE_POLICIES)},
  };
  // The seven extension kinds that have a text, by field number; the test of values that do not
  // decode pairs the same numbers with their OIDs.
  for (int32_t field : {13, 15, 16, 18, 19, 20, 22}) {
    printers.emplace_back("ee field " + std::to_string(field), extension("ee.der", field));
  }
  constexpr size_t kGuard = 32;
  for (const auto& [label, printer] : printers) {
    SCOPED_TRACE(label);
    const Text whole = print(printer);
    ASSERT_EQ(whole.status, QV_X509_TEXT_OK);
    ASSERT_FALSE(whole.text.empty());
    // For a text of 4 characters this tries sizes 0 to 5. Sizes 0 to 4 must be refused, since 4
    // leaves no room for the terminator, and 5 is the first that fits.
    for (size_t size = 0; size <= whole.text.size() + 1; ++size) {
      // The printer is told `size`, but 32 marked bytes follow. A write past the stated end
      // changes a mark and is reported with its offset, without leaving the test's own memory.
      std::vector<char> buffer(size + kGuard, char(0xA5));
      const int32_t status = printer(buffer.data(), int32_t(size));
      for (size_t i = size; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], char(0xA5)) << "size " << size << " wrote byte " << i;
      }
      if (size > whole.text.size()) {
        ASSERT_EQ(status, QV_X509_TEXT_OK) << size;
        ASSERT_EQ(std::string(buffer.data()), whole.text);
      } else {
        ASSERT_EQ(status, QV_X509_TEXT_TOO_LONG) << size;
        // With size 0 not even a terminator may be written: buffer[0] is then already a guard
        // byte, checked in the loop above.
        if (size > 0) {
          ASSERT_EQ(buffer[0], '\0') << size;
        }
      }
    }
  }
  // The 256 bytes that once bounded a working buffer are no limit now.
  std::vector<char> small(256);
  EXPECT_EQ(QVX509_NameToString(small.data(), &tbs("long.der").subject, 256, 0), QV_X509_TEXT_TOO_LONG);
  EXPECT_EQ(small[0], '\0');
}

// Extensions holding one extension of this kind with this value.
void oneExtension(Owned<Extensions_t>& extensions, QVOidId oid, const Bytes& value) {
  // calloc gives zeroed structures, so the setters find empty fields and the optional members read
  // as absent.
  extensions.value = static_cast<Extensions_t*>(calloc(1, sizeof(Extensions_t)));
  auto* extension = static_cast<Extension_t*>(calloc(1, sizeof(Extension_t)));
  ASSERT_EQ(QVAsn_SetOidById(oid, &extension->extnID), QV_ASN_OK);
  ASSERT_EQ(QVAsn_SetOctetStringBytes(value.data(), &extension->extnValue, int32_t(value.size())), QV_ASN_OK);
  // From here the list holds the extension, and it is released together with `extensions`; the
  // caller has nothing more to free.
  ASSERT_EQ(QVAsn_SetAdd(extensions.value, extension), QV_ASN_OK);
}

// A BMPString notice becomes UTF-8 as iconv converts it, U+FFFF dropped.
TEST_F(FieldText, BmpNoticeBecomesUtf8) {
  const std::string der = readText("bmp_policies.der");
  ASSERT_FALSE(der.empty());
  Owned<Extensions_t> extensions(&asn_DEF_Extensions);
  ASSERT_NO_FATAL_FAILURE(oneExtension(extensions, QV_OID_CERTIFICATE_POLICIES, Bytes(der.begin(), der.end())));
  // The code units the script wrote, U+FFFF left out.
  const std::string converted =
      run("printf '\\000\\101\\000\\351\\330\\075\\336\\000\\254\\000' | iconv -f UTF-16BE -t UTF-8");
  // The octal pairs are the units 0041, 00E9, D83D DE00 and AC00. The middle two form one
  // surrogate pair and become a single 4-byte character, so the result has 1 + 2 + 4 + 3 = 10
  // bytes. Treating the halves separately would give different bytes.
  EXPECT_EQ(converted, "A\xC3\xA9\xF0\x9F\x98\x80\xEA\xB0\x80");
  std::vector<char> buffer(64, 'x');
  EXPECT_EQ(QVX509_ExtensionToString(extensions.value, QV_X509_FIELD_CERTIFICATE_POLICIES, buffer.data(), 64,
                                     QV_X509_POLICY_NOTICE),
            QV_X509_TEXT_OK);
  EXPECT_EQ(std::string(buffer.data()), converted + "\n");
}

// An extension of each printed kind whose value is not its structure.
TEST_F(FieldText, ValuesThatDoNotDecodeAreRefused) {
  struct Case {
    QVOidId oid;
    int32_t field;
  };
  // Each OID must be paired with its own field number; with a mismatch the extension would simply
  // not be found, and the decoder under test would never run.
  for (const Case& c : {Case{QV_OID_AUTHORITY_KEY_IDENTIFIER, 13}, Case{QV_OID_SUBJECT_KEY_IDENTIFIER, 15},
                        Case{QV_OID_CERTIFICATE_POLICIES, 16}, Case{QV_OID_SUBJECT_ALT_NAME, 18},
                        Case{QV_OID_CRL_DISTRIBUTION_POINTS, 19}, Case{QV_OID_AUTHORITY_INFO_ACCESS, 20},
                        Case{QV_OID_KEY_USAGE, 22}}) {
    SCOPED_TRACE(c.field);
    Owned<Extensions_t> extensions(&asn_DEF_Extensions);
    // These two bytes are a well-formed DER NULL. The refusal therefore comes from the wrong type
    // for the structure, not from a truncated or damaged encoding.
    ASSERT_NO_FATAL_FAILURE(oneExtension(extensions, c.oid, Bytes{0x05, 0x00}));
    std::vector<char> buffer(64, 'x');
    EXPECT_EQ(QVX509_ExtensionToString(extensions.value, c.field, buffer.data(), 64, 0), QV_X509_TEXT_CODER);
    EXPECT_EQ(buffer[0], '\0');
  }
}

}  // namespace
