// The user API's prompt over a fake device and the scripted view: outcomes,
// retries, the result codes, and that the device's worker is stopped
// whenever the prompt gives up on a verification.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "ui/bitmaps.h"
#include "ui/scripted_view.h"
#include "userapi/prompt_dialog.h"
#include "userapi/prompt_texts.h"

namespace {

// One verification as the fake device runs it.
struct Attempt {
  int certify = 0;          // FP_Certify's answer
  int runningPolls = 2;     // FP_GetState polls that report mode 4; -1 forever
  int result = 0;           // FP_CertifyResult's answer
  // Handed out even when result is a failure, so a test can combine a failed verification with a
  // plausible slot.
  uint8_t slot = 0;
  uint8_t state = 0;
};

// Plays one scripted Attempt per certify call: getState reports it running for the given number of
// polls, certifyResult gives its outcome and cancel ends it early. The public counters let the
// tests check how often the prompt made each call.
class FakeFingerDevice final : public userapi::FingerDevice {
 public:
  explicit FakeFingerDevice(std::vector<Attempt> attempts) : attempts_(attempts.begin(), attempts.end()) {}

  int certify() override {
    ++certifies;
    // The call is counted before this test, so a start beyond the scripted attempts still shows in
    // certifies.
    if (attempts_.empty()) return -1;
    current_ = attempts_.front();
    attempts_.pop_front();
    polls_ = 0;
    // A refused start leaves nothing running, so getState reports idle from the first poll.
    running_ = current_.certify == 0;
    return current_.certify;
  }
  int getState(uint8_t* mode, uint8_t* state) override {
    ++statePolls;
    // With runningPolls 2, the polls see 0 and 1 and report running; the third sees 2 and reports
    // idle. A negative value skips the counting, and the attempt runs until cancel.
    const bool still = running_ && (current_.runningPolls < 0 || polls_++ < current_.runningPolls);
    *mode = still ? 4 : 0;
    *state = still ? 1 : 0;
    return 0;
  }
  // Answers from the current attempt even after a cancel, so a prompt that read the result after
  // cancelling could still be given a success.
  int certifyResult(uint8_t* slot, uint8_t* state) override {
    ++resultReads;
    *slot = current_.slot;
    *state = current_.state;
    return current_.result;
  }
  int cancel() override {
    ++cancels;
    running_ = false;
    return 0;
  }

  int certifies = 0, statePolls = 0, resultReads = 0, cancels = 0;

 private:
  std::deque<Attempt> attempts_;
  Attempt current_;
  int polls_ = 0;
  bool running_ = false;
};

// What a prompt run left behind. modalCode tells only whether it ended with IDOK; result holds the
// API code, such as 5 or 133, that explains any other end.
struct Outcome {
  int modalCode = 0;
  int32_t result = 0;
  std::vector<uint8_t> matched;
  std::vector<ui::Moment> moments;
  size_t boxes = 0;
};

Outcome runPrompt(FakeFingerDevice& device, std::vector<ui::ScriptedView::Press> presses = {},
                  std::vector<int> matchAnswers = {}) {
  Outcome out;
  std::deque<int> answers(matchAnswers.begin(), matchAnswers.end());
  userapi::CViewMsgDlg prompt(device, [&](uint8_t slot) {
    out.matched.push_back(slot);
    // Once the given answers are used up, the callback reports success. A nonzero answer stands
    // for a directory read that failed after the finger matched.
    if (answers.empty()) return 0;
    const int a = answers.front();
    answers.pop_front();
    return a;
  });
  ui::ScriptedView view(1000);
  // Presses must be queued before runModal, which returns only when the prompt has ended.
  for (auto& p : presses) view.press(p);
  EXPECT_TRUE(view.open(prompt.layout()));
  out.modalCode = ui::runModal(prompt, view);
  out.result = prompt.result();
  out.moments = view.moments();
  out.boxes = view.messageBoxes().size();
  return out;
}

// Picture and text must belong to the same moment; seeing each at a different time does not count.
bool shown(const Outcome& o, int bitmap, const char* text) {
  for (const ui::Moment& m : o.moments)
    if (m.bitmapId == bitmap && m.text == text) return true;
  return false;
}

TEST(UserApiPrompt, AMatchEndsWithOkAndHandsOverTheSlot) {
  FakeFingerDevice device({Attempt{0, 3, 0, 7, 0}});
  const Outcome o = runPrompt(device);
  EXPECT_EQ(o.modalCode, plat::IDOK);
  EXPECT_EQ(o.matched, std::vector<uint8_t>{7});
  EXPECT_TRUE(shown(o, ui::kBitmapApiPrompt, userapi::text::kPrompt));
  EXPECT_TRUE(shown(o, ui::kBitmapApiSuccess, userapi::text::kSuccess));
}

TEST(UserApiPrompt, MismatchesRetryTwiceThenEnd) {
  const Attempt miss{0, 1, -73, 0xFF, 0};
  FakeFingerDevice thirdMatches({miss, miss, Attempt{0, 1, 0, 2, 0}});
  Outcome o = runPrompt(thirdMatches);
  EXPECT_EQ(o.modalCode, plat::IDOK);
  EXPECT_EQ(thirdMatches.certifies, 3);

  // Four misses are on offer although three may be used, so a prompt that retried too often would
  // show as a fourth certify.
  FakeFingerDevice allMiss({miss, miss, miss, miss});
  o = runPrompt(allMiss);
  EXPECT_NE(o.modalCode, plat::IDOK);
  EXPECT_EQ(o.result, 133);
  EXPECT_EQ(allMiss.certifies, 3);
  EXPECT_TRUE(shown(o, ui::kBitmapApiFailure, userapi::text::kMismatch));
}

// The verification result call's answer decides: a failed verification
// that still names a slot (of an earlier match) is no login.
TEST(UserApiPrompt, AFailedVerificationNamingASlotIsNeverAMatch) {
  const int failures[] = {-73, -47, -21, 1, -117};
  for (int failure : failures) {
    SCOPED_TRACE(failure);
    // The slot is 0, a valid one, so a prompt that looked only at the slot would log somebody in.
    // Three copies are needed because each failure counts as a mismatch and is retried.
    const Attempt stale{0, 1, failure, 0, 0};
    FakeFingerDevice device({stale, stale, stale});
    const Outcome o = runPrompt(device);
    EXPECT_NE(o.modalCode, plat::IDOK);
    EXPECT_EQ(o.result, 133);
    EXPECT_TRUE(o.matched.empty()) << "no directory read, no current user for a failed verification";
  }
  // A slot past the twelve fingerprint slots is no match either.
  FakeFingerDevice outside({Attempt{0, 1, 0, 12, 0}, Attempt{0, 1, 0, 0xFE, 0}, Attempt{0, 1, 0, 0xFF, 0}});
  const Outcome o = runPrompt(outside);
  EXPECT_EQ(o.result, 133);
  EXPECT_TRUE(o.matched.empty());
}

TEST(UserApiPrompt, CancelStopsTheWorker) {
  struct Case {
    const char* name;
    int runningPolls;
    int afterPolls;
  };
  // While the finger is awaited; and a press that lands as the worker ends.
  for (const Case& c : {Case{"waiting", -1, 3}, Case{"as the worker ends", 0, 0}}) {
    SCOPED_TRACE(c.name);
    FakeFingerDevice device({Attempt{0, c.runningPolls, 0, 3, 0}});
    const Outcome o = runPrompt(device, {ui::ScriptedView::Press{userapi::text::kPrompt, 1, c.afterPolls,
                                                                  ui::Button::Cancel}});
    EXPECT_NE(o.modalCode, plat::IDOK);
    EXPECT_EQ(o.result, 5);
    EXPECT_GE(device.cancels, 1);
    EXPECT_TRUE(o.matched.empty());
  }
}

TEST(UserApiPrompt, OkBeforeAResultEndsCancelledAndStopsTheWorker) {
  FakeFingerDevice device({Attempt{0, -1, 0, 3, 0}});
  // The press comes after three polls of a verification that never ends, so there is no match that
  // Ok could confirm; the result is 5, as for Cancel.
  const Outcome o = runPrompt(device, {ui::ScriptedView::Press{userapi::text::kPrompt, 1, 3, ui::Button::Ok}});
  EXPECT_NE(o.modalCode, plat::IDOK);
  EXPECT_EQ(o.result, 5);
  EXPECT_GE(device.cancels, 1);
  EXPECT_LT(device.statePolls, 40) << "the verification stops at once, not at its time limit";
}

TEST(UserApiPrompt, TimeOutAfterTwentySecondsStopsTheWorker) {
  FakeFingerDevice device({Attempt{0, -1, 0, 3, 0}});
  const Outcome o = runPrompt(device);
  EXPECT_EQ(o.result, 132);
  EXPECT_EQ(device.cancels, 1);
  EXPECT_GT(device.statePolls, 75) << "the limit is tested from the 76th poll on";
  EXPECT_TRUE(shown(o, ui::kBitmapApiTimeout, userapi::text::kTimeout));
}

TEST(UserApiPrompt, StartFailures) {
  // Both starts fail, but only -67 tells the user to enrol, in the prompt and in one message box.
  // -114 stands for other errors and gives 141 without a box.
  FakeFingerDevice nothing({Attempt{-67}});
  Outcome o = runPrompt(nothing);
  EXPECT_EQ(o.result, 131);
  EXPECT_EQ(o.boxes, 1u);
  EXPECT_TRUE(shown(o, ui::kBitmapApiPrompt, userapi::text::kEnrol));

  FakeFingerDevice broken({Attempt{-114}});
  o = runPrompt(broken);
  EXPECT_EQ(o.result, 141);
  EXPECT_EQ(o.boxes, 0u);
}

TEST(UserApiPrompt, AFailedDirectoryReadStartsOver) {
  FakeFingerDevice device({Attempt{0, 1, 0, 4, 0}, Attempt{0, 1, 0, 4, 0}});
  // The first match is answered with 4001, the second with 0. The prompt must verify the finger
  // anew, hence two certifies and slot 4 handed over twice.
  const Outcome o = runPrompt(device, {}, {4001, 0});
  EXPECT_EQ(o.modalCode, plat::IDOK);
  EXPECT_EQ(device.certifies, 2);
  EXPECT_EQ(o.matched, (std::vector<uint8_t>{4, 4}));
}

}  // namespace
