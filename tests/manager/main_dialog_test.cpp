// The main dialog's logic against the emulated token: the device check, the
// applet probe that picks the fourth page, the basic page filled at start,
// and the live-finger-detection level that only the OK button sets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "manager/main_dialog.h"
#include "manager/pages/basic_page.h"
#include "manager/pages/fp_page.h"
#include "manager/pages/ti_page.h"
#include "platform/clock.h"
#include "tests/support/emulator_fixture.h"
#include "ui/scripted_form_view.h"

namespace {

using manager::CRavelinManagerDlg;

constexpr unsigned kSpeedup = 50;

class MainDialog : public ::testing::Test {
 protected:
  int lfdLevel() const {
    const nlohmann::json status = nlohmann::json::parse(emu_.ctl({"status"}));
    return status[0]["lfdLevel"].get<int>();
  }

  lumora::test::EmulatorFixture emu_{lumora::test::EmulatorFixture::Options{kSpeedup}};
  ui::ScriptedFormView view_{kSpeedup};
};

TEST_F(MainDialog, FourthPageFollowsTheInformationApplet) {
  struct Case {
    bool infoApplet;
    const char* fourthTab;
  };
  for (const Case& c : {Case{true, "토큰 정보"}, Case{false, "지문"}}) {
    SCOPED_TRACE(c.fourthTab);
    emu_.ctl({"card", "0", std::string(R"({"cmd":"configure","csn":"0102030405060708","fciVersion":6,"infoApplet":)") +
                               (c.infoApplet ? "true" : "false") + "}"});
    CRavelinManagerDlg dialog;
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.deviceReady());
    EXPECT_EQ(dialog.tabTitles(),
              (std::vector<std::string>{"기본정보", "PIN번호 변경", "토큰초기화", c.fourthTab}));
    for (int tab = 0; tab < 4; ++tab) EXPECT_NE(dialog.page(tab), nullptr) << tab;
    EXPECT_EQ(dialog.tokenInfoPage() != nullptr, c.infoApplet);
    EXPECT_EQ(dialog.fingerprintPage() != nullptr, !c.infoApplet);
    EXPECT_EQ(dialog.page(3)->dialogId(), c.infoApplet ? manager::CTabDlgTI::kDialogId : manager::CTabDlgFP::kDialogId);

    // The basic page was filled before its view existed; the view shows it.
    dialog.basicPage()->attach(&view_);
    EXPECT_EQ(view_.text(manager::CTabDlgBasic::kCardSerialNumber), "0102030405060708");
    // FCI bytes 16..22; the version (byte 19) and the slot count (byte 20) are known.
    const std::string issuer = view_.text(manager::CTabDlgBasic::kIssuerReferenceData);
    EXPECT_EQ(issuer.size(), 14u);
    EXPECT_EQ(issuer.substr(6, 4), "0607") << issuer;
    dialog.basicPage()->attach(nullptr);

    // Only a selected page holds the controller.
    EXPECT_EQ(dialog.page(2)->controller(), nullptr);
    dialog.OnTcnSelchangeTab(2);
    EXPECT_EQ(dialog.page(2)->controller(), dialog.controller());
  }
  EXPECT_TRUE(view_.messageBoxes().empty());
}

TEST_F(MainDialog, WithoutADeviceItSaysSoAndMakesNoPage) {
  emu_.ctl({"unplug", "0"});
  ASSERT_TRUE(emu_.waitForPlugState(0, false));
  CRavelinManagerDlg dialog;
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_FALSE(dialog.deviceReady());
  EXPECT_EQ(view_.messageTexts(), std::vector<std::string>{"장치가 연결되어 있지 않습니다."});
  for (int tab = 0; tab < 4; ++tab) EXPECT_EQ(dialog.page(tab), nullptr);
  EXPECT_TRUE(dialog.tabTitles().empty());
}

TEST_F(MainDialog, OnlyTheOkButtonSetsTheDetectionLevel) {
  const int factory = lfdLevel();
  ASSERT_NE(factory, 2);
  {
    CRavelinManagerDlg dialog;  // left without OK, as "닫 기" does
    ASSERT_TRUE(dialog.OnInitDialog());
  }
  EXPECT_EQ(lfdLevel(), factory);
  CRavelinManagerDlg dialog;
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.OnBnClickedOk();
  EXPECT_EQ(lfdLevel(), 2);
}

// Window-menu commands: the About entry answers ids 0x10 to 0x1F; the
// window's own commands (close 0xF060, minimise 0xF020) and every other id
// are left to the default handling.
TEST(MainDialogWindowMenu, OnlyIds0x10To0x1FAreTheAboutEntry) {
  for (unsigned id : {0x10u, 0x11u, 0x1Fu}) EXPECT_TRUE(CRavelinManagerDlg::OnSysCommand(id)) << std::hex << id;
  for (unsigned id : {0x0u, 0x0Fu, 0x20u, 0x110u, 0x10010u, 0xF020u, 0xF060u})
    EXPECT_FALSE(CRavelinManagerDlg::OnSysCommand(id)) << std::hex << id;
}

}  // namespace
