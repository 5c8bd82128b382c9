/*
 * Reads the token's directory in one user API session and shows it in read-only fields. The
 * constructor creates the binding, so api_ is set before a button can be pressed. ReadTokenInfo
 * opens the session and logs in, ReadTokenDirectory fills record_, and showDirectory turns it into
 * texts.
 */
#include "manager/pages/ti_page.h"

#include <memory>
#include <string>

#include "manager/directory_view.h"
#include "platform/message_box.h"

namespace manager {

namespace {
// The character '0', not a zero byte.
constexpr uint8_t kUnset = '0';
}  // namespace

CTabDlgTI::CTabDlgTI() : Page(kDialogId) { BindTokenApi(); }

void CTabDlgTI::BindTokenApi() { api_ = std::make_unique<TokenApiBinding>(); }

PageLayout CTabDlgTI::layout() const {
  PageLayout l;
  l.rows = {
      {group("사업자 정보")},
      {label("사업자번호 : "), readOnly(kBusinessNumber)},
      {label("인증서 : "), readOnly(kBusinessCertificate)},
      {group("사용자 정보")},
      {label(""), label("주민번호")},
  };
  // Each person takes two ids: k = 2 gives 1034 and 1035. The next one, 1036, is the read button,
  // so the ids leave room for three persons.
  for (int k = 0; k < kPersonCount; ++k) {
    l.rows.push_back({label("사용자 " + std::to_string(k + 1) + " :"), readOnly(kPersonIdentity + 2 * k),
                      label("지문 / 인증서 : "), readOnly(kPersonCounts + 2 * k)});
  }
  l.rows.push_back({button(kReadButton, "읽어오기")});
  return l;
}

void CTabDlgTI::onCommand(int controlId) {
  if (controlId == kReadButton) OnBnClickedRead();
}

int CTabDlgTI::ReadTokenDirectory() {
  if (m_pCtrlOrvaneSensor == nullptr) return 1;
  return readTokenDirectory(*m_pCtrlOrvaneSensor, record_);
}

void CTabDlgTI::ReadTokenInfo() {
  const TokenApiBinding& api = *api_;
  // All four entries are required before anything is opened, so a session that starts can also be
  // logged out and closed.
  if (api.bioOpenin() == nullptr || api.bioCloseOut() == nullptr || api.bioLoginBioAuth() == nullptr ||
      api.bioLogoutSC() == nullptr) {
    plat::messageBox(CTokenApi::kNotLoadedText);
    return;
  }
  int32_t handle = 0;
  const bool opened = api.bioOpenin()(&handle) == 0;
  // Starts from a blank record, so nothing of an earlier read can be shown.
  record_.fill(kUnset);

  if (m_pCtrlOrvaneSensor != nullptr) {
    if (!holdsFingerprint(*m_pCtrlOrvaneSensor)) {
      plat::messageBox(CTokenApi::kNoFingerprintText);
    } else if (opened && api.bioLoginBioAuth()(handle) == 0 && ReadTokenDirectory() == 0) {
      // The session is no longer needed: the display works from record_ alone, but must come
      // before the final fill.
      api.bioLogoutSC()(handle);
      showDirectory();
    }
  }
  // The session ends on every path, and nothing of the directory stays.
  if (opened) api.bioCloseOut()(handle);
  refresh();
  record_.fill(kUnset);
}

void CTabDlgTI::showDirectory() {
  const DirectoryTexts texts = directoryTexts(record_.data());
  // Without a business number the field keeps its present text.
  if (texts.businessNumber) setText(kBusinessNumber, *texts.businessNumber);
  setText(kBusinessCertificate, texts.businessCertificate);
  for (int k = 0; k < kPersonCount; ++k) {
    setText(kPersonIdentity + 2 * k, texts.identity[static_cast<size_t>(k)]);
    setText(kPersonCounts + 2 * k, texts.counts[static_cast<size_t>(k)]);
  }
}

}  // namespace manager
