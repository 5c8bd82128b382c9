// The two builds of the device controller library side by side: the same
// exports but setCaptureTimeout, the second build's trace of ready-made
// APDUs, step lines on the debugger output and never on the host's stdout,
// and in both a failed identification after a success never reports a
// match.
#include <gtest/gtest.h>

#include <string>

#include "device/hid/ctrl_result.h"
#include "tests/device_controller/library_fixture.h"
#include "tests/device_controller/sensorlink_flow.h"

namespace {

struct Build {
  const char* file;
  bool hasCaptureTimeout;
  bool tracesTranceive;
};
const Build kBuilds[] = {{"SensorLink.so", true, false}, {"LumoraPaxelManager.so", false, true}};

class SecondBuild : public LibraryAgainstEmulator, public ::testing::WithParamInterface<Build> {
 protected:
  void SetUp() override {
    std::string missing;
    start(GetParam().file, &missing, true);
    EXPECT_EQ(missing, GetParam().hasCaptureTimeout ? "" : kCaptureTimeoutExportName);
  }
};

TEST_P(SecondBuild, ExportsTheCommonNames) {
  for (const char* name : kCommonExportNames) EXPECT_NE(api_.library.symbol(name), nullptr) << name;
  EXPECT_EQ(api_.library.symbol(kCaptureTimeoutExportName) != nullptr, GetParam().hasCaptureTimeout);
  // Nothing of the C++ inside leaks out.
  EXPECT_EQ(api_.library.symbol("_ZN17CCtrlOrvaneSensor12selectDeviceEiPKhi"), nullptr);
}

TEST_P(SecondBuild, TracesReadyMadeApdusOnlyInTheSecondBuild) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  testing::internal::CaptureStdout();
  const ApduOutcome select = selectTokenAppletThroughExports(api_, 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(select.result, 0);
  EXPECT_EQ(select.sw, 0x9000);
  const std::string debug = debugText();
  const bool traced = debug.find("CCtrlOrvaneSensor::TK_Tranceive \n") != std::string::npos &&
                      debug.find("CCtrlOrvaneSensor::TK_Tranceive err = 0 \n") != std::string::npos;
  EXPECT_EQ(traced, GetParam().tracesTranceive) << debug;
}

// A step error and a refused status word, as the library words them, reach
// the debugger output; the host's stdout gets nothing.
TEST_P(SecondBuild, StepErrorsAndStatusWordsGoToTheDebuggerOutputOnly) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  emu_->ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"A4","sw":"6110"})"});
  emu_->ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"C0","sw":"6A82"})"});
  const unsigned char tokenApplet[] = {0xD4, 0x10, 0x65, 0x09, 0x90, 0x00, 0x80};
  testing::internal::CaptureStdout();
  EXPECT_EQ(api_.FP_CheckID(0, 0), CTRL_ERR_NO_ENROLLED_DATA);
  EXPECT_EQ(api_.selectApplet(0, tokenApplet, sizeof tokenApplet), ECH_ERR_CHECK_STATUS);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::string debug = debugText();
  EXPECT_NE(debug.find("[STEP3] ERROR: FP_CheckID (error code: CTRL_ERR_NO_ENROLLED_DATA)\n"), std::string::npos)
      << debug;
  EXPECT_NE(debug.find("SW1:6A, SW2:82\n"), std::string::npos) << debug;
}

TEST_P(SecondBuild, FailedIdentificationAfterASuccessIsNoMatch) {
  ASSERT_EQ(api_.selectDevice(0, nullptr, 0), 0);
  emu_->ctl({"finger", "0", "unknown", "aaa", "unknown", "aaa", "fake"});
  ASSERT_EQ(enrolThroughExports(api_, 0, kWorkerTimeoutMs).result, 0);
  const WorkerOutcome match = identifyThroughExports(api_, 0, kWorkerTimeoutMs);
  EXPECT_EQ(match.result, 0);
  EXPECT_EQ(match.fingerSlot, 0);

  const WorkerOutcome unknown = identifyThroughExports(api_, 0, kWorkerTimeoutMs);
  EXPECT_EQ(unknown.result, CTRL_ERR_IDENTIFY_NOT_MATCHED);
  EXPECT_NE(unknown.fingerSlot, 0);

  ASSERT_EQ(identifyThroughExports(api_, 0, kWorkerTimeoutMs).result, 0);
  // A fake finger right after a match: no poll of this run may see success.
  ASSERT_EQ(api_.FP_Certify(0), 0);
  unsigned char finger = 0xFF, mode = 0;
  int result = api_.FP_CertifyResult(0, &finger, &mode);
  while (result == CTRL_ERR_IDENTIFY_IS_RUNNING) result = api_.FP_CertifyResult(0, &finger, &mode);
  EXPECT_EQ(result, CTRL_ERR_LFD_FAILED);
  EXPECT_NE(finger, 0);
}

INSTANTIATE_TEST_SUITE_P(Builds, SecondBuild, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<Build>& info) {
                           return std::string(info.param.hasCaptureTimeout ? "SensorLink" : "PaxelManager");
                         });

}  // namespace
