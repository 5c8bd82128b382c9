// Padding, length and key failures of the RSA schemes, as one table each
// for decryption, signing and verification.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <cstring>
#include <functional>

#include "crypto/rsa/rsa_schemes.h"
#include "tests/toolkit_rsa/rsa_test_keys.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using namespace toolkit_test;

namespace {

using Bytes = std::vector<uint8_t>;

// The MGF1 mask of PKCS#1: digests of the seed followed by a counter, joined and cut to length.
// For 95 bytes with SHA-256 it runs three rounds, 96 bytes, and drops the last byte.
Bytes mgf1(const Bytes& seed, size_t length, const char* digest) {
  Bytes out;
  for (uint32_t counter = 0; out.size() < length; ++counter) {
    Bytes input = seed;
    // Appends the counter as four bytes, most significant first, as MGF1 prescribes.
    for (int i = 3; i >= 0; --i) input.push_back(uint8_t(counter >> (8 * i)));
    const auto d = opensslDigest(digest, input);
    out.insert(out.end(), d.begin(), d.end());
  }
  out.resize(length);
  return out;
}

// The modulus as k big-endian bytes. As a ciphertext or signature it has the right length but is
// the smallest value out of range, since valid ones lie below n.
Bytes modulusBytes(const TestKey& key) {
  Bytes n(size_t(key.k));
  BN_bn2binpad(key.keys.pub.n, n.data(), key.k);
  return n;
}

// The ciphertext whose raw decryption is `em`.
Bytes encryptRaw(TestKey& key, const Bytes& em) { return opensslEncrypt(key.pkey.get(), {RSA_NO_PADDING}, em); }
// The signature whose raw verification is `em`.
Bytes signRaw(TestKey& key, const Bytes& em) { return opensslSign(key.pkey.get(), {RSA_NO_PADDING}, em); }

// Lays out a v1.5 encryption block: first byte, type, padding, zero separator, message. The filler
// 0x33 serves as both padding and message because it is not zero. With k = 128 and padding = 8 the
// separator lands at index 10 and leaves 117 message bytes, k - 11. Without a separator, padding
// has no effect.
Bytes v15Block(int32_t k, int32_t padding, bool withSeparator, uint8_t first = 0, uint8_t type = 2) {
  Bytes em(size_t(k), 0x33);
  em[0] = first;
  em[1] = type;
  if (withSeparator) em[size_t(2 + padding)] = 0;
  return em;
}

// A PSS block for SHA-256 with a 20-byte salt, then spoilt by `spoil`.
Bytes pssBlock(int32_t k, const Bytes& message, std::function<void(Bytes& db, Bytes& em)> spoil) {
  // With k = 128, dbLen is 128 - 32 - 1 = 95.
  const size_t emLen = size_t(k), hLen = 32, sLen = 20, dbLen = emLen - hLen - 1;
  Bytes salt(sLen, 0x5c);
  Bytes db(dbLen, 0);
  // The data block is zeros, a single 1, then the salt: for 95 bytes, 74 zeros, the 1 at index 74
  // and the salt from 75 on.
  db[dbLen - sLen - 1] = 1;
  std::copy(salt.begin(), salt.end(), db.end() - long(sLen));
  // PSS hashes eight zero bytes, the message digest and the salt together.
  Bytes prefix(8, 0);
  const auto mHash = opensslDigest("SHA256", message);
  prefix.insert(prefix.end(), mHash.begin(), mHash.end());
  prefix.insert(prefix.end(), salt.begin(), salt.end());
  const Bytes h = opensslDigest("SHA256", prefix);
  Bytes em(emLen);
  // Runs after the hash is taken and before masking, so a salt changed in db no longer matches h.
  // Edits to em survive where later steps XOR into it: a last byte of 1 ends up as 1 ^ 0xbc =
  // 0xbd. The hash area is simply overwritten.
  spoil(db, em);
  const Bytes mask = mgf1(h, dbLen, "SHA256");
  for (size_t i = 0; i < dbLen; ++i) em[i] ^= db[i] ^ mask[i];
  // The encoded block has one bit less than the modulus, 1023 for a 1024-bit key. Clearing the top
  // bit also keeps it below n, which the raw signature needs.
  em[0] &= 0x7f;
  std::copy(h.begin(), h.end(), em.begin() + long(dbLen));
  em[emLen - 1] ^= 0xbc;
  return em;
}

// Shared setup for the failure tables: a started toolkit, a 1024-bit key (k is 128) and a 3-byte
// message.
class RsaFailures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startToolkit(); }
  TestKey& key = testKey(1024);
  const Bytes message = {'1', '2', '3'};

  // Everything except the two borrowed key pointers starts at zero, so each test sets just the
  // scheme fields it needs.
  QVRsaParams params() {
    QVRsaParams p{};
    p.publicKey = &key.keys.pub;
    p.privateKey = &key.keys.priv;
    return p;
  }
};

// Decrypts blocks that are wrong in one chosen way and expects the status for that fault. The raw
// helpers let OpenSSL encrypt any block unchecked, so malformed padding reaches the toolkit
// intact.
TEST_F(RsaFailures, Decryption) {
  const int32_t k = key.k;
  struct Case {
    const char* name;
    int32_t scheme;
    Bytes ciphertext;
    // Capacity announced to the toolkit through the length argument.
    int32_t room;
    int32_t status;
    int32_t length;  // stored length, -1 when not checked
  };
  Bytes n = modulusBytes(key);
  Bytes tampered = opensslEncrypt(key.pkey.get(), {RSA_PKCS1_OAEP_PADDING, "SHA1", "SHA1"}, message);
  // One flipped bit keeps the length right but spoils the decrypted block.
  tampered[5] ^= 1;
  // The v1.5 rows expect a status for the particular check that fails, while the four bad OAEP
  // ciphertexts share one status whatever the cause. Where room is too small, the length still
  // reports what the message needs: 117 for k - 11, or 3.
  const Case cases[] = {
      {"v1.5 first byte", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 20, true, 1)), k,
       QVRSA_V15_FIRST_BYTE, -1},
      {"v1.5 block type 1", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 20, true, 0, 1)), k,
       QVRSA_V15_BLOCK_TYPE, -1},
      {"v1.5 seven padding bytes", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 7, true)), k,
       QVRSA_V15_PADDING, -1},
      {"v1.5 no separator", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 0, false)), k, QVRSA_V15_PADDING,
       -1},
      {"v1.5 eight padding bytes", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 8, true)), k, 0, k - 11},
      {"v1.5 room for less than the message", QVRSA_ENCRYPT_PKCS1_V15, encryptRaw(key, v15Block(k, 8, true)), 10,
       QVRSA_OUTPUT_TOO_SMALL, k - 11},
      {"v1.5 short ciphertext", QVRSA_ENCRYPT_PKCS1_V15, Bytes(size_t(k - 1), 1), k, QVRSA_V15_CIPHERTEXT_LENGTH, -1},
      {"v1.5 ciphertext equal to n", QVRSA_ENCRYPT_PKCS1_V15, n, k, QVRSA_DP_INPUT, -1},
      {"OAEP ciphertext equal to n", QVRSA_ENCRYPT_OAEP, n, k, QVRSA_OAEP_DECRYPTION, -1},
      {"OAEP short ciphertext", QVRSA_ENCRYPT_OAEP, Bytes(size_t(k - 1), 1), k, QVRSA_OAEP_DECRYPTION, -1},
      {"OAEP first byte", QVRSA_ENCRYPT_OAEP, encryptRaw(key, v15Block(k, 20, true, 1)), k, QVRSA_OAEP_DECRYPTION, -1},
      {"OAEP tampered", QVRSA_ENCRYPT_OAEP, tampered, k, QVRSA_OAEP_DECRYPTION, -1},
      {"OAEP room for less than the message", QVRSA_ENCRYPT_OAEP,
       opensslEncrypt(key.pkey.get(), {RSA_PKCS1_OAEP_PADDING, "SHA1", "SHA1"}, message), 2, QVRSA_OUTPUT_TOO_SMALL,
       3},
      {"unknown scheme", 1999, n, k, QVRSA_UNSUPPORTED, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRsaParams p = params();
    p.encryptionScheme = c.scheme;
    // Hash 3 is SHA-1, matching the digests the OAEP ciphertexts above were made with.
    p.hash = p.oaepMgfHash = 3;
    p.oaepMgf = QVRSA_MGF1;
    // The static_cast matters: Bytes out(size_t(k)) would declare a function. The buffer holds k
    // bytes even when the row announces less room.
    Bytes out(static_cast<size_t>(k));
    int32_t length = c.room;
    EXPECT_EQ(c.status, QVRsa_Decrypt(out.data(), &length, c.ciphertext.data(), int32_t(c.ciphertext.size()), &p));
    if (c.length >= 0) {
      EXPECT_EQ(c.length, length);
    }
  }
}

// Checks both sides of each length limit. OAEP with SHA-1 takes k - 2 * 20 - 2 = k - 42 bytes, 86
// here, and v1.5 takes k - 11, 117 here.
TEST_F(RsaFailures, Encryption) {
  const int32_t k = key.k;
  struct Case {
    const char* name;
    int32_t scheme;
    int32_t messageLength;
    int32_t room;
    int32_t status;
  };
  const Case cases[] = {
      {"OAEP SHA-1 longest message", QVRSA_ENCRYPT_OAEP, k - 42, k, 0},
      {"OAEP SHA-1 one byte more", QVRSA_ENCRYPT_OAEP, k - 41, k, QVRSA_MESSAGE_TOO_LONG},
      {"OAEP room below k", QVRSA_ENCRYPT_OAEP, 3, k - 1, QVRSA_OUTPUT_TOO_SMALL},
      {"v1.5 longest message", QVRSA_ENCRYPT_PKCS1_V15, k - 11, k, 0},
      {"v1.5 one byte more", QVRSA_ENCRYPT_PKCS1_V15, k - 10, k, QVRSA_MESSAGE_TOO_LONG},
      {"v1.5 room below k", QVRSA_ENCRYPT_PKCS1_V15, 3, 0, QVRSA_OUTPUT_TOO_SMALL},
      {"unknown scheme", 0, 3, k, QVRSA_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRsaParams p = params();
    p.encryptionScheme = c.scheme;
    p.hash = p.oaepMgfHash = 3;
    p.oaepMgf = QVRSA_MGF1;
    Bytes m(size_t(c.messageLength), 7), out(static_cast<size_t>(k));
    int32_t length = c.room;
    EXPECT_EQ(c.status, QVRsa_Encrypt(out.data(), &length, m.data(), c.messageLength, &p));
    // The output is as long as the modulus whatever the message, and a buffer that is too small
    // gets the same k back as the size required.
    if (c.status == 0 || c.status == QVRSA_OUTPUT_TOO_SMALL) {
      EXPECT_EQ(k, length);
    }
  }
}

// Goes through the inputs signing must refuse, then the length query and short buffers for both
// schemes.
TEST_F(RsaFailures, Signing) {
  const int32_t k = key.k;
  struct Case {
    const char* name;
    int32_t scheme;
    int32_t hash;
    // 101 in the rows that hand over a finished digest or a whole block, 0 in the others.
    int32_t inputForm;
    int32_t inputLength;
    uint8_t fill;
    int32_t saltLength;
    int32_t mgf;
    int32_t status;
  };
  // The limits come from k = 128. A raw T of k - 10 = 118 bytes is one over the 117 that v1.5
  // leaves. A block of 128 bytes of 0xff cannot be below n. PSS with SHA-512 and a 64-byte salt
  // needs 64 + 64 + 2 = 130 bytes.
  const Case cases[] = {
      {"SHA-224 has no DigestInfo", QVRSA_SIGN_PKCS1_V15, 4, 0, 3, 1, 0, 0, QVRSA_UNSUPPORTED},
      {"MD2", QVRSA_SIGN_PKCS1_V15, 1, 0, 3, 1, 0, 0, QVRSA_V15_MD2},
      {"MD5", QVRSA_SIGN_PKCS1_V15, 2, 0, 3, 1, 0, 0, QVRSA_V15_MD5},
      {"unknown hash", QVRSA_SIGN_PKCS1_V15, 9, 0, 3, 1, 0, 0, QVRSA_UNSUPPORTED},
      {"SHA-1 digest of 19 bytes", QVRSA_SIGN_PKCS1_V15, 3, 101, 19, 1, 0, 0, QVRSA_V15_SHA1_LENGTH},
      {"SHA-256 digest of 31 bytes", QVRSA_SIGN_PKCS1_V15, 5, 101, 31, 1, 0, 0, QVRSA_V15_SHA256_LENGTH},
      {"SHA-384 digest of 47 bytes", QVRSA_SIGN_PKCS1_V15, 6, 101, 47, 1, 0, 0, QVRSA_V15_SHA384_LENGTH},
      {"SHA-512 digest of 65 bytes", QVRSA_SIGN_PKCS1_V15, 7, 101, 65, 1, 0, 0, QVRSA_V15_SHA512_LENGTH},
      {"raw T too long for the modulus", QVRSA_SIGN_PKCS1_V15, 8, 0, k - 10, 1, 0, 0, QVRSA_V15_MODULUS_TOO_SHORT},
      {"raw block not below n", QVRSA_SIGN_PKCS1_V15, 8, 101, k, 0xff, 0, 0, QVRSA_SIGN_INPUT_TOO_LARGE},
      {"PSS salt too long for the modulus", QVRSA_SIGN_PSS, 7, 0, 3, 1, 64, QVRSA_MGF1, QVRSA_PSS_MODULUS_TOO_SHORT},
      {"PSS unknown mask function", QVRSA_SIGN_PSS, 5, 0, 3, 1, 0, 1101, QVRSA_PSS_UNSUPPORTED_MGF},
      {"PSS unknown hash", QVRSA_SIGN_PSS, 8, 0, 3, 1, 0, QVRSA_MGF1, QVRSA_UNSUPPORTED},
      {"unknown scheme", 999, 5, 0, 3, 1, 0, 0, QVRSA_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVRsaParams p = params();
    p.signatureScheme = c.scheme;
    p.hash = p.pssMgfHash = c.hash;
    p.inputForm = c.inputForm;
    p.pssSaltLength = c.saltLength;
    p.pssMgf = c.mgf;
    Bytes input(size_t(c.inputLength), c.fill), out(static_cast<size_t>(k));
    int32_t length = k;
    EXPECT_EQ(c.status, QVRsa_Sign(out.data(), &length, input.data(), c.inputLength, &p));
  }

  // Length query and a short buffer.
  QVRsaParams p = params();
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  // A null output asks only for the size, and 1000 is there to show that the value gets replaced
  // by k.
  int32_t length = 1000;
  EXPECT_EQ(0, QVRsa_Sign(nullptr, &length, message.data(), 3, &p));
  EXPECT_EQ(k, length);
  length = 0;
  Bytes out(static_cast<size_t>(k));
  EXPECT_EQ(QVRSA_OUTPUT_TOO_SMALL, QVRsa_Sign(out.data(), &length, message.data(), 3, &p));
  EXPECT_EQ(k, length);
  p.signatureScheme = QVRSA_SIGN_PSS;
  p.pssMgf = QVRSA_MGF1;
  p.pssMgfHash = 5;
  // One byte short, the closest failing size. PSS must report k just as v1.5 did.
  length = k - 1;
  EXPECT_EQ(QVRSA_OUTPUT_TOO_SMALL, QVRsa_Sign(out.data(), &length, message.data(), 3, &p));
  EXPECT_EQ(k, length);
}

// Verifies signatures made from deliberately malformed blocks. signRaw applies the private key
// without looking at the block, so the toolkit's verification recovers exactly what pssBlock
// built.
TEST_F(RsaFailures, Verification) {
  const int32_t k = key.k;
  QVRsaParams base = params();
  // Hash 5 is SHA-256. It and the salt length of 20 below must match what pssBlock uses, or even
  // the valid row would fail.
  base.hash = base.pssMgfHash = 5;
  base.pssMgf = QVRSA_MGF1;
  base.pssSaltLength = 20;
  const Bytes goodPss = signRaw(key, pssBlock(k, message, [](Bytes&, Bytes&) {}));
  const Bytes goodV15 = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, opensslDigest("SHA256", message));
  Bytes tamperedV15 = goodV15;
  tamperedV15[10] ^= 4;
  struct Case {
    const char* name;
    int32_t scheme;
    Bytes signature;
    int32_t status;
  };
  const Case cases[] = {
      {"PSS valid", QVRSA_SIGN_PSS, goodPss, 0},
      {"PSS no 0xBC", QVRSA_SIGN_PSS, signRaw(key, pssBlock(k, message, [](Bytes&, Bytes& em) { em.back() = 1; })),
       QVRSA_PSS_NO_TRAILER},
      {"PSS non-zero padding", QVRSA_SIGN_PSS, signRaw(key, pssBlock(k, message, [](Bytes& db, Bytes&) { db[3] = 9; })),
       QVRSA_PSS_NONZERO_PADDING},
      {"PSS no separator", QVRSA_SIGN_PSS,
       signRaw(key, pssBlock(k, message, [](Bytes& db, Bytes&) { db[db.size() - 21] = 2; })), QVRSA_PSS_NO_SEPARATOR},
      {"PSS no separator wins over padding", QVRSA_SIGN_PSS, signRaw(key, pssBlock(k, message, [](Bytes& db, Bytes&) {
         // Both faults sit in one block: a stray 9 among the leading zeros and the 1 at index 95 -
         // 21 = 74 wiped out. The expected status fixes which of the two is reported.
         db[3] = 9;
         db[db.size() - 21] = 0;
       })),
       QVRSA_PSS_NO_SEPARATOR},
      {"PSS salt changed", QVRSA_SIGN_PSS,
       signRaw(key, pssBlock(k, message, [](Bytes& db, Bytes&) { db.back() ^= 1; })), QVRSA_PSS_HASH_DIFFERS},
      // The top bit lies outside emBits: set in the masked block, the
      // signature is not one.
      {"PSS top bit set", QVRSA_SIGN_PSS, signRaw(key, [&] {
         // pssBlock clears the top bit as it finishes, so the bit has to be set on the completed
         // block and not through spoil.
         Bytes em = pssBlock(k, message, [](Bytes&, Bytes&) {});
         em[0] = 0x80;  // with the next byte 0, still below n
         em[1] = 0x00;
         return em;
       }()),
       QVRSA_BAD_SIGNATURE},
      {"PSS wrong length", QVRSA_SIGN_PSS, Bytes(goodPss.begin(), goodPss.end() - 1), QVRSA_BAD_SIGNATURE},
      {"PSS signature equal to n", QVRSA_SIGN_PSS, modulusBytes(key), QVRSA_BAD_SIGNATURE},
      {"v1.5 valid", QVRSA_SIGN_PKCS1_V15, goodV15, 0},
      {"v1.5 tampered", QVRSA_SIGN_PKCS1_V15, tamperedV15, QVRSA_BAD_SIGNATURE},
      {"v1.5 wrong length", QVRSA_SIGN_PKCS1_V15, Bytes(goodV15.begin() + 1, goodV15.end()), QVRSA_BAD_SIGNATURE},
      {"v1.5 signature equal to n", QVRSA_SIGN_PKCS1_V15, modulusBytes(key), QVRSA_BAD_SIGNATURE},
      {"unknown scheme", 7, goodV15, QVRSA_UNSUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each row keeps one row's scheme from leaking into the next.
    QVRsaParams p = base;
    p.signatureScheme = c.scheme;
    EXPECT_EQ(c.status, QVRsa_Verify(c.signature.data(), int32_t(c.signature.size()), message.data(), 3, &p));
  }
  QVRsaParams p = base;
  p.signatureScheme = QVRSA_SIGN_PSS;
  // 32 hash bytes, a 128-byte salt and 2 fixed bytes cannot fit in a 128-byte block.
  p.pssSaltLength = k;
  EXPECT_EQ(QVRSA_PSS_TOO_SHORT, QVRsa_Verify(goodPss.data(), k, message.data(), 3, &p));
  // Restores the matching salt length so that the mask function is the only thing wrong.
  p.pssSaltLength = 20;
  p.pssMgf = 1;
  EXPECT_EQ(QVRSA_PSS_UNSUPPORTED_MGF, QVRsa_Verify(goodPss.data(), k, message.data(), 3, &p));
  // Raw mode: a message too long for the modulus.
  p = base;
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = QVRSA_HASH_NONE;
  // 123 bytes, over the 117 that v1.5 leaves. The signature has the right length, so the input is
  // what gets refused.
  Bytes longInput(size_t(k - 5), 1);
  EXPECT_EQ(QVRSA_V15_VERIFY_TOO_LONG, QVRsa_Verify(goodV15.data(), k, longInput.data(), k - 5, &p));
}

// Calls each operation first with no keys at all, then with keys that lack the numbers it needs.
TEST_F(RsaFailures, MissingKeysAndComponents) {
  QVRsaParams none{};
  none.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  none.encryptionScheme = QVRSA_ENCRYPT_OAEP;
  none.hash = 5;
  Bytes out(128);
  int32_t length = 128;
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Encrypt(out.data(), &length, message.data(), 3, &none));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Decrypt(out.data(), &length, out.data(), 128, &none));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Verify(out.data(), 128, message.data(), 3, &none));
  // Signing has its own status for an absent key, whereas null parameters give the general one.
  EXPECT_EQ(QVRSA_NO_SIGNING_KEY, QVRsa_Sign(out.data(), &length, message.data(), 3, &none));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Sign(out.data(), &length, message.data(), 3, nullptr));

  // A public key without its exponent, a private key with only n and e.
  QVRsaPublicKey noExponent{key.keys.pub.n, nullptr};
  QVRsaPrivateKey onlyPublicParts{};
  onlyPublicParts.n = key.keys.priv.n;
  onlyPublicParts.e = key.keys.priv.e;
  QVRsaParams p = none;
  p.publicKey = &noExponent;
  p.privateKey = &onlyPublicParts;
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Encrypt(out.data(), &length, message.data(), 3, &p));
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Decrypt(out.data(), &length, out.data(), 128, &p));
  // The private key is now present but has no d or primes, so the status changes from
  // QVRSA_NO_SIGNING_KEY to QVRSA_NULL_ARGUMENT.
  EXPECT_EQ(QVRSA_NULL_ARGUMENT, QVRsa_Sign(out.data(), &length, message.data(), 3, &p));
}

}  // namespace
