// KCDSA against the standard's worked examples: signing with the given k
// reproduces R, S and the DER value; every case verifies to its expectation,
// S + q included.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "crypto/kcdsa/kcdsa_internal.h"
#include "tests/toolkit_kcdsa/kcdsa_support.h"

namespace {

using namespace kcdsa_test;

class KcdsaVectors : public testing::Test {
 protected:
  void SetUp() override {
    toolkit_test::startToolkit();
    ASSERT_GE(vectorCases().size(), 11u) << "kcdsa_vectors.txt not found or short";
  }
  // Runs check(case, operation, message) for the valid cases (or all).
  template <typename Check>
  void forEachCase(bool validOnly, Check check) {
    for (const Case& c : vectorCases()) {
      if (validOnly && !c.valid()) continue;
      SCOPED_TRACE(c.text("case"));
      Operation o;
      ASSERT_NO_FATAL_FAILURE(load(c, o));
      check(c, o.op, c.bytes("msg"));
    }
  }
};

TEST_F(KcdsaVectors, SigningWithTheGivenKReproducesEveryWorkedExample) {
  int signedCases = 0;
  forEachCase(true, [&](const Case& c, const QVKcdsaOperation& op, const Bytes& msg) {
    Bn k = bnFromHex(c.text("k"));
    uint8_t sig[QV_HASH_MAX_DIGEST * 3];
    int32_t length = int32_t(sizeof sig);
    ASSERT_EQ(0, qvkcdsa::signWithK(sig, &length, msg.data(), int32_t(msg.size()), &op, k.get()));
    EXPECT_EQ(c.text("sig_der"), toHex(sig, size_t(length)));

    uint8_t r[64];
    int32_t rLength = sizeof r;
    BIGNUM* s = nullptr;
    ASSERT_EQ(0, QVKcdsa_DecodeSignature(sig, length, r, &rLength, &s));
    Bn sOwned(s);
    EXPECT_EQ(c.text("R"), toHex(r, size_t(rLength)));
    EXPECT_EQ(c.text("S"), toHex(bnBytes(s)));
    ++signedCases;
  });
  EXPECT_EQ(5, signedCases);
}

TEST_F(KcdsaVectors, EveryCaseVerifiesToItsExpectation) {
  forEachCase(false, [](const Case& c, const QVKcdsaOperation& op, const Bytes& msg) {
    EXPECT_EQ(c.valid() ? 0 : QVKCDSA_BAD_SIGNATURE, verify(c.bytes("sig_der"), msg, op));
  });
}

// S + q satisfies the verification equation (y has order q), so only the
// range check refuses it.
TEST_F(KcdsaVectors, SPlusQIsRefused) {
  forEachCase(true, [](const Case& c, const QVKcdsaOperation& op, const Bytes& msg) {
    EXPECT_EQ(QVKCDSA_BAD_SIGNATURE, verify(withSPlusQ(c), msg, op));
  });
}

// One bit of R or of the message flipped, for every valid case.
TEST_F(KcdsaVectors, AFlippedBitOfROrTheMessageIsRefused) {
  forEachCase(true, [](const Case& c, const QVKcdsaOperation& op, Bytes msg) {
    Bytes sig = c.bytes("sig_der");
    sig[5] ^= 0x01;  // inside R: 30 len 03 len 00 R...
    EXPECT_EQ(QVKCDSA_BAD_SIGNATURE, verify(sig, msg, op));
    sig[5] ^= 0x01;
    msg[0] ^= 0x80;
    EXPECT_EQ(QVKCDSA_BAD_SIGNATURE, verify(sig, msg, op));
  });
}

// No worked example has a Z = y mod 2^512 with a leading zero byte, so this
// one makes a key that has one and computes S by the standard's steps with
// OpenSSL alone: Z is hashed as 64 bytes, zeros first.
TEST_F(KcdsaVectors, ZKeepsItsSixtyFourBytesWhenYsLowBitsStartWithZeros) {
  const Case* base = nullptr;
  for (const Case& c : vectorCases())
    if (c.valid() && c.text("hash") == "SHA-256") base = &c;
  ASSERT_NE(nullptr, base);
  Operation o;
  ASSERT_NO_FATAL_FAILURE(load(*base, o));
  BN_CTX* ctx = BN_CTX_new();
  Bn x(BN_new()), xInverse(BN_new()), y(BN_new()), z(BN_new());
  ASSERT_TRUE(BN_set_word(x.get(), 1));
  do {  // one x in 256 or so
    ASSERT_TRUE(BN_add_word(x.get(), 1));
    ASSERT_TRUE(BN_mod_inverse(xInverse.get(), x.get(), o.op.q, ctx));
    ASSERT_TRUE(BN_mod_exp(y.get(), o.op.g, xInverse.get(), o.op.p, ctx));
    ASSERT_TRUE(BN_copy(z.get(), y.get()) && BN_mask_bits(z.get(), 512));
  } while (BN_num_bytes(z.get()) == 64);
  o.op.x = x.get();
  o.op.y = y.get();

  auto sha256 = [](const Bytes& data) {
    Bytes out(32);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha256(), nullptr);
    return out;
  };
  const Bytes msg = base->bytes("msg");
  Bn k = bnFromHex(base->text("k")), w(BN_new()), e(BN_new()), s(BN_new());
  ASSERT_TRUE(BN_mod_exp(w.get(), o.op.g, k.get(), o.op.p, ctx));
  const Bytes r = sha256(bnBytes(w.get()));
  Bytes zm(64);
  BN_bn2binpad(z.get(), zm.data(), 64);
  zm.insert(zm.end(), msg.begin(), msg.end());
  Bytes h = sha256(zm);
  for (size_t i = 0; i < h.size(); ++i) h[i] ^= r[i];
  ASSERT_TRUE(BN_bin2bn(h.data(), int(h.size()), e.get()) && BN_nnmod(e.get(), e.get(), o.op.q, ctx));
  ASSERT_TRUE(BN_mod_sub(s.get(), k.get(), e.get(), o.op.q, ctx) && BN_mod_mul(s.get(), x.get(), s.get(), o.op.q, ctx));
  BN_CTX_free(ctx);

  uint8_t sig[80];
  int32_t length = sizeof sig;
  ASSERT_EQ(0, qvkcdsa::signWithK(sig, &length, msg.data(), int32_t(msg.size()), &o.op, k.get()));
  uint8_t rOut[32];
  int32_t rLength = sizeof rOut;
  BIGNUM* sOut = nullptr;
  ASSERT_EQ(0, QVKcdsa_DecodeSignature(sig, length, rOut, &rLength, &sOut));
  Bn sOwned(sOut);
  EXPECT_EQ(toHex(r), toHex(rOut, size_t(rLength)));
  EXPECT_EQ(toHex(bnBytes(s.get())), toHex(bnBytes(sOut)));
  EXPECT_EQ(0, QVKcdsa_Verify(sig, length, msg.data(), int32_t(msg.size()), &o.op));
}

}  // namespace
