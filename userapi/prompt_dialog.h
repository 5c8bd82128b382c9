// CViewMsgDlg: the user API's fingerprint prompt (template 3010). Shown, it
// waits 500 ms, starts a verification and polls it inside the timer handler
// (pumping the user's presses), shows the outcome, retries after a mismatch
// (three attempts in all) or a failed directory read, and keeps the result
// code. A verification that reports a nonzero result is never a match, and
// every cancel, OK before a result and time-out stops the device's worker.
#pragma once
#include <cstdint>
#include <functional>

#include "ui/dialog.h"
#include "userapi/device_library.h"

namespace userapi {

class CViewMsgDlg final : public ui::Dialog {
 public:
  // `onMatch(fingerSlot)` runs after a match (the directory read and the
  // current user); 0, or the code that restarts the verification.
  CViewMsgDlg(FingerDevice& device, std::function<int(uint8_t)> onMatch)
      : device_(device), onMatch_(std::move(onMatch)) {}

  ui::DialogLayout layout() const override;
  void onShow(ui::DialogHost& host) override;
  void onTimer(ui::DialogHost& host, int timerId) override;
  void onOk(ui::DialogHost& host) override;
  void onCancel(ui::DialogHost& host) override;

  // What bioLoginBioAuth returns when the prompt does not end with OK.
  int32_t result() const { return result_; }

 private:
  int VerifyFingerprint(ui::DialogHost& host);
  void StartPollTimer(ui::DialogHost& host);
  void SetPromptMoment(ui::DialogHost& host);
  int StopVerification(int code);

  FingerDevice& device_;
  std::function<int(uint8_t)> onMatch_;
  bool success_ = false;
  bool cancel_ = false;
  bool okPressed_ = false;
  int retriesLeft_ = 2;
  int unattendedProblems_ = 0;
  int32_t result_ = 5;
};

}  // namespace userapi
