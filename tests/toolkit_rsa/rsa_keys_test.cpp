// RSA key objects: DER against OpenSSL, components, generation.
#include <gtest/gtest.h>

#include <random>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "crypto/bigint/big_integer.h"
#include "crypto/rsa/der_writer.h"
#include "crypto/rsa/rsa_keys.h"
#include "tests/support/output_watch.h"
#include "tests/toolkit_rsa/openssl_rsa.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using namespace toolkit_test;

namespace {

// The first call passes no buffer and only learns the length; the second fills a buffer of exactly
// that size, with length now serving as its capacity. EXPECT is used because gtest's ASSERT macros
// cannot return from a function that yields a value.
std::vector<uint8_t> encodePublic(const QVRsaPublicKey& key) {
  int32_t length = 0;
  EXPECT_EQ(0, QVRsa_EncodePublicKey(nullptr, &length, &key));
  std::vector<uint8_t> der(static_cast<size_t>(length));
  EXPECT_EQ(0, QVRsa_EncodePublicKey(der.data(), &length, &key));
  return der;
}

// Same two calls as encodePublic. The key needs its components set, or the size call already
// reports QVRSA_COMPONENT_ABSENT; a null version is fine.
std::vector<uint8_t> encodePrivate(const QVRsaPrivateKey& key) {
  int32_t length = 0;
  EXPECT_EQ(0, QVRsa_EncodePrivateKey(nullptr, &length, &key));
  std::vector<uint8_t> der(static_cast<size_t>(length));
  EXPECT_EQ(0, QVRsa_EncodePrivateKey(der.data(), &length, &key));
  return der;
}

class RsaKeys : public ::testing::Test {
 protected:
  // Runs once before the first RsaKeys test. The BigInteger tests at the end use plain TEST and do
  // not go through this.
  static void SetUpTestSuite() { startToolkit(); }
};

// Byte-identical to OpenSSL's PKCS#1 DER both ways, for several key sizes.
TEST_F(RsaKeys, DerMatchesOpenSslAndDecodesBack) {
  for (int bits : {1024, 2048, 3072}) {
    SCOPED_TRACE(bits);
    Pkey reference = opensslGenerate(bits);
    ToolkitKeys keys;
    fromOpenSsl(reference.get(), keys);
    const auto pubDer = opensslPkcs1Der(reference.get(), false);
    const auto privDer = opensslPkcs1Der(reference.get(), true);
    EXPECT_EQ(toHex(pubDer), toHex(encodePublic(keys.pub)));
    EXPECT_EQ(toHex(privDer), toHex(encodePrivate(keys.priv)));

    // Decodes OpenSSL's bytes, not the toolkit's own, so an error shared by the toolkit's encoder
    // and decoder cannot hide.
    ToolkitKeys decoded;
    ASSERT_EQ(0, QVRsa_DecodePublicKey(&decoded.pub, pubDer.data(), int32_t(pubDer.size())));
    ASSERT_EQ(0, QVRsa_DecodePrivateKey(&decoded.priv, privDer.data(), int32_t(privDer.size())));
    EXPECT_EQ(0, BN_cmp(decoded.pub.n, keys.pub.n));
    EXPECT_EQ(0, BN_cmp(decoded.priv.qInv, keys.priv.qInv));
    // A decoded key carries a version number of zero, whereas a generated one leaves the pointer
    // null.
    ASSERT_NE(nullptr, decoded.priv.version);
    EXPECT_TRUE(BN_is_zero(decoded.priv.version));
    // Only n and qInv are compared directly; encoding the decoded key again covers the remaining
    // components.
    EXPECT_EQ(toHex(privDer), toHex(encodePrivate(decoded.priv)));
  }
}

TEST_F(RsaKeys, KnownEncodings) {
  Pkey reference = opensslGenerate(2048);
  ToolkitKeys keys;
  fromOpenSsl(reference.get(), keys);
  const auto der = encodePublic(keys.pub);
  // 270 is 4 bytes of SEQUENCE header, 4 of INTEGER header, 257 of modulus and 5 of exponent. The
  // modulus takes 257 because its top bit is set, so a zero byte must keep it positive; that is
  // the last of the nine bytes checked next.
  ASSERT_EQ(270u, der.size());
  EXPECT_EQ("3082010a0282010100", toHex(der.data(), 9));
  EXPECT_EQ("0203010001", toHex(der.data() + der.size() - 5, 5));

  // Generated keys have no version: it encodes as INTEGER 0.
  const auto priv = encodePrivate(keys.priv);
  // Offset 4 skips the outer header, 30 82 and two length bytes.
  EXPECT_EQ("020100", toHex(priv.data() + 4, 3));

  // Zero is 02 01 00, not an empty INTEGER.
  QVRsaPublicKey zero{};
  const uint8_t none[1] = {0};
  // Length 0 sets the component to zero rather than leaving it absent; the pointer still has to be
  // a real one.
  ASSERT_EQ(0, QVRsa_SetPublicKeyComponent(&zero, none, 0, 1));
  ASSERT_EQ(0, QVRsa_SetPublicKeyComponent(&zero, none, 1, 2));
  EXPECT_EQ("3006020100020100", toHex(encodePublic(zero)));
  QVRsa_FreePublicKey(&zero);
}

TEST_F(RsaKeys, DerWriterLongLengthsAndGrowth) {
  QVDerWriter w;
  ASSERT_EQ(0, QVDer_Init(&w, 32));
  std::vector<uint8_t> content(256, 0x11);
  // The writer builds from the back: each value lands in front of what is already there, so
  // QVDer_Data points at the latest one. This value takes 260 bytes, 4 of them header.
  ASSERT_EQ(0, QVDer_PutValue(&w, 0x04, content.data(), 256));
  EXPECT_EQ("04820100", toHex(QVDer_Data(&w), 4));
  // Tag 03 is a BIT STRING, so a zero count of unused bits precedes the content: two bytes are
  // written with length 3.
  ASSERT_EQ(0, QVDer_PutValue(&w, 0x03, content.data(), 2));
  EXPECT_EQ("0303001111", toHex(QVDer_Data(&w), 5));
  ASSERT_EQ(0, QVDer_Reserve(&w, 7));
  // The header covers everything written so far: 260 + 5 = 265, which is 0x0109. It therefore has
  // to come last.
  ASSERT_EQ(0, QVDer_PutHeader(&w, 0x30, 0));
  EXPECT_EQ(4 + 260 + 5, QVDer_Length(&w));
  EXPECT_EQ("30820109", toHex(QVDer_Data(&w), 4));
  QVDer_Free(&w);
}

TEST_F(RsaKeys, DecodeFailures) {
  Pkey reference = opensslGenerate(1024);
  const auto der = opensslPkcs1Der(reference.get(), true);
  struct Case {
    const char* name;
    std::vector<uint8_t> der;
    int32_t status;
  };
  std::vector<uint8_t> wrongTag = der;
  wrongTag[0] = 0x31;
  std::vector<uint8_t> wrongInner = der;
  // Offset 4 is the first byte after the four-byte outer header.
  wrongInner[4] = 0x04;  // the version's tag
  const Case cases[] = {
      {"wrong outer tag", wrongTag, QVRSA_BAD_DER},
      {"wrong inner tag", wrongInner, QVRSA_BAD_DER},
      {"truncated", std::vector<uint8_t>(der.begin(), der.end() - 10), QVRSA_BAD_DER},
      {"header only", std::vector<uint8_t>(der.begin(), der.begin() + 2), QVRSA_BAD_DER},
      {"five length bytes", {0x30, 0x85, 1, 0, 0, 0, 0}, QVRSA_BAD_DER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolkitKeys keys;
    EXPECT_EQ(c.status, QVRsa_DecodePrivateKey(&keys.priv, c.der.data(), int32_t(c.der.size())));
  }
  ToolkitKeys keys;
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_DecodePrivateKey(nullptr, der.data(), 10));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_DecodePublicKey(&keys.pub, nullptr, 10));

  // The wrong tag must be reported on the debug channel, found and requested tag in hex, while
  // standard output stays empty.
  lumora::test::OutputWatch watch;
  EXPECT_EQ(QVRSA_BAD_DER, QVRsa_DecodePublicKey(&keys.pub, wrongTag.data(), int32_t(wrongTag.size())));
  const lumora::test::Said said = watch.stop();
  EXPECT_EQ("", said.stdoutText);
  EXPECT_EQ("ASN1ReadType: current(31) request(30)\n", said.debugText);
}

// Every truncation fails cleanly, and corrupted bytes never read past the
// buffer (the sanitizer run checks the latter).
TEST_F(RsaKeys, TruncatedAndCorruptedDerFailsCleanly) {
  Pkey reference = opensslGenerate(1024);
  const auto der = opensslPkcs1Der(reference.get(), true);
  lumora::test::OutputWatch watch;
  for (size_t length = 0; length < der.size(); ++length) {
    std::vector<uint8_t> prefix(der.begin(), der.begin() + long(length));
    // Gives the empty prefix a real data pointer, so length 0 is judged as bad DER and not as a
    // null argument.
    prefix.reserve(1);
    ToolkitKeys keys;
    EXPECT_EQ(QVRSA_BAD_DER, QVRsa_DecodePrivateKey(&keys.priv, prefix.data(), int32_t(length))) << length;
  }
  // The fixed seed makes each run corrupt the same bytes, so a failure can be repeated.
  std::mt19937 rng(2001);
  for (int i = 0; i < 500; ++i) {
    auto corrupted = der;
    // The first 40 bytes hold the outer header, the version, the modulus header and the start of
    // the modulus.
    corrupted[rng() % 40] = uint8_t(rng());
    ToolkitKeys keys;
    const int32_t st = QVRsa_DecodePrivateKey(&keys.priv, corrupted.data(), int32_t(corrupted.size()));
    // Success is allowed too: a changed modulus byte still leaves well-formed DER.
    EXPECT_TRUE(st == 0 || st == QVRSA_BAD_DER) << st;
  }
  EXPECT_EQ("", watch.stop().stdoutText);
}

TEST_F(RsaKeys, ComponentsAndCapacity) {
  Pkey reference = opensslGenerate(2048);
  ToolkitKeys keys;
  fromOpenSsl(reference.get(), keys);
  uint8_t buffer[300];
  // The length is the capacity going in and the size needed coming out, even on failure. The
  // refused call turns 4 into 256, which the next call then uses as its capacity.
  int32_t length = 4;
  EXPECT_EQ(QVRSA_BUFFER_TOO_SMALL, QVRsa_GetPublicKeyComponent(buffer, &length, &keys.pub, 1));
  EXPECT_EQ(256, length);
  EXPECT_EQ(0, QVRsa_GetPublicKeyComponent(buffer, &length, &keys.pub, 1));
  EXPECT_EQ(256, length);
  // Public components are numbered 1 and 2, so 0 and 3 are refused. The private key's numbering
  // differs: 7 is its last, the CRT coefficient.
  EXPECT_EQ(QVRSA_BAD_COMPONENT, QVRsa_GetPublicKeyComponent(buffer, &length, &keys.pub, 0));
  EXPECT_EQ(QVRSA_BAD_COMPONENT, QVRsa_SetPublicKeyComponent(&keys.pub, buffer, 1, 3));
  // The CRT coefficient is below p: 128 bytes, or fewer when its leading
  // bytes are zero, as OpenSSL's own value shows.
  BIGNUM* coefficient = nullptr;
  ASSERT_EQ(1, EVP_PKEY_get_bn_param(reference.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, &coefficient));
  const int32_t coefficientLength = BN_num_bytes(coefficient);
  BN_free(coefficient);
  // Earlier calls overwrote length, so the full capacity has to be restored.
  length = sizeof buffer;
  EXPECT_EQ(0, QVRsa_GetPrivateKeyComponent(buffer, &length, &keys.priv, 7));
  EXPECT_EQ(coefficientLength, length);
  EXPECT_LE(length, 128);
  EXPECT_EQ(QVRSA_BAD_COMPONENT, QVRsa_GetPrivateKeyComponent(buffer, &length, &keys.priv, 8));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_GetPrivateKeyComponent(buffer, &length, nullptr, 0));
  QVRsaPrivateKey empty{};
  EXPECT_EQ(QVRSA_COMPONENT_ABSENT, QVRsa_GetPrivateKeyComponent(buffer, &length, &empty, 2));

  // Set from bytes and read back.
  const uint8_t bytes[3] = {0x01, 0x00, 0x01};
  QVRsaPrivateKey built{};
  ASSERT_EQ(0, QVRsa_SetPrivateKeyComponent(&built, bytes, 3, 1));
  length = sizeof buffer;
  ASSERT_EQ(0, QVRsa_GetPrivateKeyComponent(buffer, &length, &built, 1));
  EXPECT_EQ("010001", toHex(buffer, size_t(length)));
  EXPECT_EQ(QVRSA_BAD_COMPONENT, QVRsa_SetPrivateKeyComponent(&built, bytes, 3, -1));
  // Encoding a key with components missing reports it instead of crashing.
  int32_t derLength = 0;
  EXPECT_EQ(QVRSA_COMPONENT_ABSENT, QVRsa_EncodePrivateKey(nullptr, &derLength, &built));
  QVRsa_FreePrivateKey(&built);
  // Freeing must leave a null pointer, not a dangling one.
  EXPECT_EQ(nullptr, built.e);

  // Encoding into a buffer that is too small gives the needed length.
  derLength = 100;
  // The stated capacity of 100 decides, although the array itself would hold all 270 bytes.
  EXPECT_EQ(QVRSA_BUFFER_TOO_SMALL, QVRsa_EncodePublicKey(buffer, &derLength, &keys.pub));
  EXPECT_EQ(270, derLength);
}

TEST_F(RsaKeys, GeneratedKeysPassOpenSslChecks) {
  for (int bits : {1024, 2048, 4096}) {
    SCOPED_TRACE(bits);
    ToolkitKeys keys;
    ASSERT_EQ(0, QVRsa_GenerateKeyPair(&keys.priv, &keys.pub, bits, 65537));
    // The modulus must have exactly the requested length, not one bit less, as a product of two
    // half-size primes can.
    EXPECT_EQ(bits, BN_num_bits(keys.pub.n));
    EXPECT_EQ(nullptr, keys.priv.version);
    Pkey pkey = toOpenSsl(keys.priv);
    EXPECT_TRUE(opensslKeyCheck(pkey.get()));
    // Equal DER also shows that the CRT values match and that the null version is written as 0.
    EXPECT_EQ(toHex(opensslPkcs1Der(pkey.get(), true)), toHex(encodePrivate(keys.priv)));
  }
}

TEST_F(RsaKeys, GenerationRefusesBadSizesAndExponents) {
  struct Case {
    int32_t bits;
    uint32_t e;
  };
  // The sizes lie just outside 1024 to 4096; the exponents are even or 1. A bad exponent gives the
  // same status as a bad size.
  for (Case c : {Case{1023, 65537}, Case{4097, 65537}, Case{2048, 65536}, Case{2048, 0}, Case{2048, 1}}) {
    ToolkitKeys keys;
    EXPECT_EQ(QVRSA_BAD_KEY_SIZE, QVRsa_GenerateKeyPair(&keys.priv, &keys.pub, c.bits, c.e)) << c.bits << " " << c.e;
  }
  // 3 is the smallest odd exponent above 1, and 1024 the smallest size accepted.
  ToolkitKeys small;
  ASSERT_EQ(0, QVRsa_GenerateKeyPair(&small.priv, &small.pub, 1024, 3));
  EXPECT_TRUE(BN_is_word(small.pub.e, 3));
}

TEST(BigInteger, ConversionsAndRandomSizes) {
  BIGNUM* a = nullptr;
  // 0x3039 is 12345; the leading zero bytes must not change the value.
  const uint8_t padded[4] = {0, 0, 0x30, 0x39};
  QVBigInteger_FromBytes(padded, 4, &a);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(BN_is_word(a, 12345));
  char text[16];
  // Four is one digit short. The retry succeeds with 5, so the length counts digits without the
  // terminator, and the buffer needs one byte more.
  int32_t length = 4;
  EXPECT_EQ(-1, QVBigInteger_ToDecString(a, text, &length));
  EXPECT_EQ(5, length);
  EXPECT_EQ(0, QVBigInteger_ToDecString(a, text, &length));
  EXPECT_STREQ("12345", text);
  BN_set_word(a, 10);
  // Hex comes in whole bytes, so 10 gives "0a"; zero is the exception, a single "0".
  QVBigInteger_ToHexString(text, a);
  EXPECT_STREQ("0a", text);
  BN_set_word(a, 255);
  QVBigInteger_ToHexString(text, a);
  EXPECT_STREQ("ff", text);
  BN_set_word(a, 1);
  BN_set_negative(a, 1);
  QVBigInteger_ToHexString(text, a);
  EXPECT_STREQ("-01", text);
  BN_zero(a);
  QVBigInteger_ToHexString(text, a);
  EXPECT_STREQ("0", text);
  BN_free(a);
  QVBigInteger_FromBytes(padded, 0, &a);
  ASSERT_NE(nullptr, a);
  EXPECT_TRUE(BN_is_zero(a));
  BN_free(a);

  lumora::test::OutputWatch watch;
  // The sizes include both sides of byte boundaries, such as 8 and 9 or 160 and 161.
  for (int bits : {1, 2, 8, 9, 160, 161, 168}) {
    BIGNUM* r = nullptr;
    ASSERT_EQ(0, QVBigInteger_RandomBits(bits, &r));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(bits, BN_num_bits(r));
    // The two top bits are both set: a 9-bit number has bits 8 and 7, so it lies between 384 and
    // 511. A 1-bit number has no second bit to check.
    if (bits >= 2) {
      EXPECT_TRUE(BN_is_bit_set(r, bits - 2)) << bits;
    }
    BN_free(r);
  }
  EXPECT_EQ("", watch.stop().stdoutText);
  BIGNUM* r = nullptr;
  EXPECT_NE(0, QVBigInteger_RandomBits(0, &r));
}

TEST(BigInteger, LfsrFillKeepsItsState) {
  uint8_t out[6] = {};
  lumora::test::OutputWatch watch;
  // Six bytes are one whole word and the low half of the next, enough to check one step without
  // knowing the starting state.
  EXPECT_EQ(0, QVLfsr_Fill(6, out));
  const lumora::test::Said said = watch.stop();
  EXPECT_EQ("", said.stdoutText);
  EXPECT_EQ("RE:2\n", said.debugText);
  EXPECT_EQ(-1, QVLfsr_Fill(4, nullptr));
  // The step is a 32-bit Galois LFSR: the next word follows from the last.
  const uint32_t first = uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
  // Shift right, then apply the mask if the bit shifted out was 1: 2 becomes 1, and 1 becomes
  // 0xD0000001. Words are stored low byte first, so out[4] and out[5] are the low bytes of the
  // result.
  const uint32_t expected = (first >> 1) ^ ((first & 1) ? 0xD0000001u : 0u);
  EXPECT_EQ(uint8_t(expected), out[4]);
  EXPECT_EQ(uint8_t(expected >> 8), out[5]);
}

}  // namespace
