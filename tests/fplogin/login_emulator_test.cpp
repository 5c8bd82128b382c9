// BioAuthLogin of the built library over the emulated token, with the
// controller made as the token control library makes it, and the prompt
// scripted from files (LUMORA_UI=scripted): every result code of the login.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "fplogin/bio_auth.h"
#include "platform/clock.h"
#include "platform/dynload.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/finger_enrolment.h"
#include "ui/helper_protocol.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

class LoginOverEmulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = "/tmp/lumora_fplogin_" + std::to_string(getpid());
    setenv("LUMORA_UI", "scripted", 1);
    setenv("LUMORA_UI_SCRIPT", (base_ + ".script").c_str(), 1);
    setenv("LUMORA_UI_RECORD", (base_ + ".record").c_str(), 1);
  }

  void SetUp() override {
    // The device keeps real time, so a finger that never comes outlasts the
    // prompt's own (fast-clock) wait.
    emulator_ = std::make_unique<lumora::test::EmulatorFixture>(lumora::test::EmulatorFixture::Options{1});
    library_ = plat::Library(std::string(getenv("LUMORA_OUT")) + "/" + plat::mapLibraryName("LumoraTokenAuth.dll"));
    ASSERT_TRUE(library_) << library_.error();
    login_ = library_.function<BioAuthLoginFn>("BioAuthLogin");
    logout_ = library_.function<BioAuthLogoutFn>("BioAuthLogout");
    controller_ = std::make_unique<CCtrlOrvaneSensor>();
    ASSERT_TRUE(controller_->isOpened());
    enrol("aaa");
  }

  void TearDown() override {
    if (logout_) logout_();
    controller_.reset();
    emulator_.reset();
    remove((base_ + ".script").c_str());
    remove((base_ + ".record").c_str());
  }

  void enrol(const std::string& finger) { lumora::test::enrolFinger(*controller_, *emulator_, finger); }

  void present(const std::vector<std::string>& fingers) {
    std::vector<std::string> args = {"finger", "0"};
    args.insert(args.end(), fingers.begin(), fingers.end());
    emulator_->ctl(args);
  }

  // One prompt: the script's presses, then the login's result and what it showed.
  int32_t loginWith(const Lines& script, CCtrlOrvaneSensor* controller) {
    std::ofstream out(base_ + ".script", std::ios::trunc);
    for (const auto& fields : script) out << ui::helper::encodeLine(fields);
    out.close();
    remove((base_ + ".record").c_str());
    return login_(controller);
  }

  Lines record() const {
    Lines lines;
    std::ifstream in(base_ + ".record");
    for (std::string line; std::getline(in, line);) lines.push_back(ui::helper::decodeLine(line));
    return lines;
  }
  std::vector<std::string> recorded(const std::string& kind, size_t field) const {
    std::vector<std::string> out;
    for (const auto& l : record())
      if (l[0] == kind && l.size() > field) out.push_back(l[field]);
    return out;
  }

  static std::string base_;
  std::unique_ptr<lumora::test::EmulatorFixture> emulator_;
  plat::Library library_;
  BioAuthLoginFn login_ = nullptr;
  BioAuthLogoutFn logout_ = nullptr;
  std::unique_ptr<CCtrlOrvaneSensor> controller_;
};

std::string LoginOverEmulator::base_;

const std::string kSuccess = "지문인증 성공!!";
const std::string kMismatch = "입력된 지문이 일치하지 않습니다.\r\n다시 입력해 주세요";

TEST_F(LoginOverEmulator, ResultTable) {
  struct Case {
    const char* name;
    std::vector<std::string> fingers;
    Lines script;
    int32_t result;
    int mismatches;
  };
  const std::vector<std::string> five(5, "unknown"), six(6, "unknown");
  std::vector<std::string> fiveThenMatch = five;
  fiveThenMatch.push_back("aaa");
  std::vector<Case> cases = {
      {"match", {"aaa"}, {}, 0, 0},
      {"five mismatches then a match", fiveThenMatch, {}, 0, 5},
      {"six mismatches", six, {}, 133, 6},
      {"cancel", {}, {{"press", "cancel", "1", "3", "지문을 인증해 주세요"}}, 105, 0},
      {"time-out", {}, {}, 132, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.fingers.empty()) present(c.fingers);
    EXPECT_EQ(loginWith(c.script, controller_.get()), c.result);
    std::vector<std::string> moments = recorded("moment", 2);
    EXPECT_EQ(std::count(moments.begin(), moments.end(), kMismatch), c.mismatches);
    EXPECT_EQ(std::count(moments.begin(), moments.end(), kSuccess), c.result == 0 ? 1 : 0);
    EXPECT_EQ(recorded("open", 0).size(), 1u);
    EXPECT_EQ(recorded("close", 0).size(), 1u);
    if (c.result == 0) {
      EXPECT_EQ(loginWith({}, controller_.get()), 0);
      EXPECT_TRUE(record().empty()) << "a remembered login showed a prompt";
      EXPECT_EQ(loginWith({}, nullptr), 0) << "remembered until logout";
    }
    EXPECT_EQ(logout_(), 0);
    emulator_->ctl({"finger", "0", "--clear"});
    EXPECT_EQ(controller_->m_bBusy.load(), 0) << "the prompt left a worker running";
  }
}

TEST_F(LoginOverEmulator, NullControllerIsNotConnected) {
  EXPECT_EQ(loginWith({}, nullptr), 135);
  EXPECT_EQ(recorded("msgbox", 3), (std::vector<std::string>{"장치가 연결되어 있지 않습니다."}));
}

TEST_F(LoginOverEmulator, NoEnrolledFingerShowsItsMessageBox) {
  ASSERT_EQ(controller_->FP_DeleteAllFP(), 0);
  EXPECT_EQ(loginWith({}, controller_.get()), 131);
  EXPECT_EQ(recorded("msgbox", 3), (std::vector<std::string>{"등록된 지문이 없습니다."}));
  EXPECT_EQ(recorded("moment", 2).back(), "지문을 등록해 주세요");
}

// After a verified login and a logout, a finger that the device does not
// accept must never come back as the earlier match.
TEST_F(LoginOverEmulator, AFailedIdentificationIsNeverAMatch) {
  present({"aaa"});
  ASSERT_EQ(loginWith({}, controller_.get()), 0);
  ASSERT_EQ(logout_(), 0);
  // A fake finger fails the live-finger check, which the prompt reports as a
  // time-out once its poll runs out; an unknown one is a mismatch, six of them 133.
  const struct {
    const char* finger;
    int32_t result;
  } cases[] = {{"fake", 132}, {"unknown", 133}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.finger);
    present(std::vector<std::string>(6, c.finger));
    EXPECT_EQ(loginWith({}, controller_.get()), c.result);
    std::vector<std::string> moments = recorded("moment", 2);
    EXPECT_EQ(std::count(moments.begin(), moments.end(), kSuccess), 0);
    ASSERT_EQ(logout_(), 0);
    emulator_->ctl({"finger", "0", "--clear"});
  }
}

}  // namespace
