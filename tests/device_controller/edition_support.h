// Shared by the tests of the controller editions other than the device
// controller library's: a fresh emulated token on the fast clock.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/wait_until.h"

inline constexpr unsigned kEditionClockSpeedup = 50;

class EditionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { plat::setClockSpeedup(kEditionClockSpeedup); }
  lumora::test::EmulatorFixture emu_{lumora::test::EmulatorFixture::Options{kEditionClockSpeedup}};
};

// The outcome of a worker run polled through the controller's members, the
// way the fingerprint login's prompt reads them.
template <typename Controller>
int waitForWorker(const Controller& c) {
  EXPECT_TRUE(lumora::test::waitUntil([&] { return c.m_bBusy.load() == 0; })) << "the worker never ended";
  return static_cast<int8_t>(c.m_nResult.load());
}
