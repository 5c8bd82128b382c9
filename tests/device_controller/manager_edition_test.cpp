// The token manager's controller edition: device 0 opened when it is made,
// the information-applet probe, the PIN change with its messages, the reset
// that lets 6925 pass, and ready-made APDUs answered with their data and
// status word apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "device/hid/ctrl_result.h"
#include "platform/message_box.h"
#include "tests/device_controller/edition_support.h"

namespace {

class ManagerEdition : public EditionTest {
 protected:
  void SetUp() override {
    plat::setMessageBoxHandler([this](const plat::MessageBoxRequest& r) {
      boxes_.push_back(r.text);
      return plat::IDOK;
    });
  }
  void TearDown() override { plat::setMessageBoxHandler({}); }

  // VERIFY through the ready-made path; the status word of the reply.
  uint16_t verify(CCtrlOrvaneSensor& ctrl, const std::string& pin) {
    std::vector<uint8_t> apdu = {0x00, 0x20, 0x00, 0x01, static_cast<uint8_t>(pin.size())};
    apdu.insert(apdu.end(), pin.begin(), pin.end());
    uint8_t reply[8] = {};
    int length = sizeof reply;
    uint16_t sw = 0;
    EXPECT_EQ(ctrl.TK_Tranceive(apdu.data(), static_cast<int>(apdu.size()), reply, &length, &sw), 0);
    EXPECT_EQ(length, 0);  // the status bytes come as the status word alone
    return sw;
  }

  std::vector<std::string> boxes_;
};

TEST_F(ManagerEdition, ProbesTheInformationApplet) {
  CCtrlOrvaneSensor ctrl;
  ASSERT_EQ(ctrl.m_nDeviceIndex, 0);
  EXPECT_EQ(ctrl.ProbeTokenInfoApplet(), 1);
  EXPECT_EQ(ctrl.m_bTokenInfoMode, 1);
  emu_.ctl({"card", "0", R"({"cmd":"configure","infoApplet":false})"});
  EXPECT_EQ(ctrl.ProbeTokenInfoApplet(), ECH_ERR_CHECK_STATUS);
  EXPECT_EQ(ctrl.m_bTokenInfoMode, 0);
}

// The mode is decided while the device is opened: a page that finds the
// controller opened never reads a mode the probe has not set.
TEST_F(ManagerEdition, TokenInfoModeIsSetWhenTheControllerIsOpened) {
  struct Case {
    const char* name;
    bool infoApplet;
    const char* selectSw;  // injected answer to the information applet's SELECT
    int32_t mode;
    const char* getResponse;  // a GET RESPONSE the probe must send
  };
  const Case cases[] = {
      {"present", true, nullptr, 1, nullptr},
      {"absent", false, nullptr, 0, nullptr},
      {"chained answer", false, "6110", 1, "card apdu > 00C0000010\n"},
      {"refused", true, "6A82", 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.ctl({"card", "0", std::string(R"({"cmd":"configure","infoApplet":)") +
                               (c.infoApplet ? "true" : "false") + "}"});
    emu_.ctl({"trace", "--clear"});
    if (c.selectSw != nullptr) {
      emu_.ctl({"card", "0", std::string(R"({"cmd":"inject","cla":"00","ins":"A4","sw":")") +
                                 c.selectSw + R"("})"});
    }
    CCtrlOrvaneSensor ctrl;
    ASSERT_TRUE(ctrl.isOpened());
    EXPECT_EQ(ctrl.m_nDeviceIndex, 0);
    EXPECT_EQ(ctrl.m_bTokenInfoMode, c.mode);
    if (c.getResponse != nullptr) {
      EXPECT_NE(emu_.traceText().find(c.getResponse), std::string::npos) << emu_.traceText();
    }
  }
  // The matched user id has one form in every edition: the narrow device id.
  static_assert(std::is_same_v<decltype(CCtrlOrvaneSensor::m_strMatchedID), lumora::ctrl::MatchedUserId>);
}

TEST_F(ManagerEdition, ChangesThePinAndTellsWhyNot) {
  CCtrlOrvaneSensor ctrl;
  ASSERT_EQ(ctrl.selectApplet(), 0);
  const std::string resetPin = "47120359";
  const uint8_t wrong[] = {'0', '0', '0', '0', '0', '0', '0', '0'};
  const uint8_t fresh[] = {'1', '2', '3', '4', '5', '6', '7', '8'};
  EXPECT_EQ(ctrl.ChangePin(wrong, 8, fresh), ECH_ERR_CHECK_STATUS);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "비밀번호가 올바르지 않습니다. (재시도 횟수 : 4번 남았습니다.)!!");
  EXPECT_EQ(ctrl.ChangePin(reinterpret_cast<const uint8_t*>(resetPin.data()), 8, fresh), 0);
  EXPECT_EQ(verify(ctrl, "12345678"), 0x9000);
  EXPECT_EQ(ctrl.ChangePin(nullptr, 8, fresh), ECH_ERR_INVALID_PARAMETER);

  emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"20","sw":"6984"})"});
  EXPECT_EQ(ctrl.ChangePin(fresh, 8, fresh), ECH_ERR_CHECK_STATUS);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "토큰이 블럭되었습니다. 초기화 후 사용하십시오!!");

  // A status word with its top bit set is printed as the four hex digits.
  emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"20","sw":"9F10"})"});
  EXPECT_EQ(ctrl.ChangePin(fresh, 8, fresh), ECH_ERR_CHECK_STATUS);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2], "알 수 없는 오류가 발생하였습니다(오류코드 : 0x9F10)!!");
}

TEST_F(ManagerEdition, ResetLetsAnUntouchedSlotListPass) {
  CCtrlOrvaneSensor ctrl;
  ASSERT_EQ(ctrl.selectApplet(), 0);
  emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"00","ins":"DA","sw":"6925"})"});
  emu_.ctl({"card", "0", R"({"cmd":"inject","cla":"90","ins":"0C","p1":5,"sw":"6985"})"});
  EXPECT_EQ(ctrl.resetToken(), 0);
  EXPECT_EQ(verify(ctrl, "47120359"), 0x9000);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ManagerEdition, ReplyLongerThanTheBufferIsAnError) {
  CCtrlOrvaneSensor ctrl;
  ASSERT_EQ(ctrl.selectApplet(), 0);
  const uint8_t getInfo[] = {0x00, 0xCA, 0x01, 0x11, 0x5E};
  uint8_t reply[96] = {};
  int length = 93;
  uint16_t sw = 0;
  EXPECT_EQ(ctrl.TK_Tranceive(getInfo, sizeof getInfo, reply, &length, &sw), ECH_ERR_GENERAL);
  // The 94 data bytes fit; SW1 SW2 are stripped from the reply and given as
  // the status word, so the card serial number stands at bytes 80..87.
  length = 94;
  EXPECT_EQ(ctrl.TK_Tranceive(getInfo, sizeof getInfo, reply, &length, &sw), 0);
  EXPECT_EQ(length, 94);
  EXPECT_EQ(sw, 0x9000);
  EXPECT_EQ(std::memcmp(reply + 80, ctrl.m_SelectResponse + 32, 8), 0);
}

}  // namespace
