// The certificate API against openssl's reading of the same certificates:
// every field's DER is the slice of the certificate that `openssl
// asn1parse` locates, the texts are what `openssl x509` prints, and the
// verification key verifies the signature over the to-be-signed bytes
// openssl cuts out. The certificates are made by openssl at build time
// (tests/toolkit_asn1/fixtures/make_fixtures.sh and
// make_certificate_fixtures.sh beside this test).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "asn_SEQUENCE_OF.h"
#include "base/memory.h"
#include "crypto/key/sign.h"
#include "crypto/toolkit.h"
#include "service/x509/certificate.h"
#include "service/x509/certificate_internal.h"
#include "service/x509/field_text.h"
#include "tests/toolkit_asn1/asn1_test_support.h"
#include "tests/toolkit_x509/fixture_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using x509test::fixturePath;
using x509test::run;

using asn1test::Binary;
using asn1test::Bytes;


using x509test::readFile;


// The options choose what openssl prints. -noout keeps the encoded certificate out of the output,
// so callers can cut off a fixed prefix such as "serial=" and compare the rest.
std::string x509(const std::string& file, const std::string& options) {
  return run("openssl x509 -inform DER -noout " + options + " -in " + fixturePath(file));
}

// "notBefore=Jan  1 00:00:00 2015 GMT" as seconds and as 14 digits.
struct OpenSslTime {
  // The same moment in two forms: the seconds are compared with clock values in the validity
  // tests, the digits with the text of the date fields.
  time_t seconds;
  std::string digits;
};
OpenSslTime openSslTime(const std::string& line) {
  // strptime sets just the members its format names, so the structure starts zeroed.
  struct tm broken {};
  const char* value = std::strchr(line.c_str(), '=');
  EXPECT_NE(value, nullptr) << line;
  // A line that does not parse gives second 0 and no digits. The caller's comparison then fails on
  // its own, and no null pointer is used.
  if (value == nullptr || strptime(value + 1, "%b %d %H:%M:%S %Y GMT", &broken) == nullptr) return {0, ""};
  char digits[32];
  std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &broken);
  // timegm reads the broken-down time as UTC, where mktime would apply the local time zone. The
  // example above gives 1420070400 and "20150101000000".
  return {timegm(&broken), digits};
}

// Upper-case hex, as the field texts write it.
std::string hexOf(const Bytes& bytes) {
  std::string hex = toolkit_test::toHex(bytes);
  // toupper is defined only for unsigned char values and EOF, hence the cast before the call.
  for (char& c : hex) c = char(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// One element as `openssl asn1parse` lists it.
struct Element {
  // The offset counts from the start of the file, header is the size of the tag and length octets,
  // and length is that of the contents alone. An element at offset 4 with header 4 and length 535
  // ends at 543.
  size_t offset, depth, header, length;
  size_t end() const { return offset + header + length; }
};

// The elements of a DER file in openssl's order (it does not descend into
// BIT or OCTET STRINGs).
std::vector<Element> asn1parse(const std::string& file) {
  std::istringstream in(run("openssl asn1parse -inform DER -in " + fixturePath(file)));
  // A line such as "    4:d=1  hl=4 l= 535 cons: SEQUENCE" gives offset 4, depth 1, header 4 and
  // length 535. Lines of another shape are skipped.
  const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+))");
  std::vector<Element> elements;
  std::string text;
  std::smatch m;
  while (std::getline(in, text)) {
    if (std::regex_search(text, m, line)) {
      elements.push_back({std::stoul(m[1]), std::stoul(m[2]), std::stoul(m[3]), std::stoul(m[4])});
    }
  }
  return elements;
}

// The children of element `parent` (an index into elements).
std::vector<Element> childrenOf(const std::vector<Element>& elements, size_t parent) {
  std::vector<Element> children;
  // openssl lists the elements depth first, so everything inside the parent follows it directly,
  // up to the first element that starts at or after the parent's end. Of those, only the ones one
  // level deeper are its own children.
  for (size_t i = parent + 1; i < elements.size() && elements[i].offset < elements[parent].end(); ++i) {
    if (elements[i].depth == elements[parent].depth + 1) children.push_back(elements[i]);
  }
  return children;
}

// Finds an element again in the full list, because childrenOf returns copies and needs an index to
// go one level deeper. The depth is compared together with the offset.
size_t indexOf(const std::vector<Element>& elements, const Element& e) {
  for (size_t i = 0; i < elements.size(); ++i) {
    if (elements[i].offset == e.offset && elements[i].depth == e.depth) return i;
  }
  // This index stands for an element that was not found. childrenOf then returns no children,
  // because its loop ends before it reads the parent.
  return elements.size();
}

// A decoded certificate in its cell, freed at the end.
struct Cell {
  QVCertificate* certificate = nullptr;
  Cell() = default;
  explicit Cell(const Bytes& der) {
    Binary in(der);
    // A decode that fails is reported but does not stop the test, so the certificate can still be
    // null after the constructor.
    EXPECT_EQ(QVX509_DecodeCertificate(&certificate, &in.b), QV_X509_OK);
  }
  // A copy would hold the same certificate pointer, and both destructors would free it.
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  ~Cell() {
    // The guard covers cells that were never filled and those whose decode failed.
    if (certificate != nullptr) QVX509_FreeCertificate(&certificate);
  }
};

class Certificate : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the tests find the toolkit already started.
  static void SetUpTestSuite() { toolkit_test::startToolkit(); }

  static const Bytes& der(const std::string& name) {
    // Each file is read once and kept for the life of the process. The references handed out stay
    // valid, because a std::map does not move its elements when others are added.
    static std::map<std::string, Bytes> files;
    auto it = files.find(name);
    if (it == files.end()) it = files.emplace(name, readFile(fixturePath(name))).first;
    return it->second;
  }
  struct Text {
    int32_t status;
    std::string text;
  };
  static Text text(const Cell& cell, int32_t field, int32_t flags = 0, int32_t size = 4096) {
    // The buffer starts as 'x' and has one byte more than the size the call is told. An empty text
    // in the result therefore means that the call itself wrote a terminator at the front.
    std::vector<char> buffer(size_t(size) + 1, 'x');
    const int32_t status = QVX509_GetFieldText(&cell.certificate, buffer.data(), size, field, flags);
    return {status, std::string(buffer.data())};
  }
  // Returns the bytes and puts the call's answer in *status, which must not be null. Tests compare
  // both, since an empty result can come with more than one status.
  static Bytes fieldDer(const Cell& cell, int32_t field, int32_t* status) {
    Binary out;
    *status = QVX509_GetFieldDer(&cell.certificate, &out.b, field);
    return out.bytes();
  }
};

constexpr const char* kRsaCertificates[] = {"root.der", "ee.der", "v1.der", "late.der", "long.der", "dated.der"};

// Every non-extension field's DER is the slice of the certificate openssl
// finds at that place.
TEST_F(Certificate, EveryFieldDerIsTheSliceOpenSslFinds) {
  for (const char* name : kRsaCertificates) {
    SCOPED_TRACE(name);
    const Bytes& bytes = der(name);
    ASSERT_FALSE(bytes.empty()) << fixturePath(name);
    Cell cell(bytes);
    const std::vector<Element> elements = asn1parse(name);
    ASSERT_GE(elements.size(), 3u);
    // The walk relies on the order X.509 fixes: three parts at the top, then the fields of the
    // first part in sequence. A field is found by its position and not by its tag.
    const std::vector<Element> top = childrenOf(elements, 0);  // tbs, algorithm, signature
    ASSERT_EQ(top.size(), 3u);
    std::vector<Element> tbs = childrenOf(elements, indexOf(elements, top[0]));
    const auto slice = [&](const Element& e) { return Bytes(bytes.begin() + e.offset, bytes.begin() + e.end()); };
    std::map<int32_t, Bytes> expected;
    // 0xA0 is the tag of the explicit version wrapper. A version 1 certificate leaves the wrapper
    // out, because 0 is the default value.
    const bool explicitVersion = bytes[tbs[0].offset] == 0xA0;
    if (explicitVersion) {
      // The field is the INTEGER inside the wrapper, so the expected slice is the wrapper's first
      // child and not the wrapper itself.
      expected[QV_X509_FIELD_VERSION] = slice(childrenOf(elements, indexOf(elements, tbs[0]))[0]);
      // Dropping the version puts the serial number at index 0 in both forms, so the fixed indexes
      // below fit either one.
      tbs.erase(tbs.begin());
    } else {
      // With no version in the file there is no slice to cut, and the call is expected to supply
      // the encoding of the default: an INTEGER of one byte, value 0.
      expected[QV_X509_FIELD_VERSION] = {0x02, 0x01, 0x00};
    }
    // Serial number, signature algorithm, issuer, validity, subject and key information have to be
    // there. Extensions may follow and are not looked at here.
    ASSERT_GE(tbs.size(), 6u);
    expected[QV_X509_FIELD_SERIAL_NUMBER] = slice(tbs[0]);
    expected[QV_X509_FIELD_SIGNATURE] = slice(tbs[1]);
    expected[QV_X509_FIELD_ISSUER] = slice(tbs[2]);
    const std::vector<Element> validity = childrenOf(elements, indexOf(elements, tbs[3]));
    expected[QV_X509_FIELD_NOT_BEFORE] = slice(validity.at(0));
    expected[QV_X509_FIELD_NOT_AFTER] = slice(validity.at(1));
    expected[QV_X509_FIELD_SUBJECT] = slice(tbs[4]);
    expected[QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO] = slice(tbs[5]);
    const std::vector<Element> keyInfo = childrenOf(elements, indexOf(elements, tbs[5]));
    expected[QV_X509_FIELD_PUBLIC_KEY_ALGORITHM] = slice(keyInfo.at(0));
    expected[QV_X509_FIELD_SUBJECT_PUBLIC_KEY] = slice(keyInfo.at(1));
    expected[QV_X509_FIELD_SIGNATURE_ALGORITHM] = slice(top[1]);
    expected[QV_X509_FIELD_SIGNATURE_VALUE] = slice(top[2]);
    for (const auto& [field, want] : expected) {
      // A value outside the expected answers shows a call that left its status unset.
      int32_t status = -99;
      EXPECT_EQ(hexOf(fieldDer(cell, field, &status)), hexOf(want)) << "field " << field;
      EXPECT_EQ(status, QV_X509_OK) << "field " << field;
    }
    // The whole certificate encodes back to its bytes.
    Binary whole;
    // Equal bytes here mean that decoding lost nothing, including parts that no field above
    // covers.
    EXPECT_EQ(QVX509_EncodeCertificate(&whole.b, &cell.certificate), QV_X509_OK);
    EXPECT_EQ(whole.bytes(), bytes);
  }
}

// Version, serial number, dates, names, public key, signature and
// algorithm names as openssl prints them.
TEST_F(Certificate, FieldTextsAreWhatOpenSslPrints) {
  // Maps openssl's algorithm names to the texts the field printer gives. The lookups use at, which
  // throws for an unknown name, so a fixture with another algorithm needs an entry here.
  const std::map<std::string, std::string> algorithmNames = {
      {"rsaEncryption", "RSA Encryption"},
      {"sha1WithRSAEncryption", "SHA1 With RSA Encryption"},
      {"sha256WithRSAEncryption", "SHA256 With RSA Encryption"}};
  for (const char* name : kRsaCertificates) {
    SCOPED_TRACE(name);
    Cell cell(der(name));
    const std::string textDump = x509(name, "-text");
    // The text is the stored number, one below the version that openssl names: version 3 is stored
    // as 2. A dump without that line is expected to be version 1, stored as 0.
    EXPECT_EQ(text(cell, QV_X509_FIELD_VERSION).text,
              textDump.find("Version: 3 (0x2)") != std::string::npos ? "2" : "0");
    // "serial=" is seven characters long, and the digits start after it.
    EXPECT_EQ(text(cell, QV_X509_FIELD_SERIAL_NUMBER).text, x509(name, "-serial").substr(7));
    EXPECT_EQ(text(cell, QV_X509_FIELD_NOT_BEFORE).text, openSslTime(x509(name, "-startdate")).digits);
    EXPECT_EQ(text(cell, QV_X509_FIELD_NOT_AFTER).text, openSslTime(x509(name, "-enddate")).digits);
    // "CN=Hong,O=Corp,C=KR" (no value of the fixtures holds a comma).
    for (const auto& [field, option] : {std::pair{QV_X509_FIELD_ISSUER, "-issuer"}, {QV_X509_FIELD_SUBJECT, "-subject"}}) {
      std::string want = x509(name, std::string(option) + " -nameopt RFC2253");
      // The text up to the first "=" is the option's label, so "subject=CN=Hong,O=Corp,C=KR"
      // becomes "CN=Hong,O=Corp,C=KR". The field text has a blank after each comma, which
      // openssl's RFC2253 form has not, so the blanks are added.
      want = std::regex_replace(want.substr(want.find('=') + 1), std::regex(","), ", ");
      EXPECT_EQ(text(cell, field).text, want) << option;
      // Flag 1 changes the case of the attribute types only. Taking the types off both texts
      // leaves the values: "CN=Hong, O=Corp" and "cn=Hong, o=Corp" both become "Hong, Corp", so a
      // value whose case had changed would differ.
      const std::string lower = std::regex_replace(want, std::regex("(^|, )(CN|O|C|OU)="), "$1");
      EXPECT_EQ(std::regex_replace(text(cell, field, 1).text, std::regex("(^|, )(cn|o|c|ou)="), "$1"), lower);
      // The comparison above has removed the types, so the lower-case form of the first one is
      // checked here.
      EXPECT_EQ(text(cell, field, 1).text.substr(0, 3), "cn=");
    }
    // The field text covers only the RSA key structure inside the BIT STRING, without the
    // algorithm around it. -RSAPublicKey_out gives exactly that structure, and od turns it into
    // one run of hex digits.
    const std::string rsaKey =
        run("openssl x509 -inform DER -noout -pubkey -in " + fixturePath(name) +
            " | openssl rsa -pubin -RSAPublicKey_out -outform DER 2>/dev/null | od -An -v -tx1 | tr -d ' \\n'");
    std::string upper = rsaKey;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(text(cell, QV_X509_FIELD_SUBJECT_PUBLIC_KEY, 0, 8192).text, upper);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(textDump, m, std::regex(R"(Signature Algorithm: (\S+))")));
    // The certificate names its signature algorithm twice, inside the signed part and beside the
    // signature. Both fields are checked against the same name from the dump.
    EXPECT_EQ(text(cell, QV_X509_FIELD_SIGNATURE).text, algorithmNames.at(m[1]));
    EXPECT_EQ(text(cell, QV_X509_FIELD_SIGNATURE_ALGORITHM).text, algorithmNames.at(m[1]));
    ASSERT_TRUE(std::regex_search(textDump, m, std::regex(R"(Public Key Algorithm: (\S+))")));
    EXPECT_EQ(text(cell, QV_X509_FIELD_PUBLIC_KEY_ALGORITHM).text, algorithmNames.at(m[1]));
    // The signature's bytes: the BIT STRING after its unused-bits octet.
    int32_t status = 0;
    Bytes signature = fieldDer(cell, QV_X509_FIELD_SIGNATURE_VALUE, &status);
    // Makes sure that the header octets read next are there.
    ASSERT_GT(signature.size(), 5u);
    // A length octet below 0x80 is the length itself, so the contents start at 2. Otherwise its
    // low seven bits count the length octets that follow: a 256-byte signature starts 03 82 01 01
    // 00, the contents start at 4, and the signature at 5 after the unused-bits octet.
    const size_t contents = signature[1] < 0x80 ? 2 : 2 + (signature[1] & 0x7F);
    EXPECT_EQ(text(cell, QV_X509_FIELD_SIGNATURE_VALUE, 0, 8192).text,
              hexOf(Bytes(signature.begin() + long(contents) + 1, signature.end())));
    // The two unique identifiers answer differently by call: the text call succeeds with an empty
    // text, while the DER call says that the field is not supported.
    for (int32_t field : {QV_X509_FIELD_ISSUER_UNIQUE_ID, QV_X509_FIELD_SUBJECT_UNIQUE_ID}) {
      const Text t = text(cell, field);
      EXPECT_EQ(t.status, QV_X509_OK);
      EXPECT_EQ(t.text, "");
      EXPECT_EQ(fieldDer(cell, field, &status), Bytes{});
      EXPECT_EQ(status, QV_X509_NOT_SUPPORTED);
    }
  }
}

// The Part's own examples of field text, dates and edge sizes.
TEST_F(Certificate, DatedCertificateEdgeTexts) {
  Cell dated(der("dated.der"));
  // The text keeps two digits for each byte, so the bytes 01 7F keep their leading zero.
  EXPECT_EQ(text(dated, QV_X509_FIELD_SERIAL_NUMBER).text, "017F");
  // Four bytes hold three characters: not the four digits.
  const Text small = text(dated, QV_X509_FIELD_SERIAL_NUMBER, 0, 4);
  EXPECT_EQ(small.status, QV_X509_HEX_TOO_LONG);
  EXPECT_EQ(small.text, "");
  EXPECT_EQ(text(dated, QV_X509_FIELD_NOT_BEFORE).text, "20150101000000");
  EXPECT_EQ(text(dated, QV_X509_FIELD_NOT_AFTER).text, "20501231235959");
  // GetField hands out a pointer into the decoded certificate. It is not freed here and must not
  // be used once dated is gone.
  const void* notAfter = nullptr;
  ASSERT_EQ(QVX509_GetField(&notAfter, &dated.certificate, QV_X509_FIELD_NOT_AFTER), QV_X509_OK);
  // A year of 2050 needs GeneralizedTime, since the two-digit years of UTCTime end with 2049. The
  // text has the same 14 digits for both kinds.
  EXPECT_EQ(static_cast<const Time_t*>(notAfter)->present, Time_PR_generalTime);
  EXPECT_EQ(QVX509_CheckValidity(&dated.certificate, 0), QV_X509_OK);
  Cell root(der("root.der"));
  EXPECT_EQ(text(root, QV_X509_FIELD_VERSION).text, "2");
}

// Every text either fits whole or is refused with an empty, terminated
// buffer, and nothing is written past the size given.
TEST_F(Certificate, EveryTextStaysInsideTheCallersRoom) {
  Cell cell(der("ee.der"));
  // The known ids run from 1 to 28. The first call, with ample room, finds the fields that have a
  // text and what that text is.
  for (int32_t field = 1; field <= 28; ++field) {
    const Text whole = text(cell, field, 0, 8192);
    if (whole.status != QV_X509_OK) continue;
    SCOPED_TRACE("field " + std::to_string(field) + " " + whole.text);
    // The sizes run up to the first one that fits, which is one more than the text for its
    // terminator. For "017F" sizes 0 to 4 are too small and 5 holds it.
    for (int32_t size = 0; size <= int32_t(whole.text.size()) + 1; ++size) {
      std::vector<char> buffer(size_t(size) + 8, '#');
      const int32_t status = QVX509_GetFieldText(&cell.certificate, buffer.data(), size, field, 0);
      // The eight bytes behind the given size must still hold their '#'. With size 0 that covers
      // the whole buffer, so not even a terminator may be written.
      for (size_t i = size_t(size); i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << "size " << size;
      // With size 0 there is no terminator to read back, so the buffer cannot be used as a string.
      if (size == 0) continue;
      const std::string got(buffer.data());
      if (size > int32_t(whole.text.size())) {
        EXPECT_EQ(status, QV_X509_OK);
        EXPECT_EQ(got, whole.text);
      } else {
        // The exact status is left open because it depends on the field; what counts is that it is
        // not a success.
        EXPECT_NE(status, QV_X509_OK) << "size " << size;
        EXPECT_EQ(got, "") << "size " << size;
      }
    }
  }
}

// Extensions: the text through the field-text printers, the DER the value
// openssl shows.
TEST_F(Certificate, ExtensionFields) {
  Cell ee(der("ee.der"));
  // openssl prints a heading line and then the bytes separated by colons. The text after the first
  // line end, without colons and blanks, is the plain run of digits.
  const std::string keyId = std::regex_replace(
      x509("ee.der", "-ext subjectKeyIdentifier").substr(x509("ee.der", "-ext subjectKeyIdentifier").find('\n') + 1),
      std::regex("[: ]"), "");
  // The identifier is 20 bytes, so 40 hex digits.
  ASSERT_EQ(keyId.size(), 40u);
  int32_t status = -99;
  // The DER is the value inside the extension: an OCTET STRING, tag 04, of 0x14 or 20 bytes,
  // followed by the identifier.
  EXPECT_EQ(hexOf(fieldDer(ee, QV_X509_FIELD_SUBJECT_KEY_ID, &status)), "0414" + keyId);
  EXPECT_EQ(status, QV_X509_OK);
  // The printer may write the digits in one run or separate them with colons or blanks; either
  // form is accepted.
  EXPECT_EQ(text(ee, QV_X509_FIELD_SUBJECT_KEY_ID).text.find(keyId) != std::string::npos ||
                std::regex_replace(text(ee, QV_X509_FIELD_SUBJECT_KEY_ID).text, std::regex("[: ]"), "") == keyId,
            true)
      << text(ee, QV_X509_FIELD_SUBJECT_KEY_ID).text;
  // 03 02 is a BIT STRING with two bytes of contents. The first says that 6 bits are unused, and
  // C0 is binary 11000000, so bits 0 and 1 are set.
  EXPECT_EQ(hexOf(fieldDer(ee, QV_X509_FIELD_KEY_USAGE, &status)), "030206C0");  // digitalSignature, nonRepudiation
  Cell v1(der("v1.der"));
  // A version 1 certificate has no extensions, so each of these ids is known but finds nothing.
  // The status differs from the one for an unknown id.
  for (int32_t field = QV_X509_FIELD_FIRST_EXTENSION; field <= QV_X509_FIELD_LAST_EXTENSION; ++field) {
    EXPECT_EQ(fieldDer(v1, field, &status), Bytes{});
    EXPECT_EQ(status, QV_X509_TEXT_NOT_FOUND) << field;
    EXPECT_EQ(text(v1, field).text, "") << field;
  }
}

TEST_F(Certificate, UnknownFieldIdsAndCellStates) {
  Cell cell(der("root.der"));
  // 0 and 29 lie just outside the known range of 1 to 28, so they check both of its ends.
  for (int32_t field : {0, -1, 29, 1000}) {
    int32_t status = 0;
    EXPECT_EQ(text(cell, field).status, QV_X509_UNKNOWN_FIELD) << field;
    EXPECT_EQ(fieldDer(cell, field, &status), Bytes{});
    EXPECT_EQ(status, QV_X509_UNKNOWN_FIELD) << field;
    const void* value = nullptr;
    EXPECT_EQ(QVX509_GetField(&value, &cell.certificate, field), QV_X509_UNKNOWN_FIELD) << field;
  }
  // This field has DER but no text form, so the two calls answer differently for the same id.
  EXPECT_EQ(text(cell, QV_X509_FIELD_SUBJECT_PUBLIC_KEY_INFO).status, QV_X509_NOT_SUPPORTED);
  // 11 and 12 leave the pointer alone.
  const void* untouched = &cell;
  // The answer is a success although no pointer is stored. A caller cannot tell from the status
  // alone and has to set its pointer to null beforehand.
  EXPECT_EQ(QVX509_GetField(&untouched, &cell.certificate, QV_X509_FIELD_ISSUER_UNIQUE_ID), QV_X509_OK);
  EXPECT_EQ(untouched, &cell);
  const void* subject = nullptr;
  EXPECT_EQ(QVX509_GetField(&subject, &cell.certificate, QV_X509_FIELD_SUBJECT), QV_X509_OK);
  // The pointer leads to the subject inside the certificate, not to a copy, so it lives only as
  // long as the certificate does.
  EXPECT_EQ(subject, &cell.certificate->tbsCertificate.subject);

  QVCertificate* empty = nullptr;
  // The buffer starts with text so that the empty string found below shows that it was cleared
  // even though the calls failed.
  char buffer[16] = "junk";
  Binary out;
  // A null address of a cell and a cell that holds null are told apart by their status, here and
  // in the calls below.
  EXPECT_EQ(QVX509_GetFieldText(nullptr, buffer, sizeof buffer, 1, 0), QV_X509_NULL_CELL);
  EXPECT_EQ(QVX509_GetFieldText(&empty, buffer, sizeof buffer, 1, 0), QV_X509_EMPTY_CELL);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(QVX509_GetFieldDer(&empty, &out.b, 1), QV_X509_EMPTY_CELL);
  EXPECT_EQ(QVX509_EncodeCertificate(&out.b, nullptr), QV_X509_NULL_CELL);
  EXPECT_EQ(QVX509_EncodeCertificate(&out.b, &empty), QV_X509_EMPTY_CELL);
  EXPECT_EQ(QVX509_FreeCertificate(nullptr), QV_X509_NULL_CELL);
  EXPECT_EQ(QVX509_FreeCertificate(&empty), QV_X509_EMPTY_CELL);
  EXPECT_EQ(QVX509_DeleteCertificate(nullptr), QV_X509_NULL_CELL);

  // A heap cell is released with its certificate, and when empty.
  auto** heap = static_cast<QVCertificate**>(QVMem_Calloc(1, sizeof(QVCertificate*)));
  Binary in(der("root.der"));
  // This cell lives on the heap itself, so DeleteCertificate releases the certificate and the
  // cell, and heap must not be used after it. FreeCertificate releases only the certificate.
  ASSERT_EQ(QVX509_DecodeCertificate(heap, &in.b), QV_X509_OK);
  EXPECT_EQ(QVX509_DeleteCertificate(heap), QV_X509_OK);
  heap = static_cast<QVCertificate**>(QVMem_Calloc(1, sizeof(QVCertificate*)));
  EXPECT_EQ(QVX509_DeleteCertificate(heap), QV_X509_EMPTY_CELL);

  // DER that does not decode leaves the cell as it was.
  QVCertificate* before = cell.certificate;
  // The range is valid because der returns a reference to the same cached bytes each time. If it
  // returned copies, the two iterators would belong to different vectors.
  Binary broken(Bytes(der("root.der").begin(), der("root.der").begin() + 100));
  EXPECT_EQ(QVX509_DecodeCertificate(&cell.certificate, &broken.b), QV_X509_CODER);
  // The pointer is unchanged, so the old certificate still belongs to the cell and is freed by its
  // destructor.
  EXPECT_EQ(cell.certificate, before);
  EXPECT_EQ(QVX509_DecodeCertificate(&cell.certificate, nullptr), QV_X509_NULL_ARGUMENT);
}

// DER that does not decode is refused (4) and leaves the cell empty; the
// lengths of 5 and 8 octets are read without overflowing (the decoder once
// shifted the 8-octet one into the sign bit before refusing it).
TEST_F(Certificate, MalformedDerIsRefused) {
  const Bytes root = der("root.der");
  // 0x88 announces eight length octets and 0x85 five. The five octets 01 00 00 00 00 are 2 to the
  // power 32, which would become 0 if cut to 32 bits. The longest literal hides an eight-octet
  // length inside an outer length of 0x02CF, and the last case is the root without its final byte.
  const Bytes cases[] = {
      {},
      {0x30},
      {0x30, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
      {0x30, 0x88, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
      {0x30, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00},
      {0x30, 0x82, 0x02, 0xCF, 0x30, 0x88, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB7},
      Bytes(root.begin(), root.end() - 1),
  };
  for (const Bytes& bytes : cases) {
    Binary in(bytes);
    QVCertificate* cell = nullptr;
    EXPECT_EQ(QVX509_DecodeCertificate(&cell, &in.b), QV_X509_CODER) << hexOf(bytes);
    EXPECT_EQ(cell, nullptr);
    // CheckSelfIssued decodes the DER it is given by itself, so it has to refuse the same inputs
    // with the same status.
    EXPECT_EQ(QVX509_CheckSelfIssued(nullptr, &in.b), QV_X509_CODER) << hexOf(bytes);
  }
}

// The version as stored, negative and too wide ones included (a negative
// one was once read by shifting it left).
TEST_F(Certificate, VersionTextOfAnyStoredValue) {
  const Bytes root = der("root.der");
  // The root's version: A0 03 02 01 02 right after the two headers.
  ASSERT_EQ(hexOf(Bytes(root.begin() + 8, root.begin() + 13)), "A003020102");
  const struct {
    // The bytes are read as a signed number, highest byte first: FF is -1 and 80 00 is -32768.
    // Eight bytes reach both ends of the 64-bit range, and a ninth byte is refused.
    Bytes version;  // the INTEGER's contents
    int32_t status;
    std::string text;
  } cases[] = {{{0x02}, 0, "2"},
               {{0xFF}, 0, "-1"},
               {{0x80, 0x00}, 0, "-32768"},
               {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, "9223372036854775807"},
               {{0x80, 0, 0, 0, 0, 0, 0, 0}, 0, "-9223372036854775808"},
               {{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, QV_X509_CODER, ""}};
  for (const auto& c : cases) {
    // Each case decodes a fresh certificate, because its version is overwritten in place.
    Cell cell(root);
    INTEGER_t* version = cell.certificate->tbsCertificate.version;
    ASSERT_NE(version, nullptr);
    // The certificate owns this buffer and frees it along with the rest, so the old one is
    // released first and the new one has to come from the C allocator too.
    free(version->buf);
    version->buf = static_cast<uint8_t*>(calloc(c.version.size() + 1, 1));
    std::copy(c.version.begin(), c.version.end(), version->buf);
    // The size has to match the new bytes, since the INTEGER is read by its size and not up to a
    // terminator. The extra zero byte allocated above is not counted.
    version->size = int(c.version.size());
    const Text t = text(cell, QV_X509_FIELD_VERSION);
    EXPECT_EQ(t.status, c.status) << hexOf(c.version);
    EXPECT_EQ(t.text, c.text) << hexOf(c.version);
  }
}

struct AlgorithmCase {
  QVOidId id;
  // The expected answer of ParseAlgorithm for one identifier, and the values its two outputs hold
  // afterwards.
  int32_t status, kind, hash;  // -7: left as it was
};

TEST_F(Certificate, ParseAlgorithmByOid) {
  // A plain key algorithm sets the kind and leaves the hash alone, while a signature algorithm
  // sets both. SHA-384 and SHA-224 with RSA get the same answer, 3, as the common name, which is
  // no algorithm at all, and then neither output is touched.
  const AlgorithmCase cases[] = {
      {QV_OID_RSA_ENCRYPTION, 0, QV_CERT_KEY_RSA, -7},
      {QV_OID_SHA1_WITH_RSA, 0, QV_CERT_KEY_RSA, 3},
      {QV_OID_SHA256_WITH_RSA, 0, QV_CERT_KEY_RSA, 5},
      {QV_OID_SHA512_WITH_RSA, 0, QV_CERT_KEY_RSA, 7},
      {QV_OID_KCDSA, 0, QV_CERT_KEY_KCDSA, -7},
      {QV_OID_KCDSA1, 0, QV_CERT_KEY_KCDSA1, -7},
      {QV_OID_SHA384_WITH_RSA, 3, -7, -7},
      {QV_OID_SHA224_WITH_RSA, 3, -7, -7},
      {QV_OID_COMMON_NAME, 3, -7, -7},
  };
  for (const AlgorithmCase& c : cases) {
    AlgorithmIdentifier_t algorithm{};
    QVBinary parameters{};
    // The parameters are a small INTEGER of value 5, three bytes that are easy to recognise in the
    // result.
    Binary given(Bytes{0x02, 0x01, 0x05});
    ASSERT_EQ(QVAsn_SetAlgorithmId(&algorithm, &given.b, c.id), QV_ASN_OK);
    // Both outputs start at -7 before each call, the value the table uses for an output that is
    // not written.
    int32_t kind = -7, hash = -7;
    EXPECT_EQ(QVX509_ParseAlgorithm(&kind, &hash, &parameters, &algorithm), c.status) << c.id;
    EXPECT_EQ(kind, c.kind) << c.id;
    EXPECT_EQ(hash, c.hash) << c.id;
    if (c.status == 0) {
      // The parameters are a view into the identifier's own buffer. They must not be released
      // separately, and they are valid only until the identifier's contents are freed below.
      EXPECT_EQ(parameters.data, algorithm.parameters->buf);
      EXPECT_EQ(parameters.length, 3);
    }
    // The three outputs are optional, and leaving them out does not change the status.
    EXPECT_EQ(QVX509_ParseAlgorithm(nullptr, nullptr, nullptr, &algorithm), c.status);
    // The identifier itself is on the stack, so only what it points to is freed.
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_AlgorithmIdentifier, &algorithm);
  }
  Cell root(der("root.der"));
  int32_t kind = 0, hash = 0;
  EXPECT_EQ(QVX509_GetSignatureAlgorithm(&kind, &hash, nullptr, &root.certificate), QV_X509_OK);
  EXPECT_EQ(kind, QV_CERT_KEY_RSA);
  // The same hash number as in the table's row for SHA-256 with RSA.
  EXPECT_EQ(hash, 5);
}

TEST_F(Certificate, PublicKeyOfRsaCertificates) {
  Cell root(der("root.der"));
  int32_t kind = 0, length = 0;
  QVBinary bits{}, parameters{};
  ASSERT_EQ(QVX509_GetPublicKey(&kind, &length, &bits, &parameters, &root.certificate), QV_X509_OK);
  EXPECT_EQ(kind, QV_CERT_KEY_RSA);
  EXPECT_EQ(length, 256);  // a 2048-bit modulus
  // "Modulus=" is eight characters long. The remaining 512 hex digits are the 256 bytes of the
  // length checked above.
  const std::string modulus = x509("root.der", "-modulus").substr(8);
  EXPECT_EQ(modulus.size(), 512u);
  // The key bits point into the certificate and are not a copy, so they are not released here and
  // end with root.
  EXPECT_EQ(bits.data, root.certificate->tbsCertificate.subjectPublicKeyInfo.subjectPublicKey.buf);
  // The bits are the encoded RSA key, with headers and the exponent around the modulus, so the
  // modulus is searched for inside them.
  EXPECT_NE(hexOf(Bytes(bits.data, bits.data + bits.length)).find(modulus), std::string::npos);
  EXPECT_EQ(parameters.length, 2);  // NULL
  int32_t untouched = -7;
  // The kind is the one output that must be given. Without it the call is refused before the
  // length is written, which the check on untouched confirms.
  EXPECT_EQ(QVX509_GetPublicKey(nullptr, &untouched, nullptr, nullptr, &root.certificate), QV_X509_NULL_ARGUMENT);
  EXPECT_EQ(QVX509_GetPublicKey(nullptr, nullptr, nullptr, nullptr, &root.certificate), QV_X509_NULL_ARGUMENT);
  EXPECT_EQ(QVX509_GetPublicKey(&kind, nullptr, nullptr, nullptr, nullptr), QV_X509_NULL_ARGUMENT);
  QVCertificate* empty = nullptr;
  // An empty cell answers NULL_ARGUMENT here, while the field and encode calls answer EMPTY_CELL
  // for it.
  EXPECT_EQ(QVX509_GetPublicKey(&kind, nullptr, nullptr, nullptr, &empty), QV_X509_NULL_ARGUMENT);
  EXPECT_EQ(untouched, -7);
}

// Both ends are inclusive, for UTCTime and GeneralizedTime ends alike.
TEST_F(Certificate, ValidityAtTheEdges) {
  for (const char* name : {"ee.der", "late.der", "dated.der", "past.der", "future.der"}) {
    SCOPED_TRACE(name);
    Cell cell(der(name));
    // The expected limits come from openssl's output and not from the certificate as decoded here,
    // so a date that was read wrongly cannot confirm itself.
    const time_t notBefore = openSslTime(x509(name, "-startdate")).seconds;
    const time_t notAfter = openSslTime(x509(name, "-enddate")).seconds;
    ASSERT_LT(notBefore, notAfter);
    const struct {
      int64_t at;
      int32_t status;
    } cases[] = {{notBefore - 1, -1}, {notBefore, 0}, {notBefore + 1, 0},
                 {notAfter - 1, 0},   {notAfter, 0},  {notAfter + 1, -1}};
    // The fixed moments lie one second before, on and one second after each end, so the result
    // does not depend on the day the test runs.
    for (const auto& c : cases) EXPECT_EQ(QVX509_CheckValidityAt(&cell.certificate, 0, c.at), c.status) << c.at;
    // The second argument is 0 in the other calls; 1 is refused even for a moment inside the
    // validity.
    EXPECT_EQ(QVX509_CheckValidityAt(&cell.certificate, 1, notBefore), QV_X509_NOT_SUPPORTED);
    const time_t now = std::time(nullptr);
    // The expected answer is worked out from the current clock, so the check still holds after a
    // fixture has run out.
    EXPECT_EQ(QVX509_CheckValidity(&cell.certificate, 0), notBefore <= now && now <= notAfter ? 0 : -1);
  }
  Cell past(der("past.der")), future(der("future.der"));
  EXPECT_EQ(QVX509_CheckValidity(&past.certificate, 0), QV_X509_NOT_VALID);
  EXPECT_EQ(QVX509_CheckValidity(&future.certificate, 0), QV_X509_NOT_VALID);
  // A time of no kind, and one that does not read.
  Cell cell(der("dated.der"));
  // A reference into the decoded certificate, so the changes below reach the calls directly. They
  // are undone before the cell frees the certificate.
  Time_t& notBefore = cell.certificate->tbsCertificate.validity.notBefore;
  const Time_PR kind = notBefore.present;
  notBefore.present = Time_PR_NOTHING;
  EXPECT_EQ(QVX509_CheckValidity(&cell.certificate, 0), QV_X509_BAD_TIME);
  EXPECT_EQ(text(cell, QV_X509_FIELD_NOT_BEFORE).status, QV_X509_BAD_TIME);
  // The kind selects which member of the choice is in use. It has to be back before utcTime is
  // touched, and also so that freeing the certificate releases that member's buffer.
  notBefore.present = kind;
  const uint8_t saved = notBefore.choice.utcTime.buf[0];
  notBefore.choice.utcTime.buf[0] = 'X';
  // The two calls report an unreadable date differently: BAD_TIME from the validity check, CODER
  // from the text. A time of no kind gives BAD_TIME from both.
  EXPECT_EQ(QVX509_CheckValidity(&cell.certificate, 0), QV_X509_BAD_TIME);
  EXPECT_EQ(text(cell, QV_X509_FIELD_NOT_BEFORE).status, QV_X509_CODER);
  notBefore.choice.utcTime.buf[0] = saved;
}

TEST_F(Certificate, SelfIssuedAndNameComparison) {
  Cell root(der("root.der")), ee(der("ee.der")), caseVariant(der("case.der"));
  // 0 means that subject and issuer are the same name, 1 that they differ. Only the two names are
  // compared, so this says nothing about who made the signature.
  EXPECT_EQ(QVX509_CheckSelfIssued(&root.certificate, nullptr), 0);
  EXPECT_EQ(QVX509_CheckSelfIssued(&ee.certificate, nullptr), 1);
  EXPECT_EQ(QVX509_CheckSelfIssued(&caseVariant.certificate, nullptr), 0);
  // The DER, when given, is the certificate examined.
  Binary rootDer(der("root.der")), eeDer(der("ee.der")), broken(Bytes{0x30, 0x03, 0x02, 0x01});
  // The cell holds the end entity and the DER the root, and the answer is the root's. The next
  // check has them the other way round.
  EXPECT_EQ(QVX509_CheckSelfIssued(&ee.certificate, &rootDer.b), 0);
  EXPECT_EQ(QVX509_CheckSelfIssued(&root.certificate, &eeDer.b), 1);
  EXPECT_EQ(QVX509_CheckSelfIssued(nullptr, &rootDer.b), 0);
  // The header promises three bytes of contents and two follow. The call reports that and does not
  // fall back to the certificate in the cell.
  EXPECT_EQ(QVX509_CheckSelfIssued(&root.certificate, &broken.b), QV_X509_CODER);

  const Name_t& rootName = root.certificate->tbsCertificate.subject;
  EXPECT_EQ(QVX509_CompareName(&rootName, &ee.certificate->tbsCertificate.issuer), 0);
  // The third certificate passes the check above because its own two names agree, yet its subject
  // is not equal to the root's.
  EXPECT_EQ(QVX509_CompareName(&rootName, &caseVariant.certificate->tbsCertificate.subject),
            QV_X509_ATTRIBUTE_DIFFERS);
  EXPECT_EQ(QVX509_CompareName(&rootName, &ee.certificate->tbsCertificate.subject), QV_X509_ATTRIBUTE_DIFFERS);
  // Two relative distinguished names each; the second holds two attributes
  // in one and one in the other.
  asn1test::Owned<Name_t> multi(&asn_DEF_Name), single(&asn_DEF_Name);
  Binary multiDer(readFile(fixturePath("name_multi.der"))), singleDer(readFile(fixturePath("name_unknown_type.der")));
  ASSERT_EQ(QVAsn_DecodeBer(&multiDer.b, &asn_DEF_Name, multi.cell()), QV_ASN_OK);
  ASSERT_EQ(QVAsn_DecodeBer(&singleDer.b, &asn_DEF_Name, single.cell()), QV_ASN_OK);
  EXPECT_EQ(QVX509_CompareName(multi.value, single.value), QV_X509_RDN_SIZE_DIFFERS);
  EXPECT_EQ(QVX509_CompareName(&rootName, multi.value), QV_X509_RDN_SIZE_DIFFERS);
  EXPECT_EQ(QVX509_CompareName(&ee.certificate->tbsCertificate.subject, single.value), QV_X509_ATTRIBUTE_DIFFERS);
  // The root's name without its last relative distinguished name: only a's
  // are compared, and a shorter b is never read past.
  asn1test::Owned<Name_t> prefix(&asn_DEF_Name);
  // The name is cloned before it is shortened, so the root's certificate keeps all of its parts.
  ASSERT_EQ(QVAsn_Clone(prefix.cell(), &rootName, &asn_DEF_Name), QV_ASN_OK);
  auto& rdns = prefix.value->choice.rdnSequence.list;
  // The pointer has to be taken before the removal, because asn_sequence_del with 0 as its last
  // argument only unlinks the element. It then belongs to the test, which frees it.
  RelativeDistinguishedName_t* last = rdns.array[rdns.count - 1];
  asn_sequence_del(&rdns, rdns.count - 1, 0);
  ASN_STRUCT_FREE(asn_DEF_RelativeDistinguishedName, last);
  EXPECT_EQ(QVX509_CompareName(prefix.value, &rootName), 0);
  // The same two names give another answer with the arguments swapped, so the order matters: a
  // result of 0 means equal only as far as the first name goes.
  EXPECT_EQ(QVX509_CompareName(&rootName, prefix.value), QV_X509_RDN_SIZE_DIFFERS);
  EXPECT_EQ(QVX509_CompareName(nullptr, &rootName), QV_X509_NULL_ARGUMENT);
}

// The verification key of a self-signed root verifies the root's own
// signature and the end entity's, over the to-be-signed bytes openssl cuts
// out; a changed byte fails.
TEST_F(Certificate, VerifyKeyVerifiesTheSignatures) {
  Cell root(der("root.der"));
  QVKey key{};
  QVSignParams params;
  // The structure is filled with a pattern, so a member that the call did not set cannot pass for
  // zero. The null kcdsaParams below must have been written.
  std::memset(&params, 0x5A, sizeof params);
  ASSERT_EQ(QVX509_GetVerifyKey(&key, &params, &root.certificate), 0);
  EXPECT_EQ(params.scheme, QV_SIGN_RSA_PKCS1_V15);
  EXPECT_EQ(params.pkcs1Hash, 5);
  // params points at the caller's key and holds no copy. The key must stay in place and alive for
  // as long as params is used, so it is freed only after the last verification.
  EXPECT_EQ(params.key, &key);
  EXPECT_EQ(params.kcdsaParams, nullptr);
  for (const char* name : {"root.der", "ee.der", "late.der"}) {
    SCOPED_TRACE(name);
    // The process id keeps test runs that share a temporary directory from overwriting each
    // other's file.
    const std::string tbsPath = ::testing::TempDir() + "lumora-x509-tbs-" + std::to_string(getpid()) + "-" + name;
    // The signed part starts right after the outer header. That header is 30 82 and two length
    // octets, four bytes, for certificates with contents of 256 to 65535 bytes.
    run("openssl asn1parse -inform DER -in " + fixturePath(name) + " -strparse 4 -noout -out " + tbsPath);
    Bytes tbs = readFile(tbsPath);
    std::remove(tbsPath.c_str());
    // An extraction that produced nothing stops here, before the code below changes a byte in the
    // middle of it.
    ASSERT_GT(tbs.size(), 100u);
    Cell cell(der(name));
    // The decoded BIT STRING holds the signature without the unused-bits octet, so its buffer goes
    // to the verification as it is.
    const BIT_STRING_t& signature = cell.certificate->signature;
    EXPECT_EQ(QVSign_Verify(signature.buf, signature.size, tbs.data(), int32_t(tbs.size()), &params), 0);
    // Flipping a single bit is enough. This shows that the verification really depends on the data
    // and does not accept whatever it is given.
    tbs[tbs.size() / 2] ^= 1;
    EXPECT_NE(QVSign_Verify(signature.buf, signature.size, tbs.data(), int32_t(tbs.size()), &params), 0);
  }
  QVKey_Free(&key);
  EXPECT_EQ(QVX509_GetVerifyKey(nullptr, &params, &root.certificate), QV_X509_NULL_ARGUMENT);
  QVCertificate* empty = nullptr;
  // Unlike GetPublicKey, this call tells an empty cell apart from a null argument.
  EXPECT_EQ(QVX509_GetVerifyKey(&key, &params, &empty), QV_X509_EMPTY_CELL);
}

// Comparing addresses shows that each member leads to the function of its name. Several of the
// functions take similar arguments, so a mix-up might otherwise compile unnoticed.
TEST_F(Certificate, ServiceApiSlots28To40) {
  EXPECT_EQ(g_QVServiceApi.x509DecodeCertificate, &QVX509_DecodeCertificate);
  EXPECT_EQ(g_QVServiceApi.x509EncodeCertificate, &QVX509_EncodeCertificate);
  EXPECT_EQ(g_QVServiceApi.x509FreeCertificate, &QVX509_FreeCertificate);
  EXPECT_EQ(g_QVServiceApi.x509DeleteCertificate, &QVX509_DeleteCertificate);
  EXPECT_EQ(g_QVServiceApi.x509GetFieldText, &QVX509_GetFieldText);
  EXPECT_EQ(g_QVServiceApi.x509GetFieldDer, &QVX509_GetFieldDer);
  EXPECT_EQ(g_QVServiceApi.x509GetField, &QVX509_GetField);
  EXPECT_EQ(g_QVServiceApi.x509GetSignatureAlgorithm, &QVX509_GetSignatureAlgorithm);
  EXPECT_EQ(g_QVServiceApi.x509GetPublicKey, &QVX509_GetPublicKey);
  EXPECT_EQ(g_QVServiceApi.x509CheckValidity, &QVX509_CheckValidity);
  EXPECT_EQ(g_QVServiceApi.x509CheckSelfIssued, &QVX509_CheckSelfIssued);
  EXPECT_EQ(g_QVServiceApi.x509ParseAlgorithm, &QVX509_ParseAlgorithm);
  EXPECT_EQ(g_QVServiceApi.x509GetVerifyKey, &QVX509_GetVerifyKey);
  // Through the table, as the PKCS#11 object model calls it.
  QVCertificate* cell = nullptr;
  Binary in(der("ee.der"));
  ASSERT_EQ(g_QVServiceApi.x509DecodeCertificate(&cell, &in.b), 0);
  Binary subject;
  EXPECT_EQ(g_QVServiceApi.x509GetFieldDer(&cell, &subject.b, QV_X509_FIELD_SUBJECT), 0);
  // A Name is encoded as a SEQUENCE, so its DER starts with the tag 0x30.
  EXPECT_EQ(subject.b.data[0], 0x30);
  EXPECT_EQ(g_QVServiceApi.x509FreeCertificate(&cell), 0);
  // Freeing through the table also clears the cell, so the pointer cannot be used again by
  // accident and the cell can take another certificate.
  EXPECT_EQ(cell, nullptr);
}

}  // namespace
