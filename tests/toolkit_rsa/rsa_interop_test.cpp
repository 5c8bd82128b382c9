// The PKCS#1 schemes against OpenSSL: identical deterministic signatures,
// and encryption and signatures accepted both ways.
#include <gtest/gtest.h>
#include <openssl/rsa.h>

#include <atomic>
#include <thread>

#include "crypto/bigint/bn_handles.h"
#include "crypto/rsa/rsa_schemes.h"
#include "tests/toolkit_rsa/rsa_test_keys.h"
#include "tests/toolkit_rsa/toolkit_setup.h"

using namespace toolkit_test;

namespace {

// Signs, verifies, encrypts and decrypts with the toolkit and OpenSSL on the same keys and checks
// one against the other. Where the padding is deterministic the results are compared as hex; where
// it is random, each side must accept what the other made. A typical test takes a cached key from
// testKey, sets scheme and hash in a QVRsaParams that only points at that key, and calls sign or
// expectBothWays. Tests that need a damaged or partial form of a cached key change a separate
// struct, since the cached one is shared.
struct HashCase {
  int32_t id;
  const char* name;
};
const HashCase kHashes[] = {{3, "SHA1"}, {5, "SHA256"}, {6, "SHA384"}, {7, "SHA512"}};
const HashCase kPssHashes[] = {{3, "SHA1"}, {4, "SHA224"}, {5, "SHA256"}, {6, "SHA384"}, {7, "SHA512"}};

// 13 bytes. Some calls below pass the literal 13, so a new text needs those changed with it.
const std::vector<uint8_t> kMessage = {'T', 'h', 'e', ' ', 'q', 'u', 'i', 'c', 'k', ' ', 'f', 'o', 'x'};

class RsaInterop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { startToolkit(); }

  // The result borrows the key's structs, so the key must outlive it. Scheme, hash and the other
  // fields start at zero for the test to set.
  QVRsaParams params(TestKey& key) {
    QVRsaParams p{};
    p.publicKey = &key.keys.pub;
    p.privateKey = &key.keys.priv;
    return p;
  }

  // k is the modulus length in bytes, the room a signature needs. A failure is recorded with
  // EXPECT, since ASSERT cannot be used in a function that returns a value.
  std::vector<uint8_t> sign(QVRsaParams& p, const std::vector<uint8_t>& input, int32_t k) {
    std::vector<uint8_t> out(static_cast<size_t>(k));
    int32_t length = k;
    EXPECT_EQ(0, QVRsa_Sign(out.data(), &length, input.data(), int32_t(input.size()), &p));
    out.resize(size_t(length));
    return out;
  }
};

TEST_F(RsaInterop, Pkcs1SignaturesAreOpenSslsBytes) {
  for (int bits : {1024, 2048}) {
    TestKey& key = testKey(bits);
    for (const HashCase& h : kHashes) {
      SCOPED_TRACE(std::string(h.name) + " " + std::to_string(bits));
      if (bits == 1024 && h.id == 7) continue;  // fits, but keep the table small
      const auto digest = opensslDigest(h.name, kMessage);
      const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING, h.name}, digest);
      QVRsaParams p = params(key);
      p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
      p.hash = h.id;
      EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));  // message input
      // From here the toolkit gets the finished hash and must not hash again; the Verify below
      // runs with the same setting and so also takes the digest.
      p.inputForm = QVRSA_INPUT_IS_DIGEST;
      EXPECT_EQ(toHex(theirs), toHex(sign(p, digest, key.k)));  // digest input
      EXPECT_EQ(0, QVRsa_Verify(theirs.data(), int32_t(theirs.size()), digest.data(), int32_t(digest.size()), &p));
    }
  }
}

TEST_F(RsaInterop, RawModeSignsTheBlockOrWrapsTheInput) {
  TestKey& key = testKey(2048);
  // Hash 8 without the digest form: T is the input itself (OpenSSL's
  // PKCS#1 padding without a digest does the same).
  const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING}, kMessage);
  QVRsaParams p = params(key);
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = QVRSA_HASH_NONE;
  EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));
  // With the digest form and a k-byte input, the input is the block.
  std::vector<uint8_t> block(size_t(key.k), 0x5a);
  // A zero first byte keeps the block below the modulus whatever follows it, which raw RSA needs.
  block[0] = 0;
  p.inputForm = QVRSA_INPUT_IS_DIGEST;
  const auto ours = sign(p, block, key.k);
  EXPECT_EQ(toHex(opensslSign(key.pkey.get(), {RSA_NO_PADDING}, block)), toHex(ours));
}

TEST_F(RsaInterop, PssWithoutSaltIsOpenSslsBytesAndSaltedVerifiesBothWays) {
  TestKey& key = testKey(2048);
  for (const HashCase& h : kPssHashes) {
    SCOPED_TRACE(h.name);
    const auto digest = opensslDigest(h.name, kMessage);
    QVRsaParams p = params(key);
    p.signatureScheme = QVRSA_SIGN_PSS;
    p.hash = h.id;
    p.pssMgf = QVRSA_MGF1;
    p.pssMgfHash = h.id;
    // An empty salt takes the randomness out of PSS, so the bytes can be compared; with the
    // 20-byte salt further down they cannot.
    p.pssSaltLength = 0;
    const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PSS_PADDING, h.name, h.name, 0}, digest);
    EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));

    p.pssSaltLength = 20;
    const auto ours = sign(p, kMessage, key.k);
    EXPECT_TRUE(opensslVerify(key.pkey.get(), {RSA_PKCS1_PSS_PADDING, h.name, h.name, 20}, ours, digest));
    const auto salted = opensslSign(key.pkey.get(), {RSA_PKCS1_PSS_PADDING, h.name, h.name, 20}, digest);
    EXPECT_EQ(0, QVRsa_Verify(salted.data(), int32_t(salted.size()), kMessage.data(), int32_t(kMessage.size()), &p));
  }
}

TEST_F(RsaInterop, PssOnAModulusOfOddLength) {
  // 1025 bits: the encoded message is one byte shorter than the modulus.
  Pkey pkey = opensslGenerate(1025);
  ToolkitKeys keys;
  fromOpenSsl(pkey.get(), keys);
  QVRsaParams p{};
  p.publicKey = &keys.pub;
  p.privateKey = &keys.priv;
  p.signatureScheme = QVRSA_SIGN_PSS;
  p.hash = p.pssMgfHash = 5;
  p.pssMgf = QVRSA_MGF1;
  p.pssSaltLength = 32;
  // (1025 + 7) / 8 = 129 bytes of signature, while PSS encodes into 1024 bits, which is 128 bytes.
  std::vector<uint8_t> sig(129);
  int32_t length = 129;
  ASSERT_EQ(0, QVRsa_Sign(sig.data(), &length, kMessage.data(), int32_t(kMessage.size()), &p));
  EXPECT_TRUE(opensslVerify(pkey.get(), {RSA_PKCS1_PSS_PADDING, "SHA256", "SHA256", 32}, sig,
                            opensslDigest("SHA256", kMessage)));
  EXPECT_EQ(0, QVRsa_Verify(sig.data(), length, kMessage.data(), int32_t(kMessage.size()), &p));
}

// Ours encrypts and OpenSSL decrypts, then the other way round.
void expectBothWays(TestKey& key, QVRsaParams p, const RsaOptions& o, const std::vector<uint8_t>& message) {
  // 256 bytes fit the 2048-bit keys both callers use; a larger key needs more room here. An ASSERT
  // that fails leaves only this helper, and the caller goes on with its next case.
  std::vector<uint8_t> c(256);
  int32_t length = 256;
  ASSERT_EQ(0, QVRsa_Encrypt(c.data(), &length, message.data(), int32_t(message.size()), &p));
  EXPECT_EQ(toHex(message), toHex(opensslDecrypt(key.pkey.get(), o, c)));
  const auto theirs = opensslEncrypt(key.pkey.get(), o, message);
  std::vector<uint8_t> m(256);
  length = 256;
  ASSERT_EQ(0, QVRsa_Decrypt(m.data(), &length, theirs.data(), int32_t(theirs.size()), &p));
  m.resize(size_t(length));
  EXPECT_EQ(toHex(message), toHex(m));
}

TEST_F(RsaInterop, OaepBothWays) {
  TestKey& key = testKey(2048);
  for (const HashCase& h : kPssHashes) {
    for (bool withLabel : {false, true}) {
      SCOPED_TRACE(std::string(h.name) + (withLabel ? " label" : ""));
      // p only points at these bytes, so the vector has to live until expectBothWays returns.
      const std::vector<uint8_t> label = {'l', 'a', 'b', 'e', 'l'};
      RsaOptions o{RSA_PKCS1_OAEP_PADDING, h.name, h.name};
      if (withLabel) o.label = label;
      QVRsaParams p = params(key);
      p.encryptionScheme = QVRSA_ENCRYPT_OAEP;
      p.hash = p.oaepMgfHash = h.id;
      p.oaepMgf = QVRSA_MGF1;
      if (withLabel) {
        p.oaepLabel = label.data();
        p.oaepLabelLength = int32_t(label.size());
      }
      expectBothWays(key, p, o, kMessage);
    }
  }
}

TEST_F(RsaInterop, Pkcs1EncryptionBothWays) {
  TestKey& key = testKey(2048);
  QVRsaParams p = params(key);
  p.encryptionScheme = QVRSA_ENCRYPT_PKCS1_V15;
  // 245 is the longest message for this padding with a 256-byte modulus, 256 - 11; 0 is the empty
  // message.
  for (size_t size : {size_t(0), size_t(1), size_t(100), size_t(245)}) {
    SCOPED_TRACE(size);
    std::vector<uint8_t> message(size, 0x42);
    // An empty vector may give a null data(); reserved room gives the size 0 case a real pointer.
    message.reserve(1);
    expectBothWays(key, p, {RSA_PKCS1_PADDING}, message);
  }
}

TEST_F(RsaInterop, KeysWithoutTheFactorsStillWork) {
  TestKey& key = testKey(2048);
  // Has no p, q, dP, dQ or qInv, so signing must work without CRT. The numbers belong to the
  // cached key and must not be freed through bare.
  QVRsaPrivateKey bare{};
  bare.n = key.keys.priv.n;
  bare.e = key.keys.priv.e;
  bare.d = key.keys.priv.d;
  QVRsaParams p = params(key);
  p.privateKey = &bare;
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, opensslDigest("SHA256", kMessage));
  EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));
}

// A fault in the CRT half (here a wrong dP) is caught by the check with e:
// the signature is still right, computed without CRT.
TEST_F(RsaInterop, FaultyCrtResultIsNotReturned) {
  TestKey& key = testKey(2048);
  qvbn::Bn wrongDp(BN_dup(key.keys.priv.dP));
  // dP is odd, because p - 1 is even and dP is invertible modulo it; adding 2 keeps it odd but
  // makes it the wrong exponent.
  BN_add_word(wrongDp.get(), 2);
  // Copies the pointers, not the numbers. Only dP is replaced, so the cached key stays intact.
  QVRsaPrivateKey faulty = key.keys.priv;
  faulty.dP = wrongDp.get();
  QVRsaParams p = params(key);
  p.privateKey = &faulty;
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, opensslDigest("SHA256", kMessage));
  EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));
  // Without d there is nothing to fall back on: a status, not a bad signature.
  faulty.d = nullptr;
  std::vector<uint8_t> out(256);
  int32_t length = 256;
  EXPECT_EQ(QVRSA_COMPUTATION_FAILED, QVRsa_Sign(out.data(), &length, kMessage.data(), 13, &p));
}

// The per-thread state follows the modulus: alternating keys, and several
// threads at once, all give OpenSSL's signatures (more than 32 uses each,
// so the blinding pair is renewed on the way).
TEST_F(RsaInterop, AlternatingKeysAndThreads) {
  // Both keys are fetched before the threads start, because testKey fills its map without a lock.
  TestKey* keys[] = {&testKey(1024), &testKey(2048)};
  std::vector<std::vector<uint8_t>> expected;
  const auto digest = opensslDigest("SHA256", kMessage);
  for (TestKey* key : keys) expected.push_back(opensslSign(key->pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, digest));
  // Counts failures instead of checking them, so the worker threads make no gtest checks
  // themselves. The 70 rounds used below give each key 35 signatures per thread, past the 32 named
  // above.
  auto run = [&](int rounds) {
    int wrong = 0;
    for (int i = 0; i < rounds; ++i) {
      TestKey& key = *keys[i % 2];
      QVRsaParams p = params(key);
      p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
      p.hash = 5;
      std::vector<uint8_t> out(static_cast<size_t>(key.k));
      int32_t length = key.k;
      if (QVRsa_Sign(out.data(), &length, kMessage.data(), int32_t(kMessage.size()), &p) != 0 ||
          out != expected[size_t(i % 2)])
        ++wrong;
    }
    return wrong;
  };
  EXPECT_EQ(0, run(6));
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) threads.emplace_back([&] { wrong += run(70); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(0, wrong.load());
}

// Primes of different sizes (keys imported from elsewhere) take the
// division path of the CRT; without d nothing could hide a wrong result.
TEST_F(RsaInterop, UnbalancedPrimes) {
  ToolkitKeys keys;
  BN_CTX* ctx = BN_CTX_new();
  QVRsaPrivateKey& k = keys.priv;
  k.p = BN_new(), k.q = BN_new(), k.n = BN_new(), k.e = BN_new(), k.d = BN_new();
  k.dP = BN_new(), k.dQ = BN_new(), k.qInv = BN_new();
  BN_set_word(k.e, 65537);
  // 500 and 524 bits still make a modulus of about 1024 bits, but p and q differ in length by 24
  // bits.
  BN_generate_prime_ex(k.p, 500, 0, nullptr, nullptr, nullptr);
  BN_generate_prime_ex(k.q, 524, 0, nullptr, nullptr, nullptr);
  qvbn::Bn p1(BN_dup(k.p)), q1(BN_dup(k.q)), phi(BN_new());
  BN_sub_word(p1.get(), 1);
  BN_sub_word(q1.get(), 1);
  BN_mul(phi.get(), p1.get(), q1.get(), ctx);
  BN_mul(k.n, k.p, k.q, ctx);
  ASSERT_NE(nullptr, BN_mod_inverse(k.d, k.e, phi.get(), ctx));
  BN_mod(k.dP, k.d, p1.get(), ctx);
  BN_mod(k.dQ, k.d, q1.get(), ctx);
  // The inverse of q modulo p, not of p modulo q: the CRT multiplies by it modulo p when joining
  // the two halves.
  BN_mod_inverse(k.qInv, k.q, k.p, ctx);
  BN_CTX_free(ctx);
  keys.pub.n = BN_dup(k.n);
  keys.pub.e = BN_dup(k.e);
  Pkey pkey = toOpenSsl(k);
  const auto theirs = opensslSign(pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, opensslDigest("SHA256", kMessage));
  QVRsaParams p{};
  p.privateKey = &k;
  p.publicKey = &keys.pub;
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  BIGNUM* d = k.d;
  k.d = nullptr;  // CRT only
  const int32_t kBytes = (BN_num_bits(k.n) + 7) / 8;
  EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, kBytes)));
  // The checks since d was taken out do not end the test on failure, so d is put back before keys
  // goes out of scope.
  k.d = d;
}

// Called with a null block it only reports the signature length. Otherwise it signs the block as
// it comes, adding no padding, into a buffer that must hold key->k bytes. user is the TestKey set
// as signerData.
int32_t externalSigner(uint8_t* out, int32_t* outLength, const uint8_t* block, int32_t blockLength, void* user) {
  auto* key = static_cast<TestKey*>(user);
  if (!block) {
    *outLength = key->k;
    return 0;
  }
  const auto sig = opensslSign(key->pkey.get(), {RSA_NO_PADDING}, std::vector<uint8_t>(block, block + blockLength));
  std::copy(sig.begin(), sig.end(), out);
  *outLength = int32_t(sig.size());
  return 0;
}

TEST_F(RsaInterop, ExternalSignerGetsTheEncodedBlock) {
  TestKey& key = testKey(2048);
  QVRsaParams p{};
  p.publicKey = &key.keys.pub;
  p.signer = externalSigner;
  p.signerData = &key;
  p.signatureScheme = QVRSA_SIGN_PKCS1_V15;
  p.hash = 5;
  const auto theirs = opensslSign(key.pkey.get(), {RSA_PKCS1_PADDING, "SHA256"}, opensslDigest("SHA256", kMessage));
  EXPECT_EQ(toHex(theirs), toHex(sign(p, kMessage, key.k)));
  // The same callback is still set, but for PSS without a private key the call must report that it
  // has no key to sign with.
  p.signatureScheme = QVRSA_SIGN_PSS;
  std::vector<uint8_t> out(256);
  int32_t length = 256;
  EXPECT_EQ(QVRSA_NO_SIGNING_KEY, QVRsa_Sign(out.data(), &length, kMessage.data(), 13, &p));
}

}  // namespace
