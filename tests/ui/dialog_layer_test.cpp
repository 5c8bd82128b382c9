// The dialog layer without a display: the helper's line format, the modal
// loop's timers and input pumping, the scripted view's presses, the pictures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/clock.h"
#include "ui/bitmaps.h"
#include "ui/dialog.h"
#include "ui/helper_protocol.h"
#include "ui/scripted_view.h"
#include "ui/view_choice.h"

namespace {

// Runs the dialog layer with a ScriptedView in the user's place and, for the modal loop, a
// RecordingDialog that turns each callback into a string, so the order of events can be compared
// as a list. The loop takes presses from the view and hands them to the dialog, which acts back on
// the loop through its host. Line encoding and the pictures are checked without a loop. The
// view-choice tests change process-wide environment variables and the view factory, and clear them
// again before they end.
TEST(HelperProtocol, FieldsSurviveTheLineFormat) {
  // The cases hold what could break a line apart: CR LF, a tab, an empty field, and a literal
  // "%09" that must not come back as a tab.
  const std::vector<std::vector<std::string>> cases = {
      {"moment", "6009", "지문을 인증해 주세요"},
      {"moment", "6009", "장치에 문제가 있습니다.\r\n다시 시도해 주세요(-112)"},
      {"msgbox", "1", "tab\there", "100% done\n%09 literal"},
      {"open", "", "159", "57"},
  };
  for (const auto& fields : cases) {
    std::string line = ui::helper::encodeLine(fields);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one message, one line";
    // decodeLine takes the line without its line feed, so the last byte is cut off first.
    EXPECT_EQ(ui::helper::decodeLine(line.substr(0, line.size() - 1)), fields);
  }
}

TEST(HelperProtocol, LineReaderJoinsChunks) {
  ui::helper::LineReader reader;
  std::string joined = ui::helper::encodeLine({"button", "2"}) + ui::helper::encodeLine({"ready"});
  std::string line;
  // Five bytes are just "butto", so no whole line is there yet. The second feed completes that
  // line and brings another, which next() must hand out one at a time.
  reader.feed(joined.data(), 5);
  EXPECT_FALSE(reader.next(line));
  reader.feed(joined.data() + 5, joined.size() - 5);
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(ui::helper::decodeLine(line), (std::vector<std::string>{"button", "2"}));
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "ready");
  EXPECT_FALSE(reader.next(line));
}

TEST(Bitmaps, EachPictureIsItsOwn) {
  std::vector<std::vector<uint8_t>> seen;
  for (int id : {ui::kBitmapFingerPrompt, ui::kBitmapFingerSuccess, ui::kBitmapApiFailure, ui::kBitmapApiTimeout}) {
    SCOPED_TRACE(id);
    auto b = ui::bitmapById(id);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->width, 101);
    EXPECT_EQ(b->height, 101);
    // Three bytes a pixel with no padding at the row ends: 101 * 101 * 3 = 30603.
    ASSERT_EQ(b->rgb.size(), 101u * 101u * 3u);
    for (const auto& other : seen) EXPECT_NE(b->rgb, other);
    seen.push_back(b->rgb);
  }
  // These two ids share the finger pictures, which is why the loop above leaves them out of its
  // check for distinct pictures.
  EXPECT_EQ(ui::bitmapById(ui::kBitmapApiPrompt)->rgb, ui::bitmapById(ui::kBitmapFingerPrompt)->rgb);
  EXPECT_EQ(ui::bitmapById(ui::kBitmapApiSuccess)->rgb, ui::bitmapById(ui::kBitmapFingerSuccess)->rgb);
  EXPECT_FALSE(ui::bitmapById(1234));
}

// A dialog that records what the loop made it do.
class RecordingDialog : public ui::Dialog {
 public:
  std::vector<std::string> events;
  // Runs after the event is recorded; left empty, a timer is recorded and nothing more.
  std::function<void(ui::DialogHost&, int)> timerAction;

  ui::DialogLayout layout() const override { return {}; }
  void onShow(ui::DialogHost& host) override {
    events.push_back("show");
    host.setTimer(1, 100);
    host.setTimer(2, 250);
  }
  void onTimer(ui::DialogHost& host, int id) override {
    events.push_back("timer" + std::to_string(id));
    if (timerAction) timerAction(host, id);
  }
  // Leaves the dialog open, so events after an OK can still be recorded; only onCancel ends it by
  // itself.
  void onOk(ui::DialogHost& host) override { events.push_back("ok"); }
  void onCancel(ui::DialogHost& host) override {
    events.push_back("cancel");
    host.endDialog(plat::IDCANCEL);
  }
};

// A timer is armed again from the moment it fired, so a loaded machine
// delays the five short periods more than the three long ones: the dialog
// ends at the first long period from the third on that finds the short
// timer killed.
TEST(ModalLoop, TimersFireByPeriodUntilKilled) {
  ui::ScriptedView view(10);
  RecordingDialog dialog;
  int fired1 = 0, fired2 = 0, after = 0, endedAt = 0;
  // Read after the view is built, because the view changes the clock's speed while it lives.
  uint64_t start = plat::tickCount();
  dialog.timerAction = [&](ui::DialogHost& host, int id) {
    // Checked before the count goes up: the fifth firing still sees 4 here and then kills the
    // timer, so only a sixth would raise `after`.
    if (id == 1 && fired1 == 5) ++after;
    if (id == 1 && ++fired1 == 5) host.killTimer(1);
    // The count rises at each firing of timer 2, even once endedAt is set, so a firing after the
    // end makes fired2 differ from endedAt.
    if (id == 2 && ++fired2 >= 3 && fired1 == 5 && endedAt == 0) {
      endedAt = fired2;
      host.endDialog(plat::IDOK);
    }
  };
  EXPECT_EQ(ui::runModal(dialog, view), plat::IDOK);
  EXPECT_EQ(dialog.events.at(1), "timer1") << "the shorter period fires first";
  EXPECT_EQ(fired1, 5);
  EXPECT_EQ(after, 0) << "a killed timer fired again";
  EXPECT_GE(fired2, 3);
  EXPECT_EQ(fired2, endedAt) << "a timer fired after the dialog ended";
  // The dialog cannot end before the third firing of the 250 period: 3 * 250 = 750.
  EXPECT_GE(plat::tickCount() - start, 750u);
  EXPECT_TRUE(view.closed());
}

// Presses wait in the view until the loop or a handler's pump takes them; a
// handler that pumps gets OnOK/OnCancel inside its own work.
TEST(ModalLoop, PumpDispatchesPressesInsideAHandler) {
  ui::ScriptedView view(1000);
  // The fields are the moment's text, which showing of it, how many polls pass first, and the
  // button. With 3 the OK comes at the fourth pump, with 6 the Cancel at the seventh.
  view.press({"working", 1, 3, ui::Button::Ok});
  view.press({"working", 1, 6, ui::Button::Cancel});
  RecordingDialog dialog;
  dialog.timerAction = [&](ui::DialogHost& host, int id) {
    if (id != 1) return;
    // With both timers dead, no timer event can slip in between the polls of the expected list.
    host.killTimer(1);
    host.killTimer(2);
    host.setMoment({0, "working"});
    for (int i = 0; i < 10; ++i) {
      dialog.events.push_back("poll");
      host.pumpPendingInput();
    }
  };
  EXPECT_EQ(ui::runModal(dialog, view), plat::IDCANCEL);
  // The three polls after "cancel" show that endDialog does not cut the handler short: the loop
  // returns only when the handler is done.
  std::vector<std::string> expected = {"show", "timer1", "poll", "poll", "poll", "poll", "ok",
                                       "poll", "poll", "poll", "cancel", "poll", "poll", "poll"};
  EXPECT_EQ(dialog.events, expected);
}

TEST(ScriptedView, PressesAtTheChosenOccurrenceOfAMoment) {
  ui::ScriptedView view(1000);
  view.press({"b", 2, 0, ui::Button::Cancel});
  view.open({});
  view.showMoment({0, "a"});
  view.showMoment({0, "b"});
  // This is the first "b", and the press waits for the second.
  EXPECT_FALSE(view.nextAction(0));
  view.showMoment({0, "a"});
  view.showMoment({0, "b"});
  EXPECT_EQ(view.nextAction(0), ui::Button::Cancel);
  EXPECT_FALSE(view.nextAction(0)) << "a press happens once";
  EXPECT_EQ(view.momentTexts(), (std::vector<std::string>{"a", "b", "a", "b"}));
}

TEST(ScriptedView, RunsOnTheFastClockWhileItLives) {
  unsigned before = plat::clockSpeedup();
  {
    ui::ScriptedView view(500);
    EXPECT_EQ(plat::clockSpeedup(), 500u);
  }
  EXPECT_EQ(plat::clockSpeedup(), before);
}

// The script and record files that drive a scripted view inside a library.
TEST(ScriptedView, ScriptAndRecordFiles) {
  // The process id keeps test processes that run at the same time off each other's files.
  std::string base = "/tmp/lumora_ui_script_" + std::to_string(getpid());
  {
    std::ofstream script(base + ".script");
    // The answer is what the message box will return. The press names button, showing, polls and
    // text, and encodeLine keeps the text's CR LF from splitting the script line.
    script << ui::helper::encodeLine({"answer", "2"}) << ui::helper::encodeLine({"press", "cancel", "1", "2", "b\r\nc"});
  }
  // A record left by an earlier process with the same id would add lines to the comparison.
  remove((base + ".record").c_str());
  auto view = ui::ScriptedView::fromFiles(base + ".script", base + ".record");
  view->open({});
  view->showMoment({6009, "b\r\nc"});
  EXPECT_EQ(view->messageBox({"box", "cap", plat::MB_OKCANCEL}), plat::IDCANCEL);
  // The press waits for two polls, so the third call delivers it; the message box in between does
  // not count as one.
  EXPECT_FALSE(view->nextAction(0));
  EXPECT_FALSE(view->nextAction(0));
  EXPECT_EQ(view->nextAction(0), ui::Button::Cancel);
  view->close();
  // The view is still alive here, so its record has to be in the file by the time close() returns.
  std::ifstream record(base + ".record");
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(record, line);) lines.push_back(ui::helper::decodeLine(line));
  std::vector<std::vector<std::string>> expected = {
      {"open"}, {"moment", "6009", "b\r\nc"}, {"msgbox", "1", "cap", "box"}, {"close"}};
  EXPECT_EQ(lines, expected);
  remove((base + ".script").c_str());
  remove((base + ".record").c_str());
}

// A forced window without its helper beside the module falls back to a view
// that opens (headless here: no terminal under the test runner).
TEST(ViewChoice, WindowWithoutHelperFallsBack) {
  setenv("LUMORA_UI", "window", 1);
  setenv("DISPLAY", ":9999", 1);
  // The address lies in the test program, so the helper is looked for beside that program.
  auto view = ui::openView({}, reinterpret_cast<const void*>(&ui::openView));
  ASSERT_NE(view, nullptr);
  view->showMoment({0, "no window"});
  view->close();
  setenv("LUMORA_UI", "headless", 1);
  EXPECT_FALSE(ui::openView({}, nullptr)->canCancel());
  unsetenv("LUMORA_UI");
  unsetenv("DISPLAY");
}

TEST(ViewChoice, TestFactoryComesFirst) {
  ui::ScriptedView scripted(0);
  // The view handed out only borrows `scripted`, whose texts are read after openView's result has
  // been used.
  ui::setViewFactoryForTest([&] { return ui::borrowedView(scripted); });
  // Asks for headless as well, to show that the factory wins over the environment.
  setenv("LUMORA_UI", "headless", 1);
  auto view = ui::openView({}, nullptr);
  view->showMoment({0, "to the script"});
  // The factory refers to the local `scripted`, so it must be gone before this test returns.
  ui::setViewFactoryForTest({});
  unsetenv("LUMORA_UI");
  EXPECT_EQ(scripted.momentTexts(), (std::vector<std::string>{"to the script"}));
}

}  // namespace
