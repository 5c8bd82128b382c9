// The terminal view in a pseudo-terminal: texts reach the controlling
// terminal and not stdout; a lone Escape cancels, a cursor key does not;
// Enter answers a message box.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

#include "ui/terminal_view.h"
#include "ui/view_choice.h"
#include <fcntl.h>

namespace {

ui::DialogLayout cancelOnly() {
  ui::DialogLayout layout;
  layout.buttons = {{ui::Button::Ok, "OK", {}, false}, {ui::Button::Cancel, "Cancel", {}, true}};
  return layout;
}

class TerminalChild {
 public:
  // Runs `body` in a child whose controlling terminal is a new pty and whose
  // stdout is a pipe; the child's exit code is body's answer.
  explicit TerminalChild(std::function<int()> body) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      _exit(body());
    }
    ::close(out[1]);
    stdout_ = out[0];
  }
  ~TerminalChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(master_);
    ::close(stdout_);
  }

  // Reads the terminal until `text` appeared or 10 s passed.
  bool waitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[512];
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  const std::string& screen() const { return screen_; }
  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size()); }
  bool running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  int exitCode() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string stdoutBytes() {
    std::string bytes;
    char buffer[256];
    pollfd p{stdout_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(stdout_, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  int stdout_ = -1;
  bool reaped_ = false;
  std::string screen_;
};

constexpr int kNoTerminal = 10, kNoPress = 11, kCancelled = 20, kOk = 21;

TEST(TerminalView, EscapeCancelsAndCursorKeysDoNot) {
  TerminalChild child([] {
    ui::TerminalView view;
    if (!view.open(cancelOnly())) return kNoTerminal;
    view.showMoment({6009, "지문을 인증해 주세요"});
    for (int i = 0; i < 200; ++i) {
      if (auto press = view.nextAction(100)) return *press == ui::Button::Cancel ? kCancelled : kOk;
    }
    return kNoPress;
  });
  ASSERT_TRUE(child.waitFor("지문을 인증해 주세요"));
  child.type("\x1b[A");  // cursor up
  child.type("\r");      // Enter: OK is hidden in this dialog
  usleep(300000);
  EXPECT_TRUE(child.running()) << "a cursor key or a hidden OK ended the dialog";
  child.type("\x1b");
  EXPECT_EQ(child.exitCode(), kCancelled);
  EXPECT_EQ(child.stdoutBytes(), "") << "the dialog wrote to stdout";
}

TEST(TerminalView, MessageBoxWaitsForEnter) {
  TerminalChild child([] {
    ui::TerminalView view;
    if (!view.open(cancelOnly())) return kNoTerminal;
    return view.messageBox({"등록된 지문이 없습니다.", "", plat::MB_OKCANCEL});
  });
  ASSERT_TRUE(child.waitFor("등록된 지문이 없습니다."));
  child.type("\r");
  EXPECT_EQ(child.exitCode(), plat::IDOK);
}

TEST(TerminalView, MultiLineTextsKeepTheirLines) {
  TerminalChild child([] {
    ui::TerminalView view;
    if (!view.open(cancelOnly())) return kNoTerminal;
    view.showMoment({6009, "장치에 문제가 있습니다.\r\n다시 시도해 주세요(-112)"});
    view.close();
    return 0;
  });
  ASSERT_TRUE(child.waitFor("다시 시도해 주세요(-112)"));
  const std::string& screen = child.screen();
  size_t first = screen.find("장치에 문제가 있습니다.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(screen.substr(first, screen.find("다시 시도해") - first).find('\n'), std::string::npos);
  EXPECT_EQ(child.exitCode(), 0);
}

// Without a display the choice falls to the terminal only when the user is
// at it (stdin or stderr on the terminal); otherwise to headless.
TEST(TerminalView, ChosenWhenTheUserIsAtTheTerminal) {
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached);
    TerminalChild child([attached] {
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("LUMORA_UI");
      if (!attached) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
      }
      auto view = ui::openView(cancelOnly(), nullptr);
      view->showMoment({6009, "chosen view"});
      view->close();
      return 0;
    });
    EXPECT_EQ(child.waitFor("chosen view"), attached);
    EXPECT_EQ(child.exitCode(), 0);
  }
}

}  // namespace
