// A test with a fresh emulated token and one build of the device controller
// library loaded by file name. The library is unloaded before the emulator
// stops, so its workers are joined while the device still answers.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tests/device_controller/sensorlink_binding.h"
#include "tests/support/emulator_fixture.h"

inline constexpr unsigned kDeviceTestClockSpeedup = 50;
inline constexpr uint64_t kWorkerTimeoutMs = 120000;

class LibraryAgainstEmulator : public ::testing::Test {
 protected:
  // The library keeps a clock of its own: it reads the speed-up from the
  // environment when it first looks at the time, after it is loaded.
  static void SetUpTestSuite() {
    plat::setClockSpeedup(kDeviceTestClockSpeedup);
    setenv("LUMORA_CLOCK_SPEEDUP", std::to_string(kDeviceTestClockSpeedup).c_str(), 1);
  }

  // Starts the emulator and loads `file`; `missing` gets the unbound names.
  // With `debugToFile` the library's debugger output goes to a file of this
  // test (debugText); the library reads LUMORA_DEBUG when it first writes.
  void start(const char* file, std::string* missing, bool debugToFile = false) {
    emu_ = std::make_unique<lumora::test::EmulatorFixture>(
        lumora::test::EmulatorFixture::Options{kDeviceTestClockSpeedup});
    if (debugToFile) setenv("LUMORA_DEBUG", ("file:" + debugPath()).c_str(), 1);
    ASSERT_TRUE(api_.load(SensorLinkBinding::deliverablePath(file), missing)) << *missing;
  }
  void TearDown() override {
    api_.library.close();
    unsetenv("LUMORA_DEBUG");
    emu_.reset();
  }
  std::string debugPath() const { return emu_->directory() + "/library.debug"; }
  std::string debugText() const {
    std::ifstream in(debugPath());
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::unique_ptr<lumora::test::EmulatorFixture> emu_;
  SensorLinkBinding api_;
};
