// PKCS#8 both ways with the openssl command: its encrypted keys (PBES2 with
// SEED, the PKCS#12 schemes) read by ours, ours read by `openssl pkcs8`,
// and the algorithm codes, the randomNum attribute and the records' life.
#include "service/pkcs8/pkcs8.h"

#include <gtest/gtest.h>

#include <cstring>

#include "PrivateKeyInfo.h"
#include "crypto/cipher/cipher_engine.h"
#include "service/pbe/pbe.h"
#include "service/pki/pki_support.h"
#include "tests/toolkit_pki/pki_test_support.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

namespace {

using pkitest::Binary;
using pkitest::Bytes;
using toolkit_test::hex;

// Records that free themselves through the entries under test.
struct Key {
  // Starting from zero matters because the destructor also runs when a decode was refused or not
  // reached, and an all-zero record can be freed.
  QVPkcs8Key k{};
  ~Key() { QVPKCS8_FreePrivateKeyInfo(&k); }
};
struct EncryptedKey {
  QVPbeResult r{};
  ~EncryptedKey() { QVPKCS8_FreeEncryptedPrivateKeyInfo(&r); }
};

// Compares the raw bytes of the whole record, so a pointer, length or code left over in any field
// is found without naming the fields.
bool allZero(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// A null pointer, a binary without data and one of length 0 all give an empty vector, so tests
// that must tell them apart check the pointer themselves.
Bytes bytesOf(const QVBinary* b) {
  return b != nullptr && b->data != nullptr ? Bytes(b->data, b->data + b->length) : Bytes{};
}

void setOid(OBJECT_IDENTIFIER_t& oid, const char* text) {
  long arcs[20];
  const int count = OBJECT_IDENTIFIER_parse_arcs(text, -1, arcs, 20, nullptr);
  ASSERT_GT(count, 0);
  ASSERT_EQ(OBJECT_IDENTIFIER_set_arcs(&oid, arcs, sizeof arcs[0], unsigned(count)), 0);
}

// An attribute {type, SET {value DER...}}.
Attribute_t* attribute(const char* type, const std::vector<Bytes>& values) {
  // Memory comes from calloc because the attribute is handed over to a PrivateKeyInfo, whose
  // release frees it with free(). Each value is stored as complete DER, tag and length included.
  auto* a = static_cast<Attribute_t*>(calloc(1, sizeof(Attribute_t)));
  setOid(a->type, type);
  for (const Bytes& v : values) {
    auto* any = static_cast<AttributeValue_t*>(calloc(1, sizeof(AttributeValue_t)));
    OCTET_STRING_fromBuf(reinterpret_cast<OCTET_STRING_t*>(any), reinterpret_cast<const char*>(v.data()),
                         int(v.size()));
    // The list stores the pointer and not a copy, so the value now belongs to the attribute.
    ASN_SET_ADD(&a->values.list, any);
  }
  return a;
}

class Pkcs8 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    toolkit_test::startToolkit();
    // dir_ has to exist before file() is called, since file() goes through it. The key is
    // generated once and shared by the tests, which treat key.pem and plain.p8 as read-only.
    dir_ = new pkitest::TempDir;
    // The size is also expected by RandomNumAttribute, which looks for 1024 in openssl's
    // description of the key.
    pkitest::output("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + file("key.pem"));
    pkitest::output("openssl pkcs8 -topk8 -nocrypt -in " + file("key.pem") + " -outform DER -out " + file("plain.p8"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static std::string file(const std::string& name) { return dir_->file(name); }
  static Bytes plain() { return dir_->read("plain.p8"); }
  // Returns what the PrivateKeyInfo's OCTET STRING holds. EXPECT is used because ASSERT does not
  // work in a function that returns a value; after a failed decode the result is empty.
  static Bytes rsaPrivateKey() {
    Binary in(plain());
    Key key;
    EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, &in.b), 0);
    return bytesOf(&key.k.privateKey);
  }

  // `openssl pkcs8` with the legacy provider (SEED, RC2, RC4).
  static std::string opensslPkcs8(const std::string& arguments) {
    return pkitest::output("openssl pkcs8 -provider legacy -provider default " + arguments);
  }

  static pkitest::TempDir* dir_;
};

pkitest::TempDir* Pkcs8::dir_ = nullptr;

TEST_F(Pkcs8, OpensslEncryptedKeysReadByOurs) {
  struct Case {
    const char* options;
    int32_t type;
    int32_t status;  // of the decryption
  };
  // Each row gives openssl's options, the type that decoding must recognise from the algorithm
  // OID, and the status of the decryption. Decoding itself must succeed in every row: an
  // unsupported function or cipher is reported only when the data is decrypted.
  const Case cases[] = {
      {"-v2 seed-cbc -v2prf hmacWithSHA1", QV_PBE_PBES2, 0},
      // Another pseudo-random function: refused, not decrypted with a
      // wrong key.
      {"-v2 seed-cbc -v2prf hmacWithSHA256", QV_PBE_PBES2, QV_PKI_UNSUPPORTED},
      {"-v1 PBE-SHA1-3DES", QV_PBE_SHA1_3DES, 0},
      {"-v1 PBE-SHA1-2DES", QV_PBE_SHA1_2DES, 0},
      {"-v1 PBE-SHA1-RC2-128", QV_PBE_SHA1_RC2_128, 0},
      {"-v1 PBE-SHA1-RC2-40", QV_PBE_SHA1_RC2_40, 0},
      {"-v1 PBE-SHA1-RC4-128", QV_PBE_SHA1_RC4_128, QVCIPHER_NOT_REGISTERED},
  };
  const std::string password = "key pass";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // The password contains a space, hence the single quotes for the shell.
    opensslPkcs8("-topk8 " + std::string(c.options) + " -iter 2048 -passout 'pass:" + password + "' -in " +
                 file("key.pem") + " -outform DER -out " + file("encrypted.p8"));
    Binary der(dir_->read("encrypted.p8"));
    EncryptedKey info;
    ASSERT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info.r, &der.b), 0);
    EXPECT_EQ(info.r.type, c.type);
    ASSERT_NE(info.r.parameters, nullptr);
    // QVPBE_Decrypt asks for room for the whole ciphertext, although the plaintext is shorter. The
    // vector is cut to the real length further down.
    Bytes out(size_t(info.r.data.length));
    int32_t length = int32_t(out.size());
    ASSERT_EQ(QVPBE_Decrypt(out.data(), &length, &info.r, reinterpret_cast<const uint8_t*>(password.data()),
                            int32_t(password.size())),
              c.status);
    if (c.status != 0) continue;
    out.resize(size_t(length));
    EXPECT_EQ(out, plain());
    Binary decrypted(out);
    Key key;
    ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, &decrypted.b), 0);
    EXPECT_EQ(key.k.version, 0);
    EXPECT_EQ(key.k.algorithm, QV_PKCS8_RSA);
    // 05 00 is the DER NULL that an RSA AlgorithmIdentifier carries as its parameters.
    EXPECT_EQ(bytesOf(key.k.parameters), (Bytes{0x05, 0x00}));
    EXPECT_EQ(key.k.randomNum, nullptr);
    // The key encodes back to the same PrivateKeyInfo.
    Binary again;
    ASSERT_EQ(QVPKCS8_EncodePrivateKeyInfo(&again.b, &key.k), 0);
    // DER allows one encoding of a value, so a record that lost nothing must give back identical
    // bytes.
    EXPECT_EQ(again.bytes(), plain());
  }
}

TEST_F(Pkcs8, OurEncryptedKeysReadByOpenssl) {
  struct Case {
    int32_t type;
    int32_t cipher;
  };
  const std::string password = "our pass";
  // The RC4 schemes are missing because QVPBE_Encrypt cannot produce them.
  for (const Case& c : {Case{QV_PBE_PBES2, QVCIPHER_SEED}, Case{QV_PBE_SHA1_3DES, 0}, Case{QV_PBE_SHA1_2DES, 0},
                        Case{QV_PBE_SHA1_RC2_128, 0}, Case{QV_PBE_SHA1_RC2_40, 0}}) {
    SCOPED_TRACE(c.type);
    const Bytes key = plain();
    // The IV stays empty, so PBES2 draws its own and openssl has to find it in the parameters.
    QVPbeParams params{};
    params.type = c.type;
    params.cipher = c.cipher;
    params.iterations = 2048;
    EncryptedKey info;
    ASSERT_EQ(QVPBE_Encrypt(&info.r, key.data(), int32_t(key.size()), reinterpret_cast<const uint8_t*>(password.data()),
                            int32_t(password.size()), &params),
              0);
    Binary der;
    ASSERT_EQ(QVPKCS8_EncodeEncryptedPrivateKeyInfo(&der.b, &info.r), 0);
    dir_->write("ours.p8", der.bytes());
    // openssl writes the decrypted key in its traditional form, the
    // RSAPrivateKey that the PrivateKeyInfo holds.
    opensslPkcs8("-inform DER -in " + file("ours.p8") + " -passin 'pass:" + password + "' -outform DER -out " +
                 file("decrypted.der"));
    EXPECT_EQ(dir_->read("decrypted.der"), rsaPrivateKey());
    // And ours reads its own encoding back to the same record.
    EncryptedKey back;
    ASSERT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&back.r, &der.b), 0);
    EXPECT_EQ(back.r.type, c.type);
    // The record is compared field by field, so parameters and ciphertext must both come back byte
    // for byte.
    EXPECT_EQ(bytesOf(back.r.parameters), bytesOf(info.r.parameters));
    EXPECT_EQ(bytesOf(&back.r.data), bytesOf(&info.r.data));
  }
}

// The identity random value rides in a randomNum attribute: openssl reads
// the key with it, and ours reads it back.
TEST_F(Pkcs8, RandomNumAttribute) {
  Binary in(plain());
  Key key;
  ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, &in.b), 0);
  const Bytes r = hex("00112233445566778899AABBCCDDEEFF01234567");
  // The binary is created on the heap because key.k owns it from here on and releases it with the
  // rest of the record.
  key.k.randomNum = QVBinary_New(0);
  ASSERT_EQ(QVBinary_Set(key.k.randomNum, r.data(), int32_t(r.size())), 0);
  Binary ours;
  ASSERT_EQ(QVPKCS8_EncodePrivateKeyInfo(&ours.b, &key.k), 0);
  dir_->write("random.p8", ours.bytes());
  const std::string parsed = pkitest::output("openssl asn1parse -inform DER -in " + file("random.p8"));
  // The dotted form is searched for because asn1parse prints an OID in numbers when it has no name
  // for it.
  EXPECT_NE(parsed.find("1.2.410.200004.10.1.1.3"), std::string::npos) << parsed;
  EXPECT_NE(parsed.find("BIT STRING"), std::string::npos) << parsed;
  const std::string text = pkitest::output("openssl pkey -inform DER -in " + file("random.p8") + " -noout -text");
  // The searched text stops after "bit" because openssl may continue with the number of primes
  // before closing the bracket.
  EXPECT_NE(text.find("Private-Key: (1024 bit"), std::string::npos) << text;
  Key back;
  ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&back.k, &ours.b), 0);
  EXPECT_EQ(bytesOf(back.k.randomNum), r);

  // Several values and other attributes: the last randomNum value counts.
  qvpki::AsnHeap<PrivateKeyInfo_t> info(&asn_DEF_PrivateKeyInfo);
  // in still holds the key without attributes, so the list is built from nothing. The optional
  // member has to be allocated before anything can be added.
  ASSERT_EQ(info.decode(&in.b), 0);
  info.value->attributes = static_cast<Pkcs8Attributes_t*>(calloc(1, sizeof(Pkcs8Attributes_t)));
  ASN_SET_ADD(&info.value->attributes->list, attribute("1.2.840.113549.1.9.20", {{0x1E, 0x02, 0x00, 0x41}}));
  // In a BIT STRING the first content byte counts the unused bits, so 03 03 00 02 03 holds the
  // value 02 03. DER sorts the members of a SET OF by their encoding, and 03 02 sorts before 03
  // 03, so the value added last is also the last one encoded.
  ASN_SET_ADD(&info.value->attributes->list,
              attribute("1.2.410.200004.10.1.1.3", {{0x03, 0x02, 0x00, 0x01}, {0x03, 0x03, 0x00, 0x02, 0x03}}));
  Binary several;
  ASSERT_EQ(QVAsn_EncodeDer(info.value, &asn_DEF_PrivateKeyInfo, &several.b), 0);
  Key last;
  ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&last.k, &several.b), 0);
  EXPECT_EQ(bytesOf(last.k.randomNum), (Bytes{0x02, 0x03}));
  // A randomNum value that is no BIT STRING.
  ASN_SET_ADD(&info.value->attributes->list, attribute("1.2.410.200004.10.1.1.3", {{0x04, 0x01, 0x00}}));
  Binary bad;
  ASSERT_EQ(QVAsn_EncodeDer(info.value, &asn_DEF_PrivateKeyInfo, &bad.b), 0);
  Key refused;
  EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(&refused.k, &bad.b), QV_PKI_CODER);
  // A refused decode leaves the record all zero, even though the values before the bad one were
  // well formed.
  EXPECT_TRUE(allZero(&refused.k, sizeof refused.k));
}

TEST_F(Pkcs8, AlgorithmCodes) {
  Binary in(plain());
  Key key;
  ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, &in.b), 0);
  // Written: the PBE types and RSA; the KCDSA codes are read only.
  struct Written {
    int32_t code;
    int32_t status;
    const char* oid;
  };
  // 1 to 9 are the PBE types and 1000 is RSA. 0 and 10 lie just outside the range, while 1001 and
  // 1002 can be read but not written.
  for (const Written& w : {Written{1000, 0, "1.2.840.113549.1.1.1"}, Written{1, 0, "1.2.410.200004.1.4"},
                           Written{3, 0, "1.2.840.113549.1.5.13"}, Written{9, 0, "1.2.840.113549.1.12.1.6"},
                           Written{1001, QV_PKI_UNSUPPORTED, ""}, Written{1002, QV_PKI_UNSUPPORTED, ""},
                           Written{0, QV_PKI_UNSUPPORTED, ""}, Written{10, QV_PKI_UNSUPPORTED, ""}}) {
    SCOPED_TRACE(w.code);
    // This copy shares its pointers with key.k, which remains the owner. It is a bare record
    // without a destructor, so nothing is released twice.
    QVPkcs8Key record = key.k;
    record.algorithm = w.code;
    Binary out;
    ASSERT_EQ(QVPKCS8_EncodePrivateKeyInfo(&out.b, &record), w.status);
    if (w.status != 0) continue;
    qvpki::AsnHeap<PrivateKeyInfo_t> info(&asn_DEF_PrivateKeyInfo);
    // The generic decoder is used here rather than QVPKCS8_DecodePrivateKeyInfo, so the OID is
    // seen as written and not through the same code table.
    ASSERT_EQ(info.decode(&out.b), 0);
    char text[64];
    ASSERT_EQ(QVAsn_OidToText(&info.value->privateKeyAlgorithm.algorithm, text, sizeof text), 0);
    EXPECT_STREQ(text, w.oid);
  }
  struct Read {
    const char* oid;
    int32_t status;
    int32_t code;
  };
  for (const Read& r : {Read{"1.2.410.200004.1.1", 0, 1001}, Read{"1.2.410.200004.1.21", 0, 1002},
                        Read{"1.2.840.113549.1.12.1.3", 0, 6}, Read{"1.2.3.4", QV_PKI_UNSUPPORTED, 0},
                        Read{"1.2.840.10045.2.1", QV_PKI_UNSUPPORTED, 0}}) {
    SCOPED_TRACE(r.oid);
    qvpki::AsnHeap<PrivateKeyInfo_t> info(&asn_DEF_PrivateKeyInfo);
    ASSERT_EQ(info.decode(&in.b), 0);
    // Only the OID is replaced and the key bytes are still RSA. That the first three rows are
    // accepted shows that decoding does not compare the key's content with its algorithm.
    setOid(info.value->privateKeyAlgorithm.algorithm, r.oid);
    Binary der;
    ASSERT_EQ(QVAsn_EncodeDer(info.value, &asn_DEF_PrivateKeyInfo, &der.b), 0);
    Key read;
    EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(&read.k, &der.b), r.status);
    EXPECT_EQ(read.k.algorithm, r.code);
    if (r.status != 0) EXPECT_TRUE(allZero(&read.k, sizeof read.k));
  }
  // The same codes for an EncryptedPrivateKeyInfo.
  QVPbeResult kcdsa{1001, nullptr, key.k.privateKey};
  Binary out;
  EXPECT_EQ(QVPKCS8_EncodeEncryptedPrivateKeyInfo(&out.b, &kcdsa), QV_PKI_UNSUPPORTED);
}

TEST_F(Pkcs8, RecordsAndBadInput) {
  EXPECT_EQ(QVPKCS8_FreePrivateKeyInfo(nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS8_FreeEncryptedPrivateKeyInfo(nullptr), QV_PKI_ARGUMENT);
  Binary in(plain());
  {
    // A bare record is used so that the test calls the free function itself. The second call
    // checks that freeing an already emptied record does no harm and still returns 0.
    QVPkcs8Key key{};
    ASSERT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key, &in.b), 0);
    EXPECT_EQ(QVPKCS8_FreePrivateKeyInfo(&key), 0);
    EXPECT_TRUE(allZero(&key, sizeof key));
    EXPECT_EQ(QVPKCS8_FreePrivateKeyInfo(&key), 0);
  }
  {
    QVPbeResult info{};
    Binary wrapped;
    // The record borrows the bytes of in and is not freed. The data is an unencrypted key, which
    // encoding accepts because it wraps the bytes without looking into them.
    QVPbeResult plainInfo{QV_PBE_SHA1_3DES, nullptr, in.b};
    ASSERT_EQ(QVPKCS8_EncodeEncryptedPrivateKeyInfo(&wrapped.b, &plainInfo), 0);
    ASSERT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info, &wrapped.b), 0);
    EXPECT_EQ(info.parameters, nullptr);  // none written, none read
    EXPECT_EQ(QVPKCS8_FreeEncryptedPrivateKeyInfo(&info), 0);
    EXPECT_TRUE(allZero(&info, sizeof info));
    EXPECT_EQ(QVPKCS8_FreeEncryptedPrivateKeyInfo(&info), 0);
  }
  // Null, empty, cut-short and foreign input.
  Key key;
  EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(nullptr, &in.b), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, nullptr), QV_PKI_ARGUMENT);
  const Bytes whole = plain();
  // One byte short of the length that the outer SEQUENCE announces, so the decoder runs out of
  // input.
  Binary cut(Bytes(whole.begin(), whole.end() - 1));
  EXPECT_EQ(QVPKCS8_DecodePrivateKeyInfo(&key.k, &cut.b), QV_PKI_CODER);
  EXPECT_TRUE(allZero(&key.k, sizeof key.k));
  EncryptedKey info;
  EXPECT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info.r, &cut.b), QV_PKI_CODER);
  EXPECT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info.r, nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS8_DecodeEncryptedPrivateKeyInfo(nullptr, &in.b), QV_PKI_ARGUMENT);
  // A PrivateKeyInfo is no EncryptedPrivateKeyInfo.
  EXPECT_NE(QVPKCS8_DecodeEncryptedPrivateKeyInfo(&info.r, &in.b), 0);
  // Where an EncryptedPrivateKeyInfo starts with the algorithm's SEQUENCE, a PrivateKeyInfo has
  // its version INTEGER, so decoding fails and must leave nothing in the record.
  EXPECT_TRUE(allZero(&info.r, sizeof info.r));
  // The output is emptied first, also when the record is refused.
  Binary out(Bytes{1, 2, 3});
  QVPbeResult empty{QV_PBE_SHA1_3DES, nullptr, {}};
  EXPECT_EQ(QVPKCS8_EncodeEncryptedPrivateKeyInfo(&out.b, &empty), QV_PKI_ARGUMENT);
  // The three bytes put in beforehand must be gone, so a caller who ignores the status does not
  // mistake old output for a result.
  EXPECT_EQ(out.b.length, 0);
  // The algorithm is valid here, so the missing private key is what gets the record refused.
  QVPkcs8Key noKey{};
  noKey.algorithm = QV_PKCS8_RSA;
  EXPECT_EQ(QVPKCS8_EncodePrivateKeyInfo(&out.b, &noKey), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVPKCS8_EncodePrivateKeyInfo(nullptr, &key.k), QV_PKI_ARGUMENT);
}

}  // namespace
