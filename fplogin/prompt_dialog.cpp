#include "fplogin/prompt_dialog.h"

#include <cstdio>

#include "fplogin/prompt_texts.h"
#include "platform/clock.h"
#include "ui/bitmaps.h"
#include "ui/prompt_layout.h"

namespace fplogin {

namespace {

constexpr int kPollTimer = 1;
constexpr uint64_t kPollTimerMs = 500;
constexpr int kPollPasses = 141;
constexpr int kMismatchRetries = 5;
// Without anyone to press Cancel, a device that keeps failing must not hold
// the caller (and its transaction lock) forever: about 30 s of attempts.
constexpr int kUnattendedDeviceProblems = 20;

// VerifyFingerprint's answers besides a CTRL_RESULT.
constexpr int kVerified = 0;
constexpr int kTimedOut = 3;
constexpr int kCancelled = 5;
constexpr int kNotConnected = 65537;
constexpr int kNotEnrolled = -67;      // CTRL_ERR_NO_ENROLLED_DATA
constexpr int kNoMatch = -73;          // CTRL_ERR_IDENTIFY_NOT_MATCHED
constexpr int kAlreadyRunning = -78;   // CTRL_ERR_IDENTIFY_IS_RUNNING
constexpr int kCaptureFailed = -21;    // CTRL_ERR_CAPPROC_FAILED
constexpr int kWorkerRunning = -110;   // the worker's result while it runs

std::string withCode(const char* format, int code) {
  char buffer[256];
  snprintf(buffer, sizeof buffer, format, code);
  return buffer;
}

ui::Moment prompt(std::string text) { return ui::Moment{ui::kBitmapFingerPrompt, std::move(text)}; }

}  // namespace

ui::DialogLayout CViewMsgDlg::layout() const { return ui::fingerPromptLayout(false); }

void CViewMsgDlg::StartPollTimer(ui::DialogHost& host) { host.setTimer(kPollTimer, kPollTimerMs); }

void CViewMsgDlg::onShow(ui::DialogHost& host) {
  host.setMoment(prompt(text::kPutFinger));
  StartPollTimer(host);
}

void CViewMsgDlg::onOk(ui::DialogHost& host) {
  if (verified_) host.endDialog(plat::IDOK);
}

// Cancel does not end the prompt: the poll sees the request and ends it.
void CViewMsgDlg::onCancel(ui::DialogHost& host) {
  cancel_ = CancelState::Requested;
  if (device_.opened()) device_.cancelIdentify();
}

void CViewMsgDlg::onTimer(ui::DialogHost& host, int timerId) {
  if (timerId != kPollTimer) return;
  host.killTimer(kPollTimer);
  int r = VerifyFingerprint(host);
  result_ = r;
  verified_ = false;
  switch (r) {
    case kVerified:
      verified_ = true;
      plat::sleepMs(1000);
      host.endDialog(plat::IDOK);
      return;
    case kTimedOut:
      result_ = 132;
      plat::sleepMs(1000);
      host.endDialog(plat::IDCANCEL);
      return;
    case kCancelled:
      result_ = 105;
      host.endDialog(plat::IDCANCEL);
      return;
    case kNotConnected:
      result_ = 135;
      host.setMoment(prompt(text::kNotConnected));
      host.messageBox(text::kNotConnected);
      plat::sleepMs(1000);
      host.endDialog(plat::IDCANCEL);
      return;
    case kNotEnrolled:
      host.setMoment(prompt(text::kEnrolFinger));
      host.messageBox(text::kNoEnrolledBox);
      result_ = 131;
      plat::sleepMs(1000);
      host.endDialog(plat::IDCANCEL);
      return;
    case kNoMatch:
      plat::sleepMs(1000);
      host.setMoment(prompt(text::kPutFingerAgain));
      if (mismatches_ < kMismatchRetries) {
        StartPollTimer(host);
        ++mismatches_;
      } else {
        result_ = 133;
        plat::sleepMs(1000);
        mismatches_ = 0;
        host.endDialog(plat::IDCANCEL);
      }
      return;
    default:
      plat::sleepMs(1000);
      if (!host.userCanCancel() && ++deviceProblems_ >= kUnattendedDeviceProblems) {
        result_ = 135;
        host.endDialog(plat::IDCANCEL);
        return;
      }
      host.setMoment(prompt(text::kPutFinger));
      StartPollTimer(host);
      return;
  }
}

int CViewMsgDlg::VerifyFingerprint(ui::DialogHost& host) {
  if (!device_.opened()) return kNotConnected;
  // A Cancel pressed between attempts: do not start a capture nobody waits for.
  if (cancel_ == CancelState::Requested) {
    cancel_ = CancelState::Seen;
    return kCancelled;
  }
  int started = device_.startIdentify();
  if (started == kNotEnrolled) return kNotEnrolled;
  if (started != 0 && started != kAlreadyRunning) {
    host.setMoment(prompt(withCode(text::kDeviceProblem, started)));
    return started;
  }
  for (int pass = 0; pass < kPollPasses; ++pass) {
    host.pumpPendingInput();
    if (cancel_ == CancelState::Requested) {
      cancel_ = CancelState::Seen;
      break;
    }
    plat::sleepMs(100);
    WorkerState worker = device_.worker();
    if (!worker.busy || worker.mode == 0) {
      int result = worker.result;
      if (result == kVerified) {
        host.setMoment(ui::Moment{ui::kBitmapFingerSuccess, text::kSuccess});
        return kVerified;
      }
      if (result == kNoMatch) {
        host.setMoment(prompt(text::kMismatch));
        return kNoMatch;
      }
      if (result == kCaptureFailed) {
        host.setMoment(prompt(withCode(text::kCaptureFailure, result)));
        device_.cancelIdentify();
        return kTimedOut;
      }
      // The worker ended without a finger read (stopped, live-finger check or
      // extraction failed): nothing more will come, so end the wait now.
      if (!worker.busy && result != kWorkerRunning) {
        host.setMoment(prompt(withCode(text::kCaptureFailure, result)));
        return kTimedOut;
      }
    }
    plat::sleepMs(200);
  }
  if (cancel_ == CancelState::Seen) return kCancelled;
  host.setMoment(ui::Moment{0, text::kNoResult});
  // Leave no capture running on the device once the prompt gives up.
  device_.cancelIdentify();
  return kTimedOut;
}

}  // namespace fplogin
