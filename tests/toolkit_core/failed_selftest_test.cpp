// A start-up whose self-tests fail (the platform's random source is down):
// the tables are still filled, the state word says failed, and every
// guarded entry refuses work for the rest of the process.
#include <gtest/gtest.h>

#include "crypto/drbg.h"
#include "crypto/hash.h"
#include "crypto/hmac.h"
#include "crypto/module_state.h"
#include "crypto/random.h"
#include "crypto/toolkit.h"
#include "platform/random.h"

namespace {

TEST(FailedSelfTest, ModuleStaysRefusing) {
  plat::setRandomSourceForTest([](void*, size_t) { return false; });
  ASSERT_EQ(QVToolkit_Startup(), 0);
  EXPECT_EQ(QVCrypto_GetState(), QV_STATE_FAILED);
  EXPECT_NE(g_QVCryptoOps.randomGenerate, nullptr);
  EXPECT_NE(g_QVBaseApi.logOpen, nullptr);

  // The source coming back changes nothing: a failed module stays failed.
  plat::setRandomSourceForTest({});
  EXPECT_EQ(QVCrypto_Initialize(), 0);
  EXPECT_EQ(QVCrypto_GetState(), QV_STATE_FAILED);
  uint8_t out[64];
  const uint8_t data[3] = {'a', 'b', 'c'};
  EXPECT_EQ(QVRandom_Generate(out, 16), 15);
  EXPECT_EQ(QVRandom_Seed(data, 3), -1);  // never instantiated
  EXPECT_EQ(QVHash_Digest(out, QV_HASH_SHA256, data, 3), 15);
  QVHmacContext hmac;
  EXPECT_EQ(QVHmac_Init(&hmac, QV_HASH_SHA256, data, 3), 15);
  size_t length = 0;
  EXPECT_EQ(QVHmac_Compute(QV_HASH_SHA256, data, 3, data, 3, out, &length), 15);
  QVDrbgContext* ctx = nullptr;
  ASSERT_EQ(QVDrbg_NewContext(&ctx), 0);
  QVDrbgParams params{};
  params.hash = QV_HASH_SHA256;
  EXPECT_EQ(QVDrbg_InstantiateParams(ctx, &params), 15);
  QVDrbg_FreeContext(ctx);
}

}  // namespace
