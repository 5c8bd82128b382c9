/*
 * Sets up the one sensor controller, picks and fills the pages, and routes tab changes to them.
 * OnInitDialog comes first: until it succeeds, page() gives nullptr for every tab. It hands no
 * page the controller; a page gets that when OnTcnSelchangeTab runs for its tab. OnBnClickedOk
 * goes past the pages and sends its commands to the sensor itself.
 */
#include "manager/main_dialog.h"

#include "device/hid/orvane_hid_sensor.h"
#include "manager/pages/basic_page.h"
#include "manager/pages/fp_page.h"
#include "manager/pages/passwd_page.h"
#include "manager/pages/ti_page.h"
#include "manager/pages/token_page.h"
#include "platform/message_box.h"

#ifndef LUMORA_MANAGER_FILE_VERSION
#define LUMORA_MANAGER_FILE_VERSION ""
#endif

namespace manager {

namespace {
constexpr HidCommandId kGetLfdLevel = 3332;
constexpr HidCommandId kSetLfdLevel = 3333;
constexpr uint8_t kLfdLevelOnLeaving = 2;
constexpr int kLfdReplyArea = 63;
constexpr int kIssuerReferenceAt = 16;  // in the token applet's SELECT reply
constexpr int kCardSerialAt = 32;       // where selectApplet keeps it
}  // namespace

CRavelinManagerDlg::CRavelinManagerDlg() = default;
// Defined here because the header only forward-declares the page classes, and unique_ptr needs the
// complete types to delete them.
CRavelinManagerDlg::~CRavelinManagerDlg() = default;

bool CRavelinManagerDlg::OnInitDialog() {
  m_pCtrlOrvaneSensor = std::make_unique<CCtrlOrvaneSensor>();
  CCtrlOrvaneSensor& ctrl = *m_pCtrlOrvaneSensor;
  // The null test must stay first, since the count is read through the same pointer. On failure
  // the controller object stays, so controller() is not null even then.
  if (ctrl.m_pHidSensor == nullptr || ctrl.m_pHidSensor->getDeviceCount() == 0) {
    plat::messageBox(kNoDeviceText);
    m_bDeviceReady = false;
    return false;
  }
  m_bDeviceReady = true;
  // Neither result is looked at: a token without the information applet
  // gets the fingerprint page, one that cannot be selected an empty serial
  // number.
  ctrl.ProbeTokenInfoApplet();
  ctrl.selectApplet();

  // Read after the probe, and once, so that the fourth title and the page created below agree.
  const bool tokenInfoMode = ctrl.m_bTokenInfoMode != 0;
  m_tabTitles = {"기본정보", "PIN번호 변경", "토큰초기화", tokenInfoMode ? "토큰 정보" : "지문"};

  m_pTabDlgBasic = std::make_unique<CTabDlgBasic>();
  m_pTabDlgBasic->SetIssuerReferenceData(ctrl.m_SelectResponse + kIssuerReferenceAt);
  m_pTabDlgBasic->SetCardSerialNumber(ctrl.m_SelectResponse + kCardSerialAt);
  m_pTabDlgPasswd = std::make_unique<CTabDlgPasswd>();
  m_pTabDlgToken = std::make_unique<CTabDlgToken>();
  if (tokenInfoMode) {
    m_pTabDlgTI = std::make_unique<CTabDlgTI>();
  } else {
    m_pTabDlgFP = std::make_unique<CTabDlgFP>();
    m_pTabDlgFP->InitSpinControls();
  }
  return true;
}

Page* CRavelinManagerDlg::page(int tab) const {
  switch (tab) {
    case 0: return m_pTabDlgBasic.get();
    case 1: return m_pTabDlgPasswd.get();
    case 2: return m_pTabDlgToken.get();
    // At most one of the two pages exists.
    case 3: return m_pTabDlgTI ? static_cast<Page*>(m_pTabDlgTI.get()) : m_pTabDlgFP.get();
    default: return nullptr;
  }
}

void CRavelinManagerDlg::OnTcnSelchangeTab(int tab) {
  if (Page* p = page(tab)) p->SetController(m_pCtrlOrvaneSensor.get());
}

void CRavelinManagerDlg::OnBnClickedOk() {
  // Covers a call before OnInitDialog or after it found no sensor.
  if (!m_pCtrlOrvaneSensor || m_pCtrlOrvaneSensor->m_pHidSensor == nullptr) return;
  COrvaneHidSensor& sensor = *m_pCtrlOrvaneSensor->m_pHidSensor;
  uint8_t reply[kLfdReplyArea] = {};
  sensor.SendCommand(kGetLfdLevel, reply, sizeof reply, nullptr);
  uint8_t level[1] = {kLfdLevelOnLeaving};
  sensor.SendCommand(kSetLfdLevel, level, sizeof level, nullptr);
  sensor.SendCommand(kGetLfdLevel, reply, sizeof reply, nullptr);
}

// The low four bits do not matter: 0x13 matches, 0x20 does not.
bool CRavelinManagerDlg::OnSysCommand(unsigned id) { return id >= kAboutCommandId && id <= kAboutCommandId + 0xF; }

std::string CRavelinManagerDlg::GetFileVersion() { return LUMORA_MANAGER_FILE_VERSION; }

std::string CRavelinManagerDlg::windowTitle() {
  return std::string(kCaption) + " ( " + GetFileVersion() + " )";
}

}  // namespace manager
