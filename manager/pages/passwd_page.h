// The PIN change page: the old PIN, the new one twice, and the change on the
// token (after a fingerprint login through the user API in token-info mode).
#pragma once

#include "manager/page.h"
#include "manager/fingerprint_login.h"

namespace manager {

class CTabDlgPasswd : public Page {
 public:
  static constexpr int kDialogId = 130;
  static constexpr int kOldPin = 1004;
  static constexpr int kNewPin = 1005;
  static constexpr int kConfirmPin = 1006;
  static constexpr int kChangeButton = 1007;
  // The old PIN travels in a 16-byte buffer of 8-bit characters.
  static constexpr size_t kOldPinMaxLength = 15;
  static constexpr size_t kNewPinLength = 8;

  CTabDlgPasswd() : Page(kDialogId) {}
  PageLayout layout() const override;
  void onCommand(int controlId) override;

  void OnBnClickedChangePin();
  void setFingerprintLoginBinder(FingerprintLoginBinder binder) { binder_ = std::move(binder); }

 private:
  FingerprintLoginBinder binder_ = bindFingerprintLogin;
};

}  // namespace manager
