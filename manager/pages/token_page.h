// The token initialisation page: the token reset to its first state (the
// reset PIN from the settings), the directory written back without keys and,
// on a token without the information applet, every fingerprint deleted.
#pragma once
#include <string>

#include "manager/page.h"
#include "manager/fingerprint_login.h"
#include "manager/token_directory.h"

namespace manager {

class CTabDlgToken : public Page {
 public:
  static constexpr int kDialogId = 131;
  static constexpr int kPurposeText = 1037;
  static constexpr int kWarningText = 1038;
  static constexpr int kResetPinText = 1039;
  static constexpr int kInitButton = 1008;

  CTabDlgToken() : Page(kDialogId) {}
  PageLayout layout() const override;
  void onCommand(int controlId) override;
  // In token-info mode the page says that only an enrolled user resets.
  void SetController(CCtrlOrvaneSensor* controller) override;

  void OnBnClickedInitToken();
  // 0 when the directory was read into the page's record, 1 otherwise.
  int ReadTokenDirectory();
  // The record written back with no keys: 0, 1, or a transport failure.
  int WriteTokenDirectory();

  void setFingerprintLoginBinder(FingerprintLoginBinder binder) { binder_ = std::move(binder); }
  // "초기화후에는 PIN번호가 초기값('<reset PIN>')으로 변경됩니다."
  static std::string resetPinText();

 private:
  FingerprintLoginBinder binder_ = bindFingerprintLogin;
  DirectoryRecord m_Directory;
};

}  // namespace manager
