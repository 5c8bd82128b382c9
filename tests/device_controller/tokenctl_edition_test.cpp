// The token control library's controller edition: it opens device 0 and
// selects the token applet when it is made, keeps the token information and
// the card serial number, and prints nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device/controller/ctrl_orvane_sensor.h"
#include "device/hid/ctrl_result.h"
#include "tests/device_controller/edition_support.h"

namespace {

class TokenControlEdition : public EditionTest {};

TEST_F(TokenControlEdition, OpensDeviceZeroAndKeepsTheTokenInformation) {
  testing::internal::CaptureStdout();
  CCtrlOrvaneSensor ctrl;
  EXPECT_EQ(ctrl.m_nDeviceIndex, 0);
  EXPECT_EQ(ctrl.m_bOpened, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ctrl.m_TokenInfo), 11), "LumoraToken");
  EXPECT_EQ(std::memcmp(ctrl.m_SelectResponse + 32, ctrl.m_TokenInfo + 80, 8), 0);
  EXPECT_NE(ctrl.m_SelectResponse[32] | ctrl.m_SelectResponse[33], 0);
  // The FCI's first bytes are kept as well.
  EXPECT_EQ(ctrl.m_SelectResponse[0], 0x6F);
  // The device already open is not opened again.
  EXPECT_EQ(ctrl.selectDevice(0), 0);
  EXPECT_EQ(ctrl.selectDevice(1), -1);
  EXPECT_EQ(ctrl.resetToken(), 0);
  EXPECT_EQ(ctrl.FP_Certify(), CTRL_ERR_NO_ENROLLED_DATA);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(TokenControlEdition, DeviceThatIsNoTokenStaysUnselected) {
  emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"A4","sw":"6A82"})"});
  CCtrlOrvaneSensor ctrl;
  EXPECT_EQ(ctrl.m_nDeviceIndex, -1);
  EXPECT_EQ(ctrl.m_bOpened, 1);  // got past the device information
}

}  // namespace
