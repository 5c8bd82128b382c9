// The token manager's main dialog, apart from its widgets: the program's one
// sensor controller, the device check, the applet probe that picks the
// fourth page, the tabs and their pages, and the steps of the OK button.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "device/controller/ctrl_orvane_sensor.h"
#include "manager/page.h"

namespace manager {

class CTabDlgBasic;
class CTabDlgPasswd;
class CTabDlgToken;
class CTabDlgFP;
class CTabDlgTI;

class CRavelinManagerDlg {
 public:
  static constexpr int kTemplateId = 102;
  static constexpr const char* kCaption = "Lumora Token Manager";
  static constexpr const char* kOkLabel = "확인";
  static constexpr const char* kCancelLabel = "닫 기";
  static constexpr const char* kNoDeviceText = "장치가 연결되어 있지 않습니다.";
  // String 101: the window-menu entry that opens the About box, and its
  // command id.
  static constexpr const char* kAboutEntryText = "RavelinManager 정보(&A)...";
  static constexpr unsigned kAboutCommandId = 0x10;

  CRavelinManagerDlg();
  ~CRavelinManagerDlg();
  CRavelinManagerDlg(const CRavelinManagerDlg&) = delete;
  CRavelinManagerDlg& operator=(const CRavelinManagerDlg&) = delete;

  // Creates the controller (which opens device 0), probes the token and
  // creates the pages. False when no device is attached: the message box
  // was shown, no page exists and the dialog ends.
  bool OnInitDialog();
  bool deviceReady() const { return m_bDeviceReady; }

  // The tabs in order; tab 3 is the token information page in token-info
  // mode, else the fingerprint page.
  const std::vector<std::string>& tabTitles() const { return m_tabTitles; }
  Page* page(int tab) const;
  // The selected tab changed: its page gets the controller.
  void OnTcnSelchangeTab(int tab);
  // "확인": the live-finger-detection level set to 2 (its steps' results are
  // not looked at).
  void OnBnClickedOk();
  // A command of the window menu: true for the About entry (ids 0x10 to
  // 0x1F), which the window answers with the modal About box; false leaves
  // the command to the default handling.
  static bool OnSysCommand(unsigned id);

  // "%s ( %s )" with the caption and the program's file version.
  static std::string windowTitle();
  static std::string GetFileVersion();

  CCtrlOrvaneSensor* controller() const { return m_pCtrlOrvaneSensor.get(); }
  CTabDlgBasic* basicPage() const { return m_pTabDlgBasic.get(); }
  CTabDlgTI* tokenInfoPage() const { return m_pTabDlgTI.get(); }
  CTabDlgFP* fingerprintPage() const { return m_pTabDlgFP.get(); }

 private:
  std::unique_ptr<CTabDlgBasic> m_pTabDlgBasic;
  std::unique_ptr<CTabDlgFP> m_pTabDlgFP;
  std::unique_ptr<CTabDlgPasswd> m_pTabDlgPasswd;
  std::unique_ptr<CTabDlgToken> m_pTabDlgToken;
  std::unique_ptr<CTabDlgTI> m_pTabDlgTI;
  // Destroyed before the pages are (they only point at it).
  std::unique_ptr<CCtrlOrvaneSensor> m_pCtrlOrvaneSensor;
  bool m_bDeviceReady = false;
  std::vector<std::string> m_tabTitles;
};

}  // namespace manager
