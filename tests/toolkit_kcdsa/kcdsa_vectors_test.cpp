// KCDSA against the standard's worked examples: signing with the given k
// reproduces R, S and the DER value; every case verifies to its expectation,
// S + q included.
#include <gtest/gtest.h>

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

}  // namespace
