/*
 * Runs the fingerprint prompt as a chain of one-shot timers: onShow arms the first, and onTimer
 * runs one whole verification and then either ends the dialog or arms the next. VerifyFingerprint
 * blocks inside that handler and pumps input itself, so onOk and onCancel run nested within it and
 * talk to it through okPressed_ and cancel_. Its return code alone selects the branch in onTimer,
 * including codes handed back by onMatch_. success_ and result_ carry the outcome out of the
 * dialog.
 */
#include "userapi/prompt_dialog.h"

#include "platform/clock.h"
#include "platform/debug_sink.h"
#include "ui/bitmaps.h"
#include "ui/prompt_layout.h"
#include "userapi/directory.h"
#include "userapi/prompt_texts.h"
#include "userapi/result_codes.h"

namespace userapi {

namespace {

constexpr int kPollTimer = 1;
constexpr uint64_t kPollTimerMs = 500;
constexpr uint64_t kOutcomePauseMs = 1000;
constexpr uint64_t kPollWaitMs = 50;
constexpr uint64_t kTimeLimitMs = 20000;
// Counts waits of kPollWaitMs, not milliseconds. The earliest time-out comes at cycle 151, after
// 152 waits or nominally 7.6 s, however far the tick count has moved by then.
constexpr int kCycleFloor = 150;
constexpr int kWorkerIdentifying = 4;
// The answer of certify() that becomes kNotEnrolled; other nonzero answers, such as
// DeviceLibrary::kUnbound, become kTransport.
constexpr int kNothingEnrolled = -67;
// Nobody can cancel a headless prompt: a match whose directory keeps failing
// must not restart forever.
constexpr int kUnattendedProblems = 20;

ui::Moment moment(int bitmap, const char* text) { return ui::Moment{bitmap, text}; }

}  // namespace

ui::DialogLayout CViewMsgDlg::layout() const { return ui::fingerPromptLayout(true); }

void CViewMsgDlg::StartPollTimer(ui::DialogHost& host) { host.setTimer(kPollTimer, kPollTimerMs); }

void CViewMsgDlg::SetPromptMoment(ui::DialogHost& host) {
  host.setMoment(moment(ui::kBitmapApiPrompt, text::kPrompt));
}

void CViewMsgDlg::onShow(ui::DialogHost& host) {
  SetPromptMoment(host);
  StartPollTimer(host);
}

// Before a success, OK closes the dialog as cancelled. onTimer then returns without storing a
// code, so result() keeps its initial value.
void CViewMsgDlg::onOk(ui::DialogHost& host) {
  if (success_) {
    host.endDialog(plat::IDOK);
    return;
  }
  // Ending while a verification runs: its poll stops the worker.
  okPressed_ = true;
  host.endDialog(plat::IDCANCEL);
}

// Only sets a flag; the dialog stays open until VerifyFingerprint sees it. The flag is never
// cleared, so a press made between two attempts cancels the next one once it has started.
void CViewMsgDlg::onCancel(ui::DialogHost&) { cancel_ = true; }

void CViewMsgDlg::onTimer(ui::DialogHost& host, int timerId) {
  if (timerId != kPollTimer) return;
  // Makes the timer one-shot: the verification below pumps input and can last many seconds, and a
  // timer still armed could come due meanwhile. Retries arm it again.
  host.killTimer(kPollTimer);
  const int r = VerifyFingerprint(host);
  if (okPressed_) return;  // the dialog has already ended as cancelled
  switch (r) {
    case kOk:
      success_ = true;
      plat::sleepMs(kOutcomePauseMs);
      host.endDialog(plat::IDOK);
      return;
    case kPromptCancelled:
    case kNotEnrolled:
    case kTransport:
      result_ = r;
      if (r == kNotEnrolled) {
        host.setMoment(moment(ui::kBitmapApiPrompt, text::kEnrol));
        host.messageBox(text::kNoEnrolledBox);
      }
      success_ = false;
      plat::sleepMs(kOutcomePauseMs);
      host.endDialog(plat::IDCANCEL);
      return;
    case kPromptTimeout:
      result_ = kPromptTimeout;
      plat::sleepMs(kOutcomePauseMs);
      host.endDialog(plat::IDCANCEL);
      return;
    case kNoMatch:
      // retriesLeft_ starts at 2: the first mismatch leaves 1, the second 0, and the third ends
      // the prompt with kNoMatch.
      if (retriesLeft_ <= 0) {
        result_ = kNoMatch;
        plat::sleepMs(kOutcomePauseMs);
        host.endDialog(plat::IDCANCEL);
        return;
      }
      --retriesLeft_;
      success_ = false;
      plat::sleepMs(kOutcomePauseMs);
      SetPromptMoment(host);
      StartPollTimer(host);
      return;
    // Reached by codes of onMatch_ that equal none of the cases above; one equal to, say,
    // kTransport would end the prompt instead. These restarts do not use up retriesLeft_.
    default:
      success_ = false;
      plat::sleepMs(kOutcomePauseMs);
      // The count only grows when nobody can cancel, and a mismatch in between does not reset it.
      // The 20th such failure ends the prompt with its own code.
      if (!host.userCanCancel() && ++unattendedProblems_ >= kUnattendedProblems) {
        result_ = r;
        host.endDialog(plat::IDCANCEL);
        return;
      }
      SetPromptMoment(host);
      StartPollTimer(host);
      return;
  }
}

int CViewMsgDlg::StopVerification(int code) {
  device_.cancel();
  return code;
}

int CViewMsgDlg::VerifyFingerprint(ui::DialogHost& host) {
  const int started = device_.certify();
  if (started != 0) return started == kNothingEnrolled ? kNotEnrolled : kTransport;

  const uint64_t start = plat::tickCount();
  // Both conditions must hold. At the nominal pace 20 s is about 400 waits, so the clock decides;
  // when ticks run ahead of the waits, the cycle floor does.
  auto timedOut = [&](int cycle) { return cycle > kCycleFloor && plat::tickCount() - start > kTimeLimitMs; };
  bool timeout = false;
  // Each pass waits twice, once before and once after the input is pumped, and c and c + 1 number
  // those two waits.
  for (int c = 0;; c += 2) {
    // Reset on every pass, so a getState that writes nothing leaves mode at 0 and ends the loop
    // rather than repeating an old value.
    uint8_t mode = 0;
    uint8_t state = 0;
    device_.getState(&mode, &state);
    plat::debugPrintf("Mode.. : 0x%x, State : 0x%x\r\n", mode, state);
    plat::sleepMs(kPollWaitMs);
    // Tested before the mode, so a worker that finishes after the limit still counts as timed out.
    if (timedOut(c)) {
      timeout = true;
      break;
    }
    if (mode != kWorkerIdentifying) break;
    host.pumpPendingInput();
    if (okPressed_) return StopVerification(kPromptCancelled);
    if (cancel_) {
      host.setMoment(moment(ui::kBitmapApiFailure, text::kCancelled));
      return StopVerification(kPromptCancelled);
    }
    plat::sleepMs(kPollWaitMs);
    if (timedOut(c + 1)) {
      timeout = true;
      break;
    }
  }
  // A press seen as the worker ended still cancels, and stops what is left of it.
  if (cancel_ || okPressed_) return StopVerification(kPromptCancelled);
  if (timeout) {
    host.setMoment(moment(ui::kBitmapApiTimeout, text::kTimeout));
    plat::debugOutput("입력시간 초과\r\n");
    return StopVerification(kPromptTimeout);
  }

  // Starts as a value outside the accepted slots 0 to 11, so an answer that leaves it unwritten is
  // a mismatch.
  uint8_t slot = FingerDevice::kNoMatchSlot;
  uint8_t state = 0;
  const int answered = device_.certifyResult(&slot, &state);
  plat::debugPrintf("%d = FP_EnrollResult(FPID : 0x%X, FPSTS : 0x%X\r\n", answered != 0 ? 1 : 0, slot, state);
  // Only a verification that reports success names a matched slot; a
  // failed one may still carry the slot of an earlier match.
  if (answered != 0 || state != 0 || slot >= kFingerSlotCount) {
    host.setMoment(moment(ui::kBitmapApiFailure, text::kMismatch));
    return StopVerification(kNoMatch);
  }
  // Runs before the success moment, so the user never sees success for a match whose follow-up
  // failed; that code goes back to onTimer unchanged.
  const int stored = onMatch_ ? onMatch_(slot) : kOk;
  if (stored != kOk) return stored;
  host.setMoment(moment(ui::kBitmapApiSuccess, text::kSuccess));
  return kOk;
}

}  // namespace userapi
