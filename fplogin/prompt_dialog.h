// CViewMsgDlg: the fingerprint prompt's logic. Shown, it waits 500 ms, starts
// an identification and polls the worker inside the timer handler (pumping
// the user's presses between passes), shows each outcome, retries after a
// mismatch (five times) or a device problem, and keeps the result code.
#pragma once
#include <cstdint>
#include <string>

#include "fplogin/login_device.h"
#include "ui/dialog.h"

namespace fplogin {

class CViewMsgDlg final : public ui::Dialog {
 public:
  explicit CViewMsgDlg(LoginDevice& device) : device_(device) {}

  ui::DialogLayout layout() const override;
  void onShow(ui::DialogHost& host) override;
  void onTimer(ui::DialogHost& host, int timerId) override;
  void onOk(ui::DialogHost& host) override;
  void onCancel(ui::DialogHost& host) override;

  // FingerprintLoginResult; 105 unless the prompt ended with a match.
  int32_t result() const { return result_; }

 private:
  enum class CancelState { None, Requested, Seen };

  int VerifyFingerprint(ui::DialogHost& host);
  void StartPollTimer(ui::DialogHost& host);

  LoginDevice& device_;
  bool verified_ = false;
  CancelState cancel_ = CancelState::None;
  int mismatches_ = 0;
  int deviceProblems_ = 0;
  int32_t result_ = 105;
};

}  // namespace fplogin
