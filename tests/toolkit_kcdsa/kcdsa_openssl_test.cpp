// Round trips with fresh keys on domain parameters that the openssl command
// generates (DSA parameters: SEQUENCE { p, q, g }, g of order q).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "crypto/bigint/big_integer.h"
#include "tests/toolkit_kcdsa/kcdsa_support.h"

namespace {

using namespace kcdsa_test;

Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class KcdsaWithOpenSslParameters : public testing::Test {
 protected:
  void SetUp() override {
    toolkit_test::startToolkit();
    ASSERT_NE(nullptr, mkdtemp(dir_));
  }
  void TearDown() override {
    std::remove(path().c_str());
    rmdir(dir_);
  }
  std::string path() const { return std::string(dir_) + "/params.der"; }
  Bytes generate(const std::string& options) {
    // genpkey writes parameters as PEM only; dsaparam turns them into DER.
    const std::string command = "openssl genpkey -genparam -algorithm DSA " + options + " 2>/dev/null" +
                                " | openssl dsaparam -outform DER -out " + path() + " 2>/dev/null";
    EXPECT_EQ(0, std::system(command.c_str())) << command;
    return readFile(path());
  }
  char dir_[64] = "/tmp/toolkit-kcdsa-XXXXXX";
};

TEST_F(KcdsaWithOpenSslParameters, FreshKeysSignAndVerify) {
  const struct {
    const char* options;
    int qBits;
    int32_t hash;
  } cases[] = {
      {"-pkeyopt dsa_paramgen_bits:1024 -pkeyopt dsa_paramgen_q_bits:160", 160, QV_HASH_HAS160},
      {"-pkeyopt dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:224", 224, QV_HASH_SHA224},
      {"-pkeyopt dsa_paramgen_bits:2048 -pkeyopt dsa_paramgen_q_bits:256", 256, QV_HASH_SHA256},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.options);
    const Bytes params = generate(t.options);
    ASSERT_FALSE(params.empty());
    for (int key = 0; key < 2; ++key) {
      Operation o;
      ASSERT_EQ(0, QVKcdsa_ReadDomainParams(&o.op, params.data(), int32_t(params.size())));
      ASSERT_EQ(t.qBits, BN_num_bits(o.op.q));
      o.op.hash = t.hash;
      // x uniformly in [1, q - 1]; y = g^(x^-1 mod q) mod p, by OpenSSL.
      Bn x(BN_new()), xInverse(BN_new()), y(BN_new());
      BN_CTX* ctx = BN_CTX_new();
      ASSERT_TRUE(BN_priv_rand_range(x.get(), o.op.q));
      if (BN_is_zero(x.get())) BN_one(x.get());
      ASSERT_TRUE(BN_mod_inverse(xInverse.get(), x.get(), o.op.q, ctx));
      ASSERT_TRUE(BN_mod_exp(y.get(), o.op.g, xInverse.get(), o.op.p, ctx));
      BN_CTX_free(ctx);
      o.op.x = x.get();
      o.op.y = y.get();

      Bytes msg = toolkit_test::hex("00112233445566778899");
      msg.resize(size_t(100 + key));
      Bytes first(80), second(80);
      ASSERT_EQ(0, sign(first, msg, o.op));
      ASSERT_EQ(0, sign(second, msg, o.op));
      EXPECT_NE(first, second) << "k must be drawn anew";
      EXPECT_EQ(0, verify(first, msg, o.op));
      EXPECT_EQ(0, verify(second, msg, o.op));
      msg.back() ^= 1;
      EXPECT_EQ(QVKCDSA_BAD_SIGNATURE, verify(first, msg, o.op));
    }
  }
}

// What `openssl dsaparam -outform DER` generates on its own (its q has 224
// bits for a 1024-bit p) reads as parameters of those sizes.
TEST_F(KcdsaWithOpenSslParameters, DsaparamOutputReads) {
  const std::string command = "openssl dsaparam -outform DER -out " + path() + " 1024 >/dev/null 2>&1";
  ASSERT_EQ(0, std::system(command.c_str()));
  const Bytes params = readFile(path());
  Operation o;
  ASSERT_EQ(0, QVKcdsa_ReadDomainParams(&o.op, params.data(), int32_t(params.size())));
  EXPECT_EQ(224, BN_num_bits(o.op.q));
  EXPECT_EQ(1024, BN_num_bits(o.op.p));
}

}  // namespace
