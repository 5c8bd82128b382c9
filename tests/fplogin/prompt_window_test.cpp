// Smoke test of the prompt in a real window: the helper program under Xvfb
// shows the picture and the Korean text, a screenshot goes to the test's
// output folder, and Cancel in the window ends the prompt with 105.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/command_output.h"
#include "fake_login_device.h"
#include "fplogin/prompt_dialog.h"
#include "ui/helper_protocol.h"
#include "ui/window_view.h"
#include "xvfb_display.h"

namespace {

std::string helperPath() { return std::string(getenv("LUMORA_OUT")) + "/" + ui::helper::kHelperFileName; }

std::string run(const std::string& command) { return lumora::test::commandOutput(command); }

// An empty screen has one colour; the prompt adds its picture and text.
constexpr int kDrawnColours = 20;
int colourCount(const std::string& shot) { return atoi(run("convert " + shot + " -format %k info:").c_str()); }

// Forwards to the window; at the first moment it photographs the screen and
// clicks Cancel inside the window, as a user would.
class PhotographingView final : public ui::View {
 public:
  PhotographingView(ui::WindowView& window, std::string display, std::string shot)
      : window_(window), display_(std::move(display)), shot_(std::move(shot)) {}
  bool open(const ui::DialogLayout& layout) override { return window_.open(layout); }
  void showMoment(const ui::Moment& moment) override {
    window_.showMoment(moment);
    if (photographed_) return;
    photographed_ = true;
    // The helper draws on its own time: photograph until the moment shows,
    // for as long as a loaded machine may need.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      shotResult_ = system(("import -display " + display_ + " -window root " + shot_).c_str());
    } while ((shotResult_ != 0 || colourCount(shot_) <= kDrawnColours) &&
             std::chrono::steady_clock::now() < deadline);
    window_.pressInWindow(ui::Button::Cancel);
  }
  int messageBox(const plat::MessageBoxRequest& request) override { return window_.messageBox(request); }
  std::optional<ui::Button> nextAction(uint64_t clockMs) override { return window_.nextAction(clockMs); }
  void close() override { window_.close(); }
  int shotResult() const { return shotResult_; }

 private:
  ui::WindowView& window_;
  std::string display_, shot_;
  bool photographed_ = false;
  int shotResult_ = -1;
};

TEST(PromptWindow, ShowsThePromptAndCancelEndsIt) {
  // Without a font that has Hangul the text would be drawn as empty boxes.
  ASSERT_NE(run("fc-list :lang=ko family"), "") << "no Korean font installed";
  XvfbDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  setenv("DISPLAY", display.name().c_str(), 1);
  mkdir(TEST_OUTPUT_DIR, 0755);
  std::string shot = std::string(TEST_OUTPUT_DIR) + "/prompt.png";
  remove(shot.c_str());

  FakeLoginDevice device;
  device.attempts.push_back(FakeAttempt{0, 1000000, 0});  // the finger never comes
  fplogin::CViewMsgDlg prompt(device);
  ui::WindowView window(helperPath());
  PhotographingView view(window, display.name(), shot);
  ASSERT_TRUE(view.open(prompt.layout())) << "the helper did not show its window";
  pid_t helper = window.helperProcess();
  EXPECT_EQ(ui::runModal(prompt, view), plat::IDCANCEL);
  EXPECT_EQ(prompt.result(), 105);
  EXPECT_EQ(device.cancels, 1);
  EXPECT_NE(kill(helper, 0), 0) << "the helper outlived its dialog";

  ASSERT_EQ(view.shotResult(), 0);
  EXPECT_GT(colourCount(shot), kDrawnColours) << "screenshot " << shot << " shows no dialog";
}

// A helper that dies (killed, display gone) is as closing the window: one
// Cancel, then nothing; message boxes answer at once and writing to the dead
// helper does not kill the host with SIGPIPE.
TEST(PromptWindow, AHelperThatDiesCancelsOnce) {
  XvfbDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  setenv("DISPLAY", display.name().c_str(), 1);
  FakeLoginDevice device;
  ui::WindowView window(helperPath());
  ASSERT_TRUE(window.open(fplogin::CViewMsgDlg(device).layout()));
  kill(window.helperProcess(), SIGKILL);
  // Until it is dead (left for the view to reap).
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, id_t(window.helperProcess()), &info, WEXITED | WNOWAIT), 0);
  window.showMoment({6009, "지문을 인증해 주세요"});
  EXPECT_EQ(window.nextAction(100), ui::Button::Cancel);
  EXPECT_FALSE(window.nextAction(100));
  EXPECT_EQ(window.messageBox({"등록된 지문이 없습니다.", "", plat::MB_OK}), plat::IDOK);
  window.showMoment({6010, "지문인증 성공!!"});
  window.close();
}

}  // namespace
