// The fingerprint login library's controller edition: every worker run
// identifies, and nothing is printed.
#include <gtest/gtest.h>

#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "device/hid/ctrl_result.h"
#include "tests/device_controller/edition_support.h"
#include "tests/support/finger_enrolment.h"

namespace {

class FingerprintLoginEdition : public EditionTest {};

TEST_F(FingerprintLoginEdition, IdentifiesOnlyAndStaysSilent) {
  testing::internal::CaptureStdout();
  CCtrlOrvaneSensor ctrl;
  EXPECT_EQ(ctrl.m_bOpened, 0);  // it drives a controller another library opened
  ASSERT_EQ(ctrl.selectDevice(0), 0);
  EXPECT_EQ(ctrl.FP_Certify(), CTRL_ERR_NO_ENROLLED_DATA);

  // Even an enrolment request identifies: with the finger unknown to the
  // (empty) database the run ends without a match and enrols nobody.
  emu_.ctl({"finger", "0", "unknown"});
  ASSERT_EQ(ctrl.StartWorkerThread(kWorkerModeEnroll), 1);
  EXPECT_EQ(ctrl.m_nMode.load(), kWorkerModeIdentify);
  EXPECT_EQ(waitForWorker(ctrl), CTRL_ERR_IDENTIFY_NOT_MATCHED);
  EXPECT_EQ(ctrl.m_nMatchedIndex.load(), -1);
  EXPECT_EQ(ctrl.UpdateDBUserInfo(), 0);
  EXPECT_EQ(ctrl.m_nUserCount, 0);

  // Cancelling a capture that waits for a finger.
  ASSERT_EQ(ctrl.StartWorkerThread(kWorkerModeIdentify), 1);
  ASSERT_TRUE(lumora::test::waitForCapture(ctrl)) << "no capture started";
  EXPECT_EQ(ctrl.FP_Cancel(), 0);
  EXPECT_EQ(waitForWorker(ctrl), CTRL_ERR_CAPTURE_ABORTED);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
