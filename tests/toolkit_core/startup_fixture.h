// Runs the toolkit start-up once for the test program, as the PKCS#11
// module's load does.
#pragma once
#include <gtest/gtest.h>

#include "crypto/module_state.h"
#include "crypto/toolkit.h"

class ToolkitStarted : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(QVToolkit_Startup(), 0);
    ASSERT_EQ(QVCrypto_GetState(), QV_STATE_OPERATIONAL);
  }
};

inline const ::testing::Environment* const g_toolkitStarted =
    ::testing::AddGlobalTestEnvironment(new ToolkitStarted);
