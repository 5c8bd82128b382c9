// Enrols a finger on an emulated sensor through a device controller of the
// test's edition (header only: each test links exactly one edition).
//
//   CCtrlOrvaneSensor controller;
//   ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(controller, emu, "aaa"));
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "device/hid/ctrl_result.h"
#include "tests/support/emulator_fixture.h"

namespace lumora::test {

// Presents `finger` on device 0 and runs one enrolment to its end.
template <typename Controller>
void enrolFinger(Controller& controller, const EmulatorFixture& emu, const std::string& finger) {
  emu.ctl({"finger", "0", finger});
  ASSERT_EQ(controller.FP_Enroll(), 0);
  int result = ECH_ERR_GENERAL;  // what the worker holds while it runs
  uint8_t slot = 0xFF;
  for (int i = 0; i < 200 && (result == ECH_ERR_GENERAL || result == CTRL_ERR_ENROLL_IS_RUNNING); ++i) {
    result = controller.FP_EnrollResult(&slot);
  }
  ASSERT_EQ(result, 0);
}

}  // namespace lumora::test
