/*
 * Returns the token to its first state. OnBnClickedInitToken asks for a fingerprint login in
 * token-info mode, selects the applet, resets the token and then rewrites the directory. The
 * directory travels through m_Directory: ReadTokenDirectory fills it and WriteTokenDirectory sends
 * it back, so the read has to come first.
 */
#include "manager/pages/token_page.h"

#include <cstdio>

#include "platform/debug_sink.h"
#include "platform/message_box.h"
#include "platform/settings.h"

namespace manager {

namespace {
constexpr const char* kPurpose = "토큰 PIN번호를 분실하였건, 사용중인 제품을 처음 상태로 설정합니다.";
constexpr const char* kWarning = "초기화후에는 모든정보가 삭제되므로 주의하시기 바랍니다.";
constexpr const char* kPurposeInfoMode = "핀번호와 공인인증서를 초기화합니다.";
constexpr const char* kWarningInfoMode = "등록된 사용자만이 핀초기화를 진행 할 수 있습니다.";
}  // namespace

std::string CTabDlgToken::resetPinText() {
  // The setting is read on each call, so a layout shows the reset PIN as it was when the layout
  // was built.
  return "초기화후에는 PIN번호가 초기값('" + plat::settings().resetPin + "')으로 변경됩니다.";
}

PageLayout CTabDlgToken::layout() const {
  return {{
      {label(kPurpose, kPurposeText)},
      {label(kWarning, kWarningText)},
      {label(resetPinText(), kResetPinText)},
      {button(kInitButton, "토큰초기화")},
  }};
}

void CTabDlgToken::onCommand(int controlId) {
  if (controlId == kInitButton) OnBnClickedInitToken();
}

void CTabDlgToken::SetController(CCtrlOrvaneSensor* controller) {
  // The base class stores the pointer that the handlers use, so this call must stay in the
  // override.
  Page::SetController(controller);
  if (controller != nullptr && controller->m_bTokenInfoMode != 0) {
    setText(kPurposeText, kPurposeInfoMode);
    setText(kWarningText, kWarningInfoMode);
  }
}

int CTabDlgToken::ReadTokenDirectory() {
  if (m_pCtrlOrvaneSensor == nullptr) return 1;
  // Separates a failed applet selection from other read failures; it only adds a debug line, and
  // the result is returned either way.
  bool selectFailed = false;
  const int result = readTokenDirectory(*m_pCtrlOrvaneSensor, m_Directory, &selectFailed);
  if (selectFailed) plat::debugOutput("apduSelectTokenApplet50 fail\n");
  return result;
}

int CTabDlgToken::WriteTokenDirectory() {
  if (m_pCtrlOrvaneSensor == nullptr) return 1;
  return writeResetDirectory(*m_pCtrlOrvaneSensor, m_Directory);
}

void CTabDlgToken::OnBnClickedInitToken() {
  if (m_pCtrlOrvaneSensor == nullptr) {
    plat::messageBox("m_pCtrlOrvaneSensor is NULL");
    return;
  }
  const bool tokenInfoMode = m_pCtrlOrvaneSensor->m_bTokenInfoMode != 0;
  // Held until the handler ends, so the login object outlives the reset and the directory write.
  // Outside token-info mode a nullptr is accepted.
  const std::unique_ptr<FingerprintLogin> tokenApi = binder_();
  if (tokenInfoMode && (tokenApi == nullptr || !tokenApi->LoginWithFingerprint(m_pCtrlOrvaneSensor))) {
    plat::messageBox("지문 인증을 실패하였습니다.");
    return;
  }

  m_pCtrlOrvaneSensor->selectApplet();
  int result = m_pCtrlOrvaneSensor->resetToken();
  // A reset that failed part-way leaves keys on the token: the directory
  // keeps naming them and the fingerprints stay, so the owner can still log
  // in and try again.
  if (result == 0) {
    // Nothing is written after a failed read, as m_Directory would not hold the token's data; 1
    // then stands for the failure.
    const int written = ReadTokenDirectory() == 0 ? WriteTokenDirectory() : 1;
    // Blanks the record with '0' characters whether or not the write worked.
    m_Directory.fill('0');
    // In token-info mode the fingerprints stay and the directory step decides the outcome;
    // otherwise the outcome is that of the deletion.
    result = tokenInfoMode ? written : m_pCtrlOrvaneSensor->FP_DeleteAllFP();
  }
  if (result != 0) {
    char message[160];
    std::snprintf(message, sizeof message, "오류가 발생하였습니다. (%0X)\n잠시뒤에 다시 시도하여 주십시요.",
                  static_cast<unsigned>(result));
    plat::messageBox(message);
    return;
  }
  plat::messageBox("초기화가 완료되었습니다.");
}

}  // namespace manager
