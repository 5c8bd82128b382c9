// The module state word, the non-approved flag and the start-up, watched
// from a fresh process (this program runs no start-up of its own before).
#include <gtest/gtest.h>

#include "crypto/hash.h"
#include "crypto/module_state.h"
#include "crypto/random.h"
#include "crypto/selftest_registry.h"
#include "crypto/toolkit.h"

namespace {

// One test, because the steps depend on the process never having started.
TEST(Startup, FromLoadToOperational) {
  // Before the start-up: nothing tested, non-approved refused, no generator.
  EXPECT_EQ(QVCrypto_GetState(), QV_STATE_NOT_TESTED);
  EXPECT_EQ(QVCrypto_GetNonApprovedMode(), 0);
  EXPECT_EQ(g_QVCryptoOps.randomGenerate, nullptr);
  const uint8_t seed[4] = {1, 2, 3, 4};
  EXPECT_EQ(QVRandom_Seed(seed, sizeof seed), -1);
  uint8_t out[64];
  EXPECT_EQ(QVHash_Digest(out, QV_HASH_SHA256, seed, 4), 15);  // hashes only check the state

  ASSERT_EQ(QVCrypto_Initialize(), 0);
  EXPECT_EQ(QVCrypto_GetState(), QV_STATE_OPERATIONAL);
  EXPECT_EQ(QVHash_Digest(out, QV_HASH_SHA256, seed, 4), 0);
  QVHashContext* sha1 = nullptr;
  ASSERT_EQ(QVHash_NewContext(&sha1, QV_HASH_SHA1), 0);
  EXPECT_EQ(QVHash_Init(sha1), 202);
  EXPECT_EQ(QVHash_Digest(out, QV_HASH_HAS160, seed, 4), 202);
  EXPECT_EQ(QVRandom_Seed(seed, sizeof seed), 0);  // the self-tests drew: it exists

  // The start-up allows the non-approved algorithms and runs nothing twice.
  QVToolkit* first = QVToolkit_GetInstance();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QVToolkit_GetInstance(), first);
  EXPECT_EQ(QVCrypto_GetNonApprovedMode(), 1);
  EXPECT_EQ(QVHash_Init(sha1), 0);
  QVHash_FreeContext(sha1);

  EXPECT_EQ(QVCrypto_SetNonApprovedMode(2), 0);
  EXPECT_EQ(QVCrypto_GetNonApprovedMode(), 1);
  EXPECT_EQ(QVCrypto_SetNonApprovedMode(0), 0);
  EXPECT_EQ(QVCrypto_GetNonApprovedMode(), 0);
  EXPECT_EQ(QVCrypto_SetNonApprovedMode(1), 0);

  EXPECT_EQ(QVCrypto_Initialize(), 0);
  EXPECT_EQ(QVCrypto_GetState(), QV_STATE_OPERATIONAL);

  EXPECT_EQ(QVCrypto_Finalize(), 0);
  EXPECT_EQ(QVRandom_Seed(seed, sizeof seed), -1);
  EXPECT_EQ(QVRandom_Generate(out, 32), 0);
  EXPECT_EQ(QVRandom_Seed(seed, sizeof seed), 0);
}

TEST(Startup, TablesHoldTheirSlots) {
  ASSERT_EQ(QVToolkit_Startup(), 0);
  EXPECT_EQ(g_QVCryptoOps.empty0, nullptr);
  EXPECT_EQ(g_QVBaseApi.empty120, nullptr);
  EXPECT_EQ(g_QVBaseApi.empty121, nullptr);
  EXPECT_EQ(g_QVCryptoOps.noOp41(1, "x", 3.0), 0);
  for (QVNoOpFn noOp : {g_QVBaseApi.noOp38, g_QVBaseApi.noOp98, g_QVBaseApi.noOp104, g_QVBaseApi.noOp114,
                        g_QVBaseApi.noOp115}) {
    ASSERT_NE(noOp, nullptr);
    EXPECT_EQ(noOp(7, nullptr), 0);
  }
  EXPECT_EQ(g_QVCryptoOps.randomGenerate, &QVRandom_Generate);
  EXPECT_EQ(g_QVCryptoOps.randomSeed, &QVRandom_Seed);
  EXPECT_EQ(g_QVCryptoOps.hashDigest, &QVHash_Digest);
  EXPECT_EQ(g_QVServiceApi.word0, 0);
}

TEST(Startup, SelfTestsRunInOrder) {
  int count = 0;
  const QVSelfTestEntry* tests = QVCrypto_SelfTestList(&count);
  ASSERT_GE(count, 3);
  for (int i = 1; i < count; ++i) EXPECT_LE(tests[i - 1].order, tests[i].order);
  EXPECT_EQ(tests[0].order, 80);
  EXPECT_EQ(tests[count - 1].order, 900);  // the statistical test comes last
  for (int i = 0; i < count; ++i) EXPECT_EQ(tests[i].run(), 0) << tests[i].name;
}

}  // namespace
