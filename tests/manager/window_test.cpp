// The token manager program in a real window on a private X server, against
// the emulated token: the main window with its four tabs and Korean texts
// (a screenshot of it and of each page kept in the test's output folder),
// left by its Cancel or its OK button pressed through wx events by the
// program's test hook, and the About box of its context menu opened by the
// mouse and the keys of the X server's test extension.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "manager/main_dialog.h"
#include "tests/fplogin/xvfb_display.h"
#include "tests/manager/x_input.h"
#include "tests/support/command_output.h"
#include "tests/support/emulator_fixture.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;

using lumora::test::commandOutput;

// The program, started with the hook folder; killed if the test leaves it
// running.
class ManagerProcess {
 public:
  ManagerProcess(const std::string& display, const std::string& hook) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
          entry.rfind("LSAN_OPTIONS=", 0) != 0)
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("LUMORA_MANAGER_TEST_HOOK=" + hook);
    // Under the sanitizers: the GUI libraries' own allocations are no leak of ours.
    env.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(getenv("LUMORA_SOURCE")) +
                  "/tests/manager/gui_libraries.supp");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = std::string(getenv("LUMORA_OUT")) + "/LumoraTokenManager";
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
  }
  ~ManagerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // The exit status once the process ended within the bound, else -1.
  int waitForExit() {
    int status = 0;
    const bool ended = lumora::test::waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
};

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

struct WindowState {
  int done = -1, x = 0, y = 0, width = 0, height = 0, tab = -1;
  std::string tabs;
  ScreenRect cancel;      // the main window's "닫 기"
  std::string menu;       // the context menu's entries while it is shown
  std::optional<ScreenRect> about;  // the About box while it is shown
  bool aboutModal = false;
  std::string aboutText;
  ScreenRect rect() const { return {x, y, width, height}; }
};

std::optional<WindowState> readState(const std::string& hook) {
  std::ifstream in(hook + "/state");
  WindowState s;
  std::string line;
  if (!(in >> s.done >> s.x >> s.y >> s.width >> s.height >> s.tab)) return std::nullopt;
  in >> std::ws;
  std::getline(in, line);
  if (line.rfind("tabs ", 0) != 0) return std::nullopt;
  s.tabs = line.substr(5);
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "button") {
      int id = 0;
      ScreenRect r;
      words >> id >> r.x >> r.y >> r.width >> r.height;
      if (id == 2) s.cancel = r;
    } else if (key == "menu") {
      s.menu = line.substr(5);
    } else if (key == "about") {
      ScreenRect r;
      int modal = 0;
      words >> r.x >> r.y >> r.width >> r.height >> modal;
      s.about = r;
      s.aboutModal = modal == 1;
    } else if (key == "about-text") {
      s.aboutText = line.substr(11);
    }
  }
  return s;
}

class ManagerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(display_.name().empty()) << "Xvfb did not start";
    ASSERT_FALSE(commandOutput("fc-list :lang=ko family").empty()) << "no font with Hangul is installed";
    hook_ = emu_.directory() + "/hook";
    fs::create_directories(hook_);
    output_ = fs::path(getenv("LUMORA_BUILD")) / "tests" / "manager" / "window_output";
    fs::create_directories(output_);
  }
  // A screenshot of the window where the hook says it is, kept in the
  // output folder: its size, and the many colours of anti-aliased text, the
  // tabs and the picture (an empty frame has a few).
  void expectScreenshot(const WindowState& state, const std::string& name) const {
    expectScreenshot(state.rect(), name);
  }
  void expectScreenshot(const ScreenRect& state, const std::string& name) const {
    const fs::path shot = output_ / name;
    fs::remove(shot);
    const std::string geometry = std::to_string(state.width) + "x" + std::to_string(state.height) + "+" +
                                 std::to_string(state.x) + "+" + std::to_string(state.y);
    ASSERT_EQ(std::system(("import -display " + display_.name() + " -window root -crop " + geometry + " +repage " +
                           shot.string()).c_str()),
              0);
    std::istringstream info(commandOutput("identify -format '%w %h %k' " + shot.string()));
    int width = 0, height = 0, colours = 0;
    info >> width >> height >> colours;
    EXPECT_EQ(width, state.width) << shot;
    EXPECT_EQ(height, state.height) << shot;
    EXPECT_GT(colours, 64) << shot;
  }
  int lfdLevel() const { return nlohmann::json::parse(emu_.ctl({"status"}))[0]["lfdLevel"].get<int>(); }
  void command(const std::string& line) const {
    const std::string path = hook_ + "/command";
    std::ofstream(path + ".new") << line << "\n";
    fs::rename(path + ".new", path);
  }
  // Sends a command and waits until the hook reports it done (its handler
  // returned and the window was drawn again).
  std::optional<WindowState> run(const std::string& line) const {
    const std::optional<WindowState> before = readState(hook_);
    const int done = before ? before->done : -1;
    command(line);
    std::optional<WindowState> state;
    if (!lumora::test::waitUntil([&] { return (state = readState(hook_)) && state->done > done; })) return std::nullopt;
    return state;
  }
  // Waits until the hook reports a state that `holds`.
  template <typename Pred>
  std::optional<WindowState> waitForState(Pred holds) const {
    std::optional<WindowState> state;
    if (!lumora::test::waitUntil([&] { return (state = readState(hook_)) && holds(*state); })) return std::nullopt;
    return state;
  }

  XvfbDisplay display_{"1024x768x24"};
  lumora::test::EmulatorFixture emu_;
  std::string hook_;
  fs::path output_;
};

TEST_F(ManagerWindow, ShowsFourTabsAndLeavesByItsButtons) {
  struct Case {
    const char* name;
    bool infoApplet;
    const char* fourthTab;
    const char* button;
    bool setsLevel;
  };
  const Case cases[] = {
      {"token-info", true, "토큰 정보", "cancel", false},
      {"fingerprint", false, "지문", "ok", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    emu_.ctl({"card", "0", std::string(R"({"cmd":"configure","infoApplet":)") + (c.infoApplet ? "true" : "false") + "}"});
    fs::remove(hook_ + "/state");
    const int levelBefore = lfdLevel();
    ASSERT_NE(levelBefore, 2);

    ManagerProcess program(display_.name(), hook_);
    ASSERT_TRUE(program.started());
    std::optional<WindowState> state;
    ASSERT_TRUE(lumora::test::waitUntil([&] { return (state = readState(hook_)).has_value(); }))
        << "the main window was never shown";
    EXPECT_EQ(state->tabs, std::string("기본정보|PIN번호 변경|토큰초기화|") + c.fourthTab);
    EXPECT_EQ(state->tab, 0);

    // The first tab, then each page in its turn, selected as a click on its
    // tab does (the fourth built for this token).
    expectScreenshot(*state, std::string("main-window-") + c.name + ".png");
    for (int tab = 1; tab < 4; ++tab) {
      SCOPED_TRACE(tab);
      const int done = state->done;
      command("tab " + std::to_string(tab));
      ASSERT_TRUE(lumora::test::waitUntil([&] {
        state = readState(hook_);
        return state && state->done > done;
      })) << "tab " << tab << " was never shown";
      EXPECT_EQ(state->tab, tab);
      expectScreenshot(*state, "page-" + std::to_string(tab) + "-" + c.name + ".png");
    }

    command(c.button);
    EXPECT_EQ(program.waitForExit(), 0);
    EXPECT_EQ(lfdLevel(), c.setsLevel ? 2 : levelBefore);
    emu_.ctl({"factory-reset", "0"});
  }
}

// The fingerprint page's buttons clicked in the window: an enrolment with a
// finger on the sensor, then the deletion of every fingerprint, each seen in
// the sensor's database and kept as a screenshot.
TEST_F(ManagerWindow, FingerprintPageWorksThroughItsWidgets) {
  emu_.ctl({"card", "0", R"({"cmd":"configure","infoApplet":false})"});
  const auto templates = [&] { return nlohmann::json::parse(emu_.ctl({"status"}))[0]["templates"].get<int>(); };
  fs::remove(hook_ + "/state");
  ManagerProcess program(display_.name(), hook_);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(lumora::test::waitUntil([&] { return readState(hook_).has_value(); })) << "the main window was never shown";
  ASSERT_TRUE(run("tab 3"));

  struct Step {
    const char* finger;  // laid on the sensor first, or nullptr
    std::vector<std::string> commands;
    int templatesAfter;
    const char* screenshot;
  };
  const Step steps[] = {
      {"aaa", {"press 1011"}, 1, "fingerprint-page-enrolled.png"},
      {nullptr, {"type 1021 -1", "press 1013"}, 0, "fingerprint-page-deleted.png"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.screenshot);
    if (step.finger != nullptr) emu_.ctl({"finger", "0", step.finger});
    std::optional<WindowState> state;
    for (const std::string& line : step.commands) ASSERT_TRUE(state = run(line)) << line;
    EXPECT_EQ(templates(), step.templatesAfter);
    expectScreenshot(*state, step.screenshot);
  }
  command("cancel");
  EXPECT_EQ(program.waitForExit(), 0);
}

// The window-menu entry of the About box is the window's context menu, opened
// as a user opens it: a right click on the page, or the menu key or
// Shift+F10 on a button that has the focus; the entry chosen with the keys
// (or by the hook's "menu 0x10"). The About box is modal (a click on the
// main window's "닫 기" meanwhile is lost) and shows the program's name,
// version and icon; once it is closed the main window takes that click.
TEST_F(ManagerWindow, AboutBoxFromTheContextMenuIsModal) {
  using manager::CRavelinManagerDlg;
  lumora::test::XInput input(display_.name());
  ASSERT_TRUE(input.ok()) << "the X server has no test extension";
  fs::remove(hook_ + "/state");
  ManagerProcess program(display_.name(), hook_);
  ASSERT_TRUE(program.started());
  std::optional<WindowState> state = waitForState([](const WindowState&) { return true; });
  ASSERT_TRUE(state) << "the main window was never shown";
  const ScreenRect window = state->rect();
  const ScreenRect cancel = state->cancel;
  ASSERT_GT(cancel.width, 0);

  const std::string entry = std::to_string(CRavelinManagerDlg::kAboutCommandId) + " RavelinManager 정보(&A)...";
  const std::string aboutText = "RavelinManager 정보|Lumora Token Manager|버전 " +
                                CRavelinManagerDlg::GetFileVersion() + "|48x48";
  ASSERT_FALSE(CRavelinManagerDlg::GetFileVersion().empty());

  enum class Open { RightClick, MenuKey, ShiftF10, HookCommand };
  struct Case {
    const char* name;
    Open open;
    std::vector<std::string> before;  // hook commands that set the scene
  };
  // The basic page's controls are all text fields, which keep their own
  // editing menu; the token page's button is not one.
  const std::vector<std::string> onAButton = {"tab 2", "focus 1008"};
  const Case cases[] = {
      {"right-click", Open::RightClick, {}},
      {"menu-key", Open::MenuKey, onAButton},
      {"shift-f10", Open::ShiftF10, onAButton},
      {"hook", Open::HookCommand, {"tab 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& line : c.before) ASSERT_TRUE(state = run(line)) << line;
    const int tab = state->tab;
    // Keys go to the window under the pointer (no window manager here).
    input.moveTo(window.centreX(), window.centreY());
    if (c.open == Open::HookCommand) {
      ASSERT_TRUE(state = run("menu 0x10"));
    } else {
      if (c.open == Open::RightClick) input.click(window.centreX(), window.centreY(), 3);
      if (c.open == Open::MenuKey) input.keys({"Menu"});
      if (c.open == Open::ShiftF10) input.keys({"Shift_L", "F10"});
      state = waitForState([](const WindowState& s) { return !s.menu.empty(); });
      ASSERT_TRUE(state) << "no context menu";
      EXPECT_EQ(state->menu, entry);
      if (c.open == Open::RightClick) expectScreenshot(window, "context-menu.png");
      input.keys({"Down"});
      input.keys({"Return"});
      state = waitForState([](const WindowState& s) { return s.about.has_value(); });
    }
    ASSERT_TRUE(state && state->about) << "the About box was never shown";
    EXPECT_TRUE(state->menu.empty());
    EXPECT_TRUE(state->aboutModal);
    EXPECT_EQ(state->aboutText, aboutText);
    if (c.open == Open::RightClick) expectScreenshot(*state->about, "about-box.png");

    // A click on the main window's "닫 기" under the box, then a command
    // to see that the click was handled: the program goes on and the box
    // stays, and the tab command is lost on the window under the box too.
    input.click(cancel.centreX(), cancel.centreY(), 1);
    ASSERT_TRUE(state = run("tab 1"));
    ASSERT_TRUE(state->about) << "the click under the modal box closed it";
    EXPECT_EQ(state->tab, tab);
    EXPECT_TRUE(state->aboutModal);

    ASSERT_TRUE(state = run(c.open == Open::HookCommand ? "cancel" : "ok"));
    EXPECT_FALSE(state->about);
    EXPECT_EQ(state->tab, tab);
  }
  // Usable again: the same click ends the program.
  input.click(cancel.centreX(), cancel.centreY(), 1);
  EXPECT_EQ(program.waitForExit(), 0);
}

}  // namespace
