// The prompt's logic over a fake controller: result codes, the moments and
// message boxes it shows, retries, and how quickly it gives up.
#include <gtest/gtest.h>

#include "fake_login_device.h"
#include "fplogin/login_session.h"
#include "fplogin/prompt_dialog.h"
#include "platform/clock.h"
#include "ui/headless_view.h"
#include "ui/scripted_view.h"
#include "ui/view_choice.h"

namespace {

const std::string kPut = "지문을 인증해 주세요";
// This differs from kPut only by the closing full stop. Texts are compared exactly, so the pair
// lets a test tell the first request from the one after a mismatch; aligning the two strings would
// lose that.
const std::string kPutAgain = "지문을 인증해 주세요.";
const std::string kSuccess = "지문인증 성공!!";
const std::string kMismatch = "입력된 지문이 일치하지 않습니다.\r\n다시 입력해 주세요";

// The prompt reports twice: result is its own code, endCode is what the modal loop returned.
// Several results share one endCode, for example 131 and 132 both come with IDCANCEL, so the tests
// need both.
struct PromptRun {
  int32_t result;
  int endCode;
  uint64_t clockMs;
};

// The view is opened with the prompt's layout before the modal loop runs, and the clock is read
// only after that, so clockMs leaves out the opening. It is measured in plat::tickCount() time,
// the clock that plat::setClockSpeedup() acts on, not in real time.
PromptRun runPrompt(FakeLoginDevice& device, ui::View& view) {
  fplogin::CViewMsgDlg prompt(device);
  view.open(prompt.layout());
  uint64_t start = plat::tickCount();
  int end = ui::runModal(prompt, view);
  return PromptRun{prompt.result(), end, plat::tickCount() - start};
}

TEST(PromptLogic, LayoutShowsOnlyCancel) {
  FakeLoginDevice device;
  ui::DialogLayout layout = fplogin::CViewMsgDlg(device).layout();
  EXPECT_EQ(layout.width, 159);
  EXPECT_EQ(layout.height, 57);
  EXPECT_FALSE(layout.buttonVisible(ui::Button::Ok));
  EXPECT_TRUE(layout.buttonVisible(ui::Button::Cancel));
}

// One row of the table. No end code is listed because it follows from result: 0 must end with
// IDOK, anything else with IDCANCEL.
struct OutcomeCase {
  const char* name;
  std::vector<FakeAttempt> attempts;
  int32_t result;
  std::vector<std::string> moments;  // in order
  std::vector<std::string> boxes;
};

// Each row plays its attempts in order, so the moments show the path taken. In "mismatch then
// match" the -73 leads to kMismatch and kPutAgain, and the second attempt then gives kSuccess with
// result 0. Codes such as -21 and -46 end the prompt with 132 and appear in its last text, while
// -112 leads to another attempt. The -78 row shows no text of its own before the match.
TEST(PromptLogic, OutcomeTable) {
  const FakeAttempt match{0, 3, 0};
  const FakeAttempt miss{0, 3, -73, false};
  std::vector<OutcomeCase> cases = {
      {"match", {match}, 0, {kPut, kSuccess}, {}},
      {"mismatch then match", {miss, match}, 0, {kPut, kMismatch, kPutAgain, kSuccess}, {}},
      {"nothing enrolled", {{-67}}, 131, {kPut, "지문을 등록해 주세요"}, {"등록된 지문이 없습니다."}},
      {"capture failed", {{0, 2, -21}}, 132, {kPut, "입력시간 초과!!(-21)"}, {}},
      // The worker ended (live-finger check failed): no 42 s wait for nothing.
      {"live finger failed", {{0, 2, -46, false}}, 132, {kPut, "입력시간 초과!!(-46)"}, {}},
      {"extraction failed", {{0, 2, -60, false}}, 132, {kPut, "입력시간 초과!!(-60)"}, {}},
      {"device problem, then match",
       {{-112}, match},
       0,
       {kPut, "장치에 문제가 있습니다.\r\n다시 시도해 주세요(-112)", kPut, kSuccess},
       {}},
      {"identification already running", {{-78, 0, 0}, match}, 0, {kPut, kSuccess}, {}},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Device and view are made anew for each row, so no queued attempt, recorded moment or message
    // box carries over into the next comparison.
    FakeLoginDevice device;
    device.attempts.assign(c.attempts.begin(), c.attempts.end());
    ui::ScriptedView view(1000);
    PromptRun run = runPrompt(device, view);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.endCode, c.result == 0 ? plat::IDOK : plat::IDCANCEL);
    EXPECT_EQ(view.momentTexts(), c.moments);
    std::vector<std::string> boxes;
    for (const auto& b : view.messageBoxes()) boxes.push_back(b.text);
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_TRUE(view.closed());
    // Here 132 stands for a failed capture, not for an expired wait. A full wait is 141 reads of
    // 300 ms, or 42300 ms, so a run below 40000 ms cannot have sat through it.
    if (c.result == 132) {
      // The prompt would otherwise wait out its 42 s; the margin absorbs a loaded machine.
      EXPECT_LT(run.clockMs, 40000u) << "waited for a worker that had already ended";
    }
  }
}

// The limit counts retries, not attempts. Five mismatches and then a match take 1 + 5 = 6 starts
// and succeed. With six mismatches the sixth start uses up the last retry, so the result is 133
// and the queued match is never started. Both runs therefore show 6 starts.
TEST(PromptLogic, MismatchesAreLimitedToFiveRetries) {
  for (int mismatches : {5, 6}) {
    SCOPED_TRACE(mismatches);
    FakeLoginDevice device;
    for (int i = 0; i < mismatches; ++i) device.attempts.push_back(FakeAttempt{0, 1, -73, false});
    device.attempts.push_back(FakeAttempt{0, 1, 0});
    ui::ScriptedView view(1000);
    PromptRun run = runPrompt(device, view);
    EXPECT_EQ(run.result, mismatches == 5 ? 0 : 133);
    EXPECT_EQ(device.starts, 6);
  }
}

TEST(PromptLogic, NoResultWithinThePollIsATimeoutAndStopsTheCapture) {
  FakeLoginDevice device;
  // The count of 1000000 lies far beyond the 141 reads the prompt makes, so the match behind it
  // never arrives.
  device.attempts.push_back(FakeAttempt{0, 1000000, 0});
  ui::ScriptedView view(1000);
  PromptRun run = runPrompt(device, view);
  EXPECT_EQ(run.result, 132);
  // The text carries no code in brackets, unlike the failed captures in the outcome table, because
  // the device reported nothing.
  EXPECT_EQ(view.momentTexts().back(), "입력시간 초과!!");
  EXPECT_EQ(view.moments().back().bitmapId, 0);
  EXPECT_EQ(device.workerReads, 141);
  // This is a lower bound of 42300 ms; it fails if the reads are made without the 300 ms between
  // them.
  EXPECT_GE(run.clockMs, 141u * 300u);
  EXPECT_EQ(device.cancels, 1) << "a capture left running after the prompt gave up";
}

TEST(PromptLogic, CancelDuringThePollEndsWith105) {
  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{0, 1000000, 0});
  ui::ScriptedView view(1000);
  view.press({kPut, 1, 10, ui::Button::Cancel});
  PromptRun run = runPrompt(device, view);
  EXPECT_EQ(run.result, 105);
  EXPECT_EQ(device.cancels, 1);
  // A full poll makes 141 reads, so fewer than 20 shows that Cancel broke into the poll instead of
  // being noticed after it.
  EXPECT_LT(device.workerReads, 20);
}

// OK is pressed while the first attempt is still pending, and Cancel only once kPutAgain shows.
// That text needs the first attempt to run on to its mismatch, so two starts and result 105 prove
// that OK was passed over; had it ended the prompt, there would be one start.
TEST(PromptLogic, EnterBeforeAMatchIsIgnored) {
  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{0, 20, -73, false});
  device.attempts.push_back(FakeAttempt{0, 1000000, 0});
  ui::ScriptedView view(1000);
  view.press({kPut, 1, 2, ui::Button::Ok});
  view.press({kPutAgain, 1, 5, ui::Button::Cancel});
  PromptRun run = runPrompt(device, view);
  EXPECT_EQ(run.result, 105);
  EXPECT_EQ(device.starts, 2) << "OK must not end the prompt before a match";
}

// A device that fails to start every time retries until Cancel; the Cancel
// pressed between attempts must still end it.
TEST(PromptLogic, CancelEndsTheDeviceProblemRetries) {
  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{-112});
  ui::ScriptedView view(1000);
  // The press is tied to the third showing of kPut, which comes back with each new attempt, so at
  // most three starts may have happened by then.
  view.press({kPut, 3, 0, ui::Button::Cancel});
  PromptRun run = runPrompt(device, view);
  EXPECT_EQ(run.result, 105);
  EXPECT_LE(device.starts, 3);
}

// With nobody to press Cancel, the retries must end by themselves. One queued attempt is enough
// for all 20 starts, so the fake goes on answering -112 after the first.
TEST(PromptLogic, UnattendedDeviceProblemsEndWith135) {
  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{-112});
  unsigned previous = plat::clockSpeedup();
  // The headless view is given no speed, so the test sets the clock itself. The setting outlives
  // the test and is put back straight after the run, before any check.
  plat::setClockSpeedup(1000);
  ui::HeadlessView view;
  PromptRun run = runPrompt(device, view);
  plat::setClockSpeedup(previous);
  EXPECT_EQ(run.result, 135);
  EXPECT_EQ(device.starts, 20);
}

// The result 135 is also what exhausted device retries give. The zero starts tell the two apart:
// an absent device is reported before any capture is tried.
TEST(PromptLogic, NotConnected) {
  FakeLoginDevice device;
  device.connected = false;
  ui::ScriptedView view(1000);
  PromptRun run = runPrompt(device, view);
  EXPECT_EQ(run.result, 135);
  EXPECT_EQ(view.momentTexts(), (std::vector<std::string>{kPut, "장치가 연결되어 있지 않습니다."}));
  // This must be an ASSERT, since the next line indexes the first box.
  ASSERT_EQ(view.messageBoxes().size(), 1u);
  EXPECT_EQ(view.messageBoxes()[0].text, "장치가 연결되어 있지 않습니다.");
  EXPECT_EQ(device.starts, 0);
}

TEST(LoginSession, RemembersAMatchUntilLogout) {
  ui::ScriptedView view(1000);
  // The factory hands out this test's local view by reference, so it has to be removed again
  // before the view goes out of scope; the last line of the test does that.
  ui::setViewFactoryForTest([&] { return ui::borrowedView(view); });
  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{0, 1, 0});
  EXPECT_EQ(fplogin::fingerprintLogin(device, nullptr), 0);
  EXPECT_EQ(fplogin::fingerprintLogin(device, nullptr), 0);
  EXPECT_EQ(view.opened(), 1) << "a remembered login shows no prompt";
  // The remembered login is not tied to a local object here, so without this call the next login
  // would return 0 at once and the mismatching finger would never be asked for.
  fplogin::fingerprintLogout();
  device.attempts.front() = FakeAttempt{0, 1, -73, false};
  view.press({"", 3, 0, ui::Button::Cancel});
  EXPECT_EQ(fplogin::fingerprintLogin(device, nullptr), 105);
  EXPECT_EQ(view.opened(), 2);
  EXPECT_FALSE(fplogin::loggedIn());
  ui::setViewFactoryForTest({});
}

}  // namespace
