// The PIN change and the token reset in token-info mode with the program's
// own fingerprint login: LumoraTokenAPI.so loaded as the program loads it,
// its prompt on the scripted view, the finger queued on the device. The
// operation runs only after a matching finger, and the user API session is
// closed when it ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager/pages/passwd_page.h"
#include "manager/pages/token_page.h"
#include "manager/token_api.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/page_fixture.h"

namespace {

using namespace manager_test;
using manager::CTabDlgPasswd;
using manager::CTabDlgToken;
using manager::CTokenApi;

constexpr const char* kResetPin = "47120359";
constexpr const char* kOwnersPin = "11112222";
constexpr const char* kNewPin = "12345678";
constexpr const char* kFingerFailed = "지문 인증을 실패하였습니다.";

class FingerprintLoginPages : public ManagerToken {
 protected:
  void SetUp() override {
    ManagerToken::SetUp();
    loadDirectory(knownDirectory());
    ASSERT_EQ(ctrl_.m_bTokenInfoMode, 1);
  }
  void setPin(const char* pin) const {
    emu_.ctl({"card", "0", std::string(R"({"cmd":"set-pin","pin":")") + pin + R"(","tries":5})"});
  }
  std::vector<std::string> messagesSince(size_t before) const {
    const std::vector<std::string> all = view_.messageTexts();
    return {all.begin() + static_cast<long>(before), all.end()};
  }

  CCtrlOrvaneSensor ctrl_;
};

TEST_F(FingerprintLoginPages, PinChangeAndResetWaitForAMatchingFinger) {
  struct Case {
    const char* name;
    bool enrolled;
    const char* finger;
    bool reset;  // the token page, else the PIN page
    std::vector<std::string> messages;
    const char* pinAfter;
    bool directoryRewritten;
    size_t closes;  // user API sessions closed by the operation
  };
  const Case cases[] = {
      {"PIN change, no fingerprint held", false, "aaa", false, {CTokenApi::kNoFingerprintText, kFingerFailed},
       kOwnersPin, false, 0},
      {"PIN change, unknown finger", true, "unknown", false, {kFingerFailed}, kOwnersPin, false, 1},
      {"PIN change, enrolled finger", true, "aaa", false, {"PIN번호가 변경이 되었습니다."}, kNewPin, false, 1},
      {"reset, unknown finger", true, "unknown", true, {kFingerFailed}, kOwnersPin, false, 1},
      {"reset, enrolled finger", true, "aaa", true, {"초기화가 완료되었습니다."}, kResetPin, true, 1},
  };
  const std::vector<uint8_t> original = knownDirectory();
  std::vector<uint8_t> withoutKeys = original;
  for (size_t at : {11, 12, 14, 15, 30, 31, 50, 51, 70, 71}) withoutKeys[at] = '0';
  std::fill(withoutKeys.begin() + 76, withoutKeys.end(), 0);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.enrolled && ctrl_.FP_CheckID(0) != 0) ASSERT_NO_FATAL_FAILURE(lumora::test::enrolFinger(ctrl_, emu_, "aaa"));
    setPin(kOwnersPin);
    emu_.ctl({"finger", "0", c.finger});
    const size_t closes = closesSent();
    const size_t boxes = view_.messageBoxes().size();
    if (c.reset) {
      CTabDlgToken page;
      page.SetController(&ctrl_);
      page.attach(&view_);
      page.onCommand(CTabDlgToken::kInitButton);
      page.attach(nullptr);
    } else {
      CTabDlgPasswd page;
      page.SetController(&ctrl_);
      page.attach(&view_);
      view_.type(CTabDlgPasswd::kOldPin, kOwnersPin);
      view_.type(CTabDlgPasswd::kNewPin, kNewPin);
      view_.type(CTabDlgPasswd::kConfirmPin, kNewPin);
      page.onCommand(CTabDlgPasswd::kChangeButton);
      page.attach(nullptr);
    }
    EXPECT_EQ(messagesSince(boxes), c.messages);
    EXPECT_EQ(closesSent(), closes + c.closes);
    EXPECT_EQ(cardDirectory(), c.directoryRewritten ? withoutKeys : original);
    // The fingerprints stay: in token-info mode a reset keeps them.
    if (c.enrolled) EXPECT_EQ(ctrl_.FP_CheckID(0), 0);
    EXPECT_EQ(manager::test::verifyOnCard(ctrl_, c.pinAfter), 0x9000);
    emu_.ctl({"finger", "0", "--clear"});
  }
}

}  // namespace
