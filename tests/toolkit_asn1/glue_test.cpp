// The ASN.1 glue: named bits, OID text, the string helpers, DER in and out
// of QVBinary, attributes and algorithm identifiers.
#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstring>

#include "tests/toolkit_asn1/asn1_test_support.h"

namespace {

using asn1test::Binary;
using asn1test::Bytes;
using asn1test::bytesOf;
using asn1test::Oid;
using asn1test::Owned;

// Failure is recorded with EXPECT because a gtest ASSERT cannot stand in a function that returns a
// value. After a failed encoding the caller still gets whatever out holds, as a copy made before
// out clears itself.
template <typename T>
Bytes encode(const T* value, asn_TYPE_descriptor_t* type) {
  Binary out;
  EXPECT_EQ(QVAsn_EncodeDer(value, type, &out.b), QV_ASN_OK);
  return out.bytes();
}

// Bit i of the mask, counted from the least significant, becomes bit i of the string, counted from
// the top bit of the first octet. Mask 0x06 has bits 1 and 2, so the octet is 0110 0000 = 0x60
// with 5 bits unused. Mask 0x100 has bit 8 alone, which opens a second octet: 00 80, 7 unused.
// Zero bits after the last set one are not stored, and an empty mask gives no octets.
TEST(AsnNamedBits, MaskBecomesBitString) {
  struct Case {
    uint32_t mask;
    Bytes bytes;
    int unused;
    // Tag 03, the length, the count of unused bits, then the octets. The length includes the
    // count: for 0x1FF it is 3, covering 07 FF 80.
    Bytes der;
  } const cases[] = {
      {0x01, {0x80}, 7, {0x03, 0x02, 0x07, 0x80}},
      {0x06, {0x60}, 5, {0x03, 0x02, 0x05, 0x60}},
      {0x80, {0x01}, 0, {0x03, 0x02, 0x00, 0x01}},
      {0x100, {0x00, 0x80}, 7, {0x03, 0x03, 0x07, 0x00, 0x80}},
      {0x18, {0x18}, 3, {0x03, 0x02, 0x03, 0x18}},
      {0x1FF, {0xFF, 0x80}, 7, {0x03, 0x03, 0x07, 0xFF, 0x80}},
      {0x00, {}, 0, {0x03, 0x01, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    BIT_STRING_t bits{};
    ASSERT_EQ(QVAsn_SetBitStringFromInteger(&bits, c.mask), QV_ASN_OK);
    // For the empty mask the size is 0, so this range is empty even if buf is null.
    EXPECT_EQ(Bytes(bits.buf, bits.buf + bits.size), c.bytes);
    EXPECT_EQ(bits.bits_unused, c.unused);
    EXPECT_EQ(encode(&bits, &asn_DEF_BIT_STRING), c.der);
    // The structure is on the stack, so the macro frees the octets it points to and not the
    // structure itself.
    ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_BIT_STRING, &bits);
  }
  EXPECT_EQ(QVAsn_SetBitStringFromInteger(nullptr, 1), QV_ASN_NULL_ARGUMENT);
}

// Octets carry 7 bits each, with the top bit set on all but an arc's last. 88 37 is 8 * 128 + 55 =
// 1079, and as the first value holds two arcs it reads 2 * 40 + 999, hence "2.999". 8F FF FF FF 7F
// is 2^32 - 1, while 90 80 80 80 00 is 16 * 2^28 = 2^32 and is refused.
TEST(AsnOidText, ArcsAsUnsignedDecimal) {
  struct Case {
    Bytes octets;
    int32_t status;
    const char* text;
  } const cases[] = {
      // 2.999.4294967295: the largest arc that fits in 32 bits.
      {{0x88, 0x37, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, QV_ASN_OK, "2.999.4294967295"},
      // 1.2.4294967296: one past it.
      {{0x2A, 0x90, 0x80, 0x80, 0x80, 0x00}, QV_ASN_CODER, ""},
      // More arcs than fit on the stack.
      {{0x2A, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}, QV_ASN_OK, "1.2.3.4.5.6.7.8.9.10.11.12"},
      // The last arc cut short.
      {{0x2B, 0x86}, QV_ASN_CODER, ""},
      {{}, QV_ASN_CODER, ""},
  };
  for (const Case& c : cases) {
    // These are content octets without tag and length. Oid allocates one byte more than it is
    // given, so the empty row tests a size of 0 with a non-null buf.
    Oid oid(c.octets);
    char text[64];
    // With the buffer full of 'x', the empty text expected on a refusal can come from nothing but
    // a terminator written by the call.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(QVAsn_OidToText(&oid.oid, text, sizeof text), c.status) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

TEST(AsnOidText, NeverWritesPastTheBuffer) {
  Oid oid{std::string("1.2.3")};
  // The table entry replaces the 1.2.3 that the constructor stored, and the Oid destructor frees
  // what is there at the end.
  ASSERT_EQ(QVAsn_SetOidById(119, &oid.oid), QV_ASN_OK);
  const std::string expected = "0.9.2342.19200300.100.1.25";
  char text[64];
  // The text has 26 characters, so 27 bytes are the least that hold it with its terminator. At 26
  // the call must refuse and leave an empty string, not a shortened OID that could pass for
  // another one.
  const int32_t fits = int32_t(expected.size()) + 1;
  for (int32_t size : {fits, fits - 1, 1, 0}) {
    SCOPED_TRACE(size);
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(QVAsn_OidToText(&oid.oid, text, size), size == fits ? QV_ASN_OK : QV_ASN_NULL_ARGUMENT);
    // A size of 0 leaves no room for a terminator, so text is still all 'x' and must not be read
    // as a string.
    if (size > 0) {
      EXPECT_STREQ(text, size == fits ? expected.c_str() : "");
    }
    // Starts at the size passed in, so for size 0 it proves that not even the first byte was
    // touched.
    for (int32_t i = size; i < int32_t(sizeof text); ++i) ASSERT_EQ(text[i], 'x') << "byte " << i;
  }
  EXPECT_EQ(QVAsn_OidToText(&oid.oid, text, -1), QV_ASN_NULL_ARGUMENT);
  EXPECT_EQ(QVAsn_OidToText(nullptr, text, sizeof text), QV_ASN_NULL_ARGUMENT);
}

TEST(AsnOidById, SetsTheTableBytesOrRefuses) {
  Oid oid{std::string("1.2.3")};
  ASSERT_EQ(QVAsn_SetOidById(101, &oid.oid), QV_ASN_OK);
  // 2B is 1 * 40 + 3, and the four octets after it are one arc each: 1.3.14.3.2.26.
  EXPECT_EQ(Bytes(oid.oid.buf, oid.oid.buf + oid.oid.size), (Bytes{0x2B, 0x0E, 0x03, 0x02, 0x1A}));
  // Ids without a table entry and negative ids are told apart by status: 0 and 159 are unknown, -1
  // is a bad argument.
  for (QVOidId id : {0, 159}) EXPECT_EQ(QVAsn_SetOidById(id, &oid.oid), QV_ASN_UNKNOWN_OID) << id;
  EXPECT_EQ(QVAsn_SetOidById(-1, &oid.oid), QV_ASN_NULL_ARGUMENT);
  // A refused id leaves the OID as it was.
  EXPECT_EQ(Bytes(oid.oid.buf, oid.oid.buf + oid.oid.size), (Bytes{0x2B, 0x0E, 0x03, 0x02, 0x1A}));
}

TEST(AsnStrings, CopiesAndReferences) {
  const Bytes abc{'a', 'b', 'c'};
  Binary source(abc);
  Binary empty;

  OCTET_STRING_t octets{};
  ASSERT_EQ(QVAsn_SetOctetString(&octets, &source.b), QV_ASN_OK);
  EXPECT_EQ(bytesOf(octets), abc);
  EXPECT_NE(octets.buf, source.b.data);
  EXPECT_EQ(octets.buf[octets.size], 0);  // the zero byte behind the copy
  // An empty source has a null data pointer. This setter refuses it and keeps the old contents,
  // whereas QVAsn_CopyToOctetString below accepts it and empties the string.
  EXPECT_EQ(QVAsn_SetOctetString(&octets, &empty.b), QV_ASN_NULL_ARGUMENT);
  EXPECT_EQ(bytesOf(octets), abc);
  ASSERT_EQ(QVAsn_CopyToOctetString(&empty.b, &octets), QV_ASN_OK);
  EXPECT_EQ(octets.size, 0);
  // The source comes first here and the target second, the reverse of the setters around it.
  ASSERT_EQ(QVAsn_SetOctetStringBytes(abc.data(), &octets, 2), QV_ASN_OK);
  EXPECT_EQ(bytesOf(octets), (Bytes{'a', 'b'}));
  ASSERT_EQ(QVAsn_SetString(&octets, &source.b), QV_ASN_OK);
  EXPECT_EQ(bytesOf(octets), abc);

  Binary back;
  ASSERT_EQ(QVAsn_OctetStringToBinary(&octets, &back.b), QV_ASN_OK);
  EXPECT_EQ(back.bytes(), abc);
  EXPECT_NE(back.b.data, octets.buf);
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_OCTET_STRING, &octets);

  BIT_STRING_t bits{};
  // A leftover count would cut bits off the new value, so it starts at 3 to show that the call
  // resets it to 0.
  bits.bits_unused = 3;
  ASSERT_EQ(QVAsn_SetBitString(&bits, &source.b), QV_ASN_OK);
  EXPECT_EQ(Bytes(bits.buf, bits.buf + bits.size), abc);
  EXPECT_EQ(bits.bits_unused, 0);
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_BIT_STRING, &bits);

  // References share the bytes.
  OCTET_STRING_t shared{};
  // Neither shared nor view is freed in this test: source owns the bytes and releases them in its
  // destructor, so freeing a reference too would release them twice.
  ASSERT_EQ(QVAsn_BinaryToOctetRef(&shared, &source.b), QV_ASN_OK);
  EXPECT_EQ(shared.buf, source.b.data);
  QVBinary view{};
  ASSERT_EQ(QVAsn_CopyRef(&view, &shared), QV_ASN_OK);
  EXPECT_EQ(view.data, source.b.data);
  EXPECT_EQ(view.length, 3);
}

TEST(AsnStrings, DecodeOctetString) {
  struct Case {
    Bytes der;
    int32_t status;
    Bytes contents;
  } const cases[] = {
      {{0x04, 0x03, 0xAA, 0xBB, 0xCC}, QV_ASN_OK, {0xAA, 0xBB, 0xCC}},
      {{0x04, 0x00}, QV_ASN_OK, {}},
      {{0x05, 0x00}, QV_ASN_CODER, {}},            // a NULL
      {{0x04, 0x05, 0xAA}, QV_ASN_CODER, {}},      // cut short
      {{}, QV_ASN_CODER, {}},
  };
  for (const Case& c : cases) {
    Binary der(c.der);
    Binary contents;
    // A zero-length string and a refused input both leave contents empty, so the status alone
    // separates them.
    EXPECT_EQ(QVAsn_DecodeOctetString(&der.b, &contents.b), c.status);
    EXPECT_EQ(contents.bytes(), c.contents);
  }
}

// OpenSSL's DER of an algorithm identifier, with NULL parameters or none.
Bytes openSslAlgorithm(int nid, bool nullParameters) {
  X509_ALGOR* algorithm = X509_ALGOR_new();
  // V_ASN1_UNDEF leaves the parameters field out altogether, while V_ASN1_NULL writes it as 05 00.
  // The two give different DER.
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), nullParameters ? V_ASN1_NULL : V_ASN1_UNDEF, nullptr);
  unsigned char* der = nullptr;
  // Given a null pointer, i2d allocates the buffer itself, which is why it goes back through
  // OPENSSL_free. A negative length, its error result, is turned into an empty range below.
  int length = i2d_X509_ALGOR(algorithm, &der);
  Bytes bytes(der, der + (length > 0 ? length : 0));
  OPENSSL_free(der);
  X509_ALGOR_free(algorithm);
  return bytes;
}

TEST(AsnAlgorithmId, ParametersNoneNullOrTakenOver) {
  Owned<AlgorithmIdentifier_t> algorithm(&asn_DEF_AlgorithmIdentifier);
  // Allocated with calloc because the holder frees the structure through its descriptor, and
  // zeroed so that the first call finds no old algorithm or parameters. The later calls reuse it
  // and replace what the earlier ones set.
  algorithm.value = static_cast<AlgorithmIdentifier_t*>(calloc(1, sizeof(AlgorithmIdentifier_t)));

  ASSERT_EQ(QVAsn_SetAlgorithmId(algorithm.value, QV_ASN_PARAMETERS_NULL, QV_OID_SHA256_WITH_RSA), QV_ASN_OK);
  EXPECT_EQ(encode(algorithm.value, &asn_DEF_AlgorithmIdentifier), openSslAlgorithm(NID_sha256WithRSAEncryption, true));

  Binary none;
  // An empty binary means no parameters, so the NULL set by the call before has to disappear.
  ASSERT_EQ(QVAsn_SetAlgorithmId(algorithm.value, &none.b, QV_OID_RSA_ENCRYPTION), QV_ASN_OK);
  EXPECT_EQ(algorithm.value->parameters, nullptr);
  EXPECT_EQ(encode(algorithm.value, &asn_DEF_AlgorithmIdentifier), openSslAlgorithm(NID_rsaEncryption, false));

  Binary parameters(Bytes{0x05, 0x00});
  // Kept before the call, which moves the buffer out and nulls parameters.b.data. The comparison
  // shows that the bytes were handed over, not copied.
  uint8_t* const bytes = parameters.b.data;
  ASSERT_EQ(QVAsn_SetAlgorithmId(algorithm.value, &parameters.b, QV_OID_SHA1_WITH_RSA), QV_ASN_OK);
  ASSERT_NE(algorithm.value->parameters, nullptr);
  EXPECT_EQ(algorithm.value->parameters->buf, bytes);
  EXPECT_EQ(parameters.b.data, nullptr);  // the identifier owns them now
  EXPECT_EQ(encode(algorithm.value, &asn_DEF_AlgorithmIdentifier), openSslAlgorithm(NID_sha1WithRSAEncryption, true));

  EXPECT_EQ(QVAsn_SetAlgorithmId(algorithm.value, nullptr, 500), QV_ASN_UNKNOWN_OID);
  EXPECT_EQ(QVAsn_SetAlgorithmId(nullptr, nullptr, 3), QV_ASN_NULL_ARGUMENT);
}

TEST(AsnCoder, EncodeDecodeAndClone) {
  Owned<AlgorithmIdentifier_t> original(&asn_DEF_AlgorithmIdentifier);
  original.value = static_cast<AlgorithmIdentifier_t*>(calloc(1, sizeof(AlgorithmIdentifier_t)));
  ASSERT_EQ(QVAsn_SetAlgorithmId(original.value, QV_ASN_PARAMETERS_NULL, QV_OID_SHA512_WITH_RSA), QV_ASN_OK);

  // The old contents of out are dropped, not appended to.
  Binary der(Bytes{0xEE, 0xEE});
  ASSERT_EQ(QVAsn_EncodeDer(original.value, &asn_DEF_AlgorithmIdentifier, &der.b), QV_ASN_OK);
  const Bytes expected = openSslAlgorithm(NID_sha512WithRSAEncryption, true);
  EXPECT_EQ(der.bytes(), expected);

  Owned<AlgorithmIdentifier_t> decoded(&asn_DEF_AlgorithmIdentifier);
  ASSERT_EQ(QVAsn_DecodeBer(&der.b, &asn_DEF_AlgorithmIdentifier, decoded.cell()), QV_ASN_OK);
  EXPECT_EQ(encode(decoded.value, &asn_DEF_AlgorithmIdentifier), expected);

  Owned<AlgorithmIdentifier_t> clone(&asn_DEF_AlgorithmIdentifier);
  ASSERT_EQ(QVAsn_Clone(clone.cell(), original.value, &asn_DEF_AlgorithmIdentifier), QV_ASN_OK);
  // Separate buffers are needed because original and clone each free their own contents.
  EXPECT_NE(clone.value->algorithm.buf, original.value->algorithm.buf);
  EXPECT_EQ(encode(clone.value, &asn_DEF_AlgorithmIdentifier), expected);

  // Bytes that are no AlgorithmIdentifier leave the cell empty (and leak
  // nothing: the sanitizer build checks).
  for (const Bytes& bad : {Bytes{0x30, 0x03, 0x06, 0x01}, Bytes{0x04, 0x00}, Bytes{}}) {
    // The first input announces 3 content octets but carries 2, the second is an OCTET STRING
    // where a SEQUENCE is due, and the third has no bytes at all.
    Binary input(bad);
    Owned<AlgorithmIdentifier_t> none(&asn_DEF_AlgorithmIdentifier);
    EXPECT_EQ(QVAsn_DecodeBer(&input.b, &asn_DEF_AlgorithmIdentifier, none.cell()), QV_ASN_CODER);
    EXPECT_EQ(none.value, nullptr);
  }
  void* cell = nullptr;
  EXPECT_EQ(QVAsn_DecodeBer(nullptr, &asn_DEF_AlgorithmIdentifier, &cell), QV_ASN_NULL_ARGUMENT);
  EXPECT_EQ(QVAsn_FreeStruct(nullptr, nullptr), QV_ASN_NULL_ARGUMENT);
  EXPECT_EQ(QVAsn_FreeContents(&asn_DEF_AlgorithmIdentifier, nullptr), QV_ASN_NULL_ARGUMENT);
}

TEST(AsnAnyAndSets, NullValueAndSetAdd) {
  ANY_t any{};
  // Serves as a non-null pointer; the value written is 05 00, and passing null instead is refused.
  int marker = 0;
  ASSERT_EQ(QVAsn_SetAnyNull(&any, &marker), QV_ASN_OK);
  EXPECT_EQ(bytesOf(any), (Bytes{0x05, 0x00}));
  ASN_STRUCT_FREE_CONTENTS_ONLY(asn_DEF_ANY, &any);
  EXPECT_EQ(QVAsn_SetAnyNull(&any, nullptr), QV_ASN_NULL_ARGUMENT);
  EXPECT_EQ(QVAsn_SetAnyNull(nullptr, &marker), QV_ASN_NULL_ARGUMENT);

  Owned<Attribute_t> attribute(&asn_DEF_Attribute);
  attribute.value = static_cast<Attribute_t*>(calloc(1, sizeof(Attribute_t)));
  auto* value = static_cast<ANY_t*>(calloc(1, sizeof(ANY_t)));
  ASSERT_EQ(QVAsn_SetAnyNull(value, &marker), QV_ASN_OK);
  // From here the attribute's set holds value and frees it with the attribute, so the test must
  // not free it.
  ASSERT_EQ(QVAsn_SetAdd(&attribute.value->values, value), QV_ASN_OK);
  EXPECT_EQ(attribute.value->values.list.count, 1);
  EXPECT_EQ(QVAsn_SetAdd(&attribute.value->values, nullptr), QV_ASN_NULL_ARGUMENT);
}

TEST(AsnBagAttributes, ValuesByAttributeType) {
  struct Case {
    QVOidId id;
    Bytes valueDer;
    Bytes contents;
  } const cases[] = {
      {QV_OID_LOCAL_KEY_ID, {0x04, 0x02, 0x01, 0x02}, {0x01, 0x02}},
      {QV_OID_FRIENDLY_NAME, {0x1E, 0x04, 0x00, 0x41, 0x00, 0x42}, {0x00, 0x41, 0x00, 0x42}},
      // A value of another form gives an empty byte string.
      {QV_OID_LOCAL_KEY_ID, {0x05, 0x00}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Owned<Attribute_t> attribute(&asn_DEF_Attribute);
    attribute.value = static_cast<Attribute_t*>(calloc(1, sizeof(Attribute_t)));
    Binary value(c.valueDer);
    ASSERT_EQ(QVAsn_SetAttribute(attribute.value, c.id, &value.b), QV_ASN_OK);
    ASSERT_EQ(attribute.value->values.list.count, 1);
    // The attribute keeps the whole DER value, tag and length included.
    // QVAsn_GetBagAttributeValues below strips them: 04 02 01 02 comes out as 01 02.
    EXPECT_EQ(bytesOf(*attribute.value->values.list.array[0]), c.valueDer);

    QVBinaryList* list = QVBinaryList_New();
    QVOidId id = 0;
    EXPECT_EQ(QVAsn_GetBagAttributeValues(attribute.value, list, &id), QV_ASN_OK);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(Bytes(list->value.data, list->value.data + list->value.length), c.contents);
    QVBinaryList_Free(list);
  }

  Owned<Attribute_t> other(&asn_DEF_Attribute);
  other.value = static_cast<Attribute_t*>(calloc(1, sizeof(Attribute_t)));
  Binary value(Bytes{0x04, 0x00});
  ASSERT_EQ(QVAsn_SetAttribute(other.value, QV_OID_COMMON_NAME, &value.b), QV_ASN_OK);
  QVBinaryList* list = QVBinaryList_New();
  QVOidId id = 0;
  // The type is known to the table but is not a bag attribute, and its id is reported even though
  // the call refuses it.
  EXPECT_EQ(QVAsn_GetBagAttributeValues(other.value, list, &id), QV_ASN_BAG_NOT_BAG_ATTRIBUTE);
  EXPECT_EQ(id, QV_OID_COMMON_NAME);
  Oid unknown{std::string("1.2.3")};
  // Swapping keeps ownership even: the attribute frees the 1.2.3 octets, and unknown frees the
  // ones the attribute had.
  std::swap(other.value->type, unknown.oid);
  EXPECT_EQ(QVAsn_GetBagAttributeValues(other.value, list, &id), QV_ASN_BAG_UNKNOWN_TYPE);
  QVBinaryList_Free(list);
  EXPECT_EQ(QVAsn_SetAttribute(other.value, 0, &value.b), QV_ASN_UNKNOWN_OID);
}

TEST(AsnGeneralName, Rfc822Name) {
  Owned<GeneralName_t> name(&asn_DEF_GeneralName);
  name.value = static_cast<GeneralName_t*>(calloc(1, sizeof(GeneralName_t)));
  ASSERT_EQ(QVAsn_SetRfc822Name("old@example.kr", name.value), QV_ASN_OK);
  // The second call has to replace the first address, as the DER below holds the new one alone.
  ASSERT_EQ(QVAsn_SetRfc822Name("hong@example.kr", name.value), QV_ASN_OK);
  EXPECT_EQ(name.value->present, GeneralName_PR_rfc822Name);
  const std::string text = "hong@example.kr";
  // 81 is the context tag [1] that stands in place of the string's own tag. The text has 15
  // characters, so its length fits in the single octet 0F.
  Bytes expected{0x81, uint8_t(text.size())};
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(encode(name.value, &asn_DEF_GeneralName), expected);
  EXPECT_EQ(QVAsn_SetRfc822Name(nullptr, name.value), QV_ASN_NULL_ARGUMENT);
}

}  // namespace
