// Finger steps on an emulated sensor through a device controller of the
// test's edition (header only: each test links exactly one edition).
//
//   CCtrlOrvaneSensor controller;
//   ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, emu, "aaa"));
//   ASSERT_TRUE(lumora::test::waitForCapture(controller));
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "device/hid/ctrl_result.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/wait_until.h"

namespace lumora::test {

// Presents `finger` on device 0 and runs one enrolment to its end.
template <typename Controller>
void enrolFinger(Controller& controller, const EmulatorFixture& emu, const std::string& finger) {
  emu.ctl({"finger", "0", finger});
  ASSERT_EQ(controller.FP_Enroll(), 0);
  int result = ECH_ERR_GENERAL;  // what the worker holds while it runs
  uint8_t slot = 0xFF;
  // Each call settles for a while on the test's clock, which may run fast:
  // the bound is real time.
  waitUntil([&] {
    result = controller.FP_EnrollResult(&slot);
    return result != ECH_ERR_GENERAL && result != CTRL_ERR_ENROLL_IS_RUNNING;
  }, kGenerousWait, std::chrono::milliseconds(0));
  ASSERT_EQ(result, 0);
  // The result is out a little before the worker thread has wound down; a
  // login started in between would be refused as an enrolment running.
  ASSERT_TRUE(waitUntil([&] { return controller.m_bBusy.load() == 0; })) << "the enrolment worker never ended";
}

// Waits until the device reports a capture in progress; false when none
// started within the bound.
template <typename Controller>
bool waitForCapture(Controller& controller) {
  return waitUntil([&] {
    uint8_t mode = 0, state = 0;
    return controller.FP_GetState(&mode, &state) == 0 && state == 1;
  });
}

}  // namespace lumora::test
