// The OID table row by row against OpenSSL's encoding of the same dotted
// text, and the lookups' edge cases.
#include <gtest/gtest.h>
#include <openssl/objects.h>


#include "tests/toolkit_asn1/asn1_test_support.h"

namespace {

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::Oid;

// OpenSSL's content octets of the dotted text (numerical form only).
Bytes openSslContentOctets(const char* text) {
  ASN1_OBJECT* object = OBJ_txt2obj(text, 1);
  if (object == nullptr) return {};
  const unsigned char* data = OBJ_get0_data(object);
  Bytes bytes(data, data + OBJ_length(object));
  ASN1_OBJECT_free(object);
  return bytes;
}

Bytes tableOctets(QVOidId id) {
  QVBinary* der = QVOid_GetDer(id);
  if (der == nullptr) return {};
  Bytes bytes(der->data, der->data + der->length);
  QVBinary_Free(der);
  return bytes;
}

// Row by row: the dotted text of the list, encoded by OpenSSL, is what the
// table holds, and every lookup finds the row from OpenSSL's bytes.
TEST(OidTable, EveryRowMatchesOpenSsl) {
  for (QVOidId row = 1; row <= QV_OID_COUNT; ++row) {
    const char* dotted = QVOid_GetText(row);
    ASSERT_NE(dotted, nullptr) << row;
    SCOPED_TRACE(std::to_string(row) + " " + dotted);
    const Bytes expected = openSslContentOctets(dotted);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(tableOctets(row), expected);
    Binary octets(expected);
    EXPECT_EQ(QVOid_FindId(&octets.b), row);
    Oid oid(expected);
    QVOidId id = -1;
    EXPECT_EQ(QVAsn_GetOidId(&id, &oid.oid), QV_ASN_OK);
    EXPECT_EQ(id, row);
    char text[64];
    EXPECT_EQ(QVAsn_OidToText(&oid.oid, text, sizeof text), QV_ASN_OK);
    EXPECT_STREQ(text, dotted);
  }
}

TEST(OidTable, LookupEdges) {
  // SHA-1 is id 101, and 101 is never "unknown".
  EXPECT_EQ(tableOctets(QV_OID_SHA1), (Bytes{0x2B, 0x0E, 0x03, 0x02, 0x1A}));
  Binary sha1(Bytes{0x2B, 0x0E, 0x03, 0x02, 0x1A});
  EXPECT_EQ(QVOid_FindId(&sha1.b), 101);

  Binary unknown(Bytes{0x2A, 0x03});
  EXPECT_EQ(QVOid_FindId(&unknown.b), QV_OID_NONE);
  Binary empty;
  EXPECT_EQ(QVOid_FindId(&empty.b), QV_OID_NONE);
  EXPECT_EQ(QVOid_FindId(nullptr), QV_OID_NONE);
  // A prefix of a known OID is not that OID.
  Binary prefix(Bytes{0x2B, 0x0E, 0x03, 0x02});
  EXPECT_EQ(QVOid_FindId(&prefix.b), QV_OID_NONE);

  for (QVOidId id : {0, -1, 159, 1000}) {
    EXPECT_EQ(QVOid_GetDer(id), nullptr) << id;
    EXPECT_EQ(QVOid_GetText(id), nullptr) << id;
  }
}

TEST(OidTable, GetOidIdReportsUnknownOnlyAsStatus) {
  struct Case {
    const char* text;
    int32_t status;
    QVOidId id;
  } const cases[] = {
      {"1.2.840.113549.1.1.11", QV_ASN_OK, 12},
      {"1.3.14.3.2.26", QV_ASN_OK, 101},
      {"1.2.3", QV_ASN_UNKNOWN_OID, -7},  // -7: the id as it was before the call
      {"1.2.840.113549.1.1.11.1", QV_ASN_UNKNOWN_OID, -7},
  };
  for (const Case& c : cases) {
    Oid oid{std::string(c.text)};
    QVOidId id = -7;
    EXPECT_EQ(QVAsn_GetOidId(&id, &oid.oid), c.status) << c.text;
    EXPECT_EQ(id, c.id) << c.text;
  }
  QVOidId id = 0;
  EXPECT_EQ(QVAsn_GetOidId(&id, nullptr), QV_ASN_NULL_ARGUMENT);
}

}  // namespace
