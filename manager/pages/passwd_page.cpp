/*
 * Checks the three typed PINs and then changes the PIN on the token. The checks that need no
 * device come first, so a typing mistake ends the handler before any login or token command. In
 * token-info mode a fingerprint login must succeed next; the applet is then selected and ChangePin
 * called.
 */
#include "manager/pages/passwd_page.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/message_box.h"
#include "platform/secure.h"

namespace manager {

namespace {

// A PIN typed into the page; wiped when it goes.
class TypedPin {
 public:
  explicit TypedPin(std::string text) : text_(std::move(text)) {}
  // Runs on every return of the handler, so no exit path needs a wipe of its own. Copying is
  // deleted, which keeps this the one place to wipe.
  ~TypedPin() { plat::secureZero(text_.data(), text_.size()); }
  TypedPin(const TypedPin&) = delete;
  TypedPin& operator=(const TypedPin&) = delete;
  const std::string& text() const { return text_; }
  // Points into text_, so it is valid only while the object lives; the length has to be passed
  // separately.
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(text_.data()); }

 private:
  std::string text_;
};

// Also true for empty text, which the handler has refused before it asks.
bool onlyDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PageLayout CTabDlgPasswd::layout() const {
  return {{
      {label("이전 PIN번호 :"), password(kOldPin)},
      {label("새로운 PIN번호 :"), password(kNewPin)},
      {label("새로운 PIN번호 확인 :"), password(kConfirmPin)},
      {label("PIN번호는 8자리의 숫자만 사용 가능합니다.")},
      {button(kChangeButton, "PIN번호 변경")},
  }};
}

void CTabDlgPasswd::onCommand(int controlId) {
  if (controlId == kChangeButton) OnBnClickedChangePin();
}

void CTabDlgPasswd::OnBnClickedChangePin() {
  if (m_pCtrlOrvaneSensor == nullptr) return;
  const TypedPin oldPin(text(kOldPin));
  const TypedPin newPin(text(kNewPin));
  const TypedPin confirmation(text(kConfirmPin));

  if (oldPin.text().empty() || newPin.text().empty() || confirmation.text().empty()) {
    plat::messageBox("입력값을 모두 넣어주십시오.");
    return;
  }
  if (newPin.text() != confirmation.text()) {
    plat::messageBox("새로운 비밀번호가 서로 다름니다.");
    return;
  }
  // Digits only; a shorter number is refused here as its zero-padded print
  // would differ from it, a longer one by the length check below.
  if (!onlyDigits(newPin.text()) || newPin.text().size() < kNewPinLength) {
    // "1234567" and "12a45678" end here and both new fields are emptied; "123456789" passes and is
    // stopped by the length check, which leaves the fields alone.
    plat::messageBox("숫자만 입력해 주십시오.");
    setText(kNewPin, {});
    setText(kConfirmPin, {});
    refresh();
    return;
  }
  if (newPin.text().size() != kNewPinLength) {
    plat::messageBox("숫자 8자리를 입력해 주십시오.");
    return;
  }
  if (oldPin.text().size() > kOldPinMaxLength) {
    plat::messageBox("이전 PIN번호는 15자 이내로 입력해 주십시오.");
    return;
  }

  // Held until the handler returns, so the login object still exists while ChangePin runs. The
  // binder may return nullptr, which matters only in token-info mode.
  const std::unique_ptr<FingerprintLogin> tokenApi = binder_();
  if (m_pCtrlOrvaneSensor->m_bTokenInfoMode != 0 &&
      (tokenApi == nullptr || !tokenApi->LoginWithFingerprint(m_pCtrlOrvaneSensor))) {
    plat::messageBox("지문 인증을 실패하였습니다.");
    return;
  }

  m_pCtrlOrvaneSensor->selectApplet();
  const int result = m_pCtrlOrvaneSensor->ChangePin(oldPin.bytes(), static_cast<int>(oldPin.text().size()),
                                                    newPin.bytes());
  if (result == 0) {
    plat::messageBox("PIN번호가 변경이 되었습니다.");
    // The fields are emptied only after a success; a failed change leaves them filled.
    setText(kOldPin, {});
    setText(kNewPin, {});
    setText(kConfirmPin, {});
    refresh();
    return;
  }
  char message[96];
  // The same code in hex and decimal: 255 reads "FF : 255".
  std::snprintf(message, sizeof message, "PIN번호 변경 실패 (%0X : %d)", static_cast<unsigned>(result), result);
  plat::messageBox(message);
}

}  // namespace manager
