/*
 * Shows a dialog in a separate helper process and talks to it in lines over a socket pair. open
 * starts the helper, sends the layout and waits for "ready"; after that, moments and message boxes
 * go out through send, while receive queues incoming lines in inbox_. waitFor and nextAction each
 * take only the kind they want from that queue, so a button press that arrives during a message
 * box is kept for later. Once gone_ is set, sending and receiving stop and callers get default
 * answers. close ends and reaps the process and resets the queue.
 */
#include "ui/window_view.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/debug_sink.h"

extern char** environ;

namespace ui {

namespace {

// Both limits are real milliseconds measured on the steady clock, so a sped-up process clock does
// not shorten them.
constexpr int kStartupMs = 15000;  // a cold GTK start on a loaded machine
constexpr int kExitGraceMs = 2000;

std::string number(int value) { return std::to_string(value); }

std::vector<std::string> rectFields(const char* kind, const Rect& r) {
  return {kind, number(r.x), number(r.y), number(r.width), number(r.height)};
}

int64_t realNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

WindowView::WindowView(std::string helperPath) : helperPath_(std::move(helperPath)) {}

WindowView::~WindowView() { close(); }

bool WindowView::open(const DialogLayout& layout) {
  // Ends an earlier helper first and clears leftover messages, so an old "ready" cannot be taken
  // for the new one.
  close();
  if (access(helperPath_.c_str(), X_OK) != 0) return false;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The helper talks on its stdin and stdout, pinentry-style; dup2 clears
  // close-on-exec on the copies.
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDIN_FILENO);
  // Standard error is not redirected, so the helper shares the host's.
  posix_spawn_file_actions_adddup2(&actions, pair[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(helperPath_.c_str()), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, helperPath_.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pair[1]);
  if (rc != 0) {
    ::close(pair[0]);
    return false;
  }
  socket_ = pair[0];
  child_ = pid;
  gone_ = false;
  goneReported_ = false;

  send({"open", layout.caption, number(layout.width), number(layout.height)});
  send(rectFields("picture", layout.picture));
  send(rectFields("text", layout.text));
  for (const ButtonLayout& b : layout.buttons) {
    std::vector<std::string> fields = rectFields("button", b.rect);
    // The id and label go between the kind and the rectangle: a visible Cancel at 10, 20 sized 50
    // by 14 is sent as button, 2, its label, 10, 20, 50, 14, 1.
    fields.insert(fields.begin() + 1, {number(static_cast<int>(b.id)), b.label});
    fields.push_back(b.visible ? "1" : "0");
    send(fields);
  }
  send({"show"});
  std::vector<std::string> ready;
  // The sends above need no checks: a failed one sets gone_, and this wait then returns false at
  // once.
  if (!waitFor("ready", kStartupMs, ready)) {
    plat::debugPrintf("[dialog] helper %s did not show its window\n", helperPath_.c_str());
    close();
    return false;
  }
  return true;
}

bool WindowView::send(const std::vector<std::string>& fields) {
  if (socket_ < 0 || gone_) return false;
  std::string line = helper::encodeLine(fields);
  size_t done = 0;
  while (done < line.size()) {
    // MSG_NOSIGNAL: a helper that died must not kill the host with SIGPIPE.
    ssize_t n = ::send(socket_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      gone_ = true;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WindowView::receive(int realMs) {
  if (socket_ < 0 || gone_) return false;
  pollfd p{socket_, POLLIN, 0};
  int ready = ::poll(&p, 1, realMs);
  // A timeout or an interrupted poll is not a loss, so the result stays true; callers must look in
  // inbox_ to learn whether something came.
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
  // Zero bytes means the helper closed its end. Data it sent before that is read first, so its
  // last messages still reach the inbox.
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    gone_ = true;
    return false;
  }
  reader_.feed(buffer, static_cast<size_t>(n));
  std::string line;
  while (reader_.next(line)) inbox_.push_back(helper::decodeLine(line));
  return true;
}

bool WindowView::waitFor(const std::string& kind, int realMs, std::vector<std::string>& fields) {
  int64_t deadline = realNowMs() + realMs;
  for (;;) {
    // The queue is searched before the time is checked, so a message already received is found
    // even with a realMs of 0 or a helper that has gone.
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (!it->empty() && (*it)[0] == kind) {
        fields = *it;
        inbox_.erase(it);
        return true;
      }
    }
    int64_t left = deadline - realNowMs();
    // Waits in slices of at most 1000 ms and computes the rest anew, so unrelated messages do not
    // extend the deadline.
    if (left <= 0 || !receive(static_cast<int>(std::min<int64_t>(left, 1000)))) return false;
  }
}

void WindowView::showMoment(const Moment& moment) { send({"moment", number(moment.bitmapId), moment.text}); }

int WindowView::messageBox(const plat::MessageBoxRequest& request) {
  bool yesNo = (request.type & 0xF) == plat::MB_YESNO;
  // A helper that is gone cannot ask anyone, so the box answers itself with Yes or OK. The same
  // happens below if it goes while the box is open.
  if (!send({"msgbox", number(static_cast<int>(request.type)), request.caption, request.text}))
    return yesNo ? plat::IDYES : plat::IDOK;
  std::vector<std::string> answer;
  // The user answers in their own time: wait as long as the helper lives.
  while (!waitFor("answer", 60000, answer)) {
    if (gone_) return yesNo ? plat::IDYES : plat::IDOK;
  }
  return answer.size() > 1 ? atoi(answer[1].c_str()) : plat::IDOK;
}

std::optional<Button> WindowView::nextAction(uint64_t clockMs) {
  auto takeButton = [this]() -> std::optional<Button> {
    for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
      if (it->size() > 1 && (*it)[0] == "button") {
        // Code 1 is OK and any other value counts as Cancel.
        Button b = atoi((*it)[1].c_str()) == 1 ? Button::Ok : Button::Cancel;
        inbox_.erase(it);
        return b;
      }
    }
    return std::nullopt;
  };
  // Queued presses come before the check of gone_, so a click sent just before the helper went
  // away still counts.
  if (auto b = takeButton()) return b;
  if (gone_) {
    // The window went away (killed, display lost): as closing it, once.
    if (!goneReported_) {
      goneReported_ = true;
      return Button::Cancel;
    }
    // After the one Cancel, this keeps a polling caller at its usual pace.
    plat::sleepMs(clockMs);
    return std::nullopt;
  }
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(plat::realDuration(clockMs)).count();
  receive(static_cast<int>(std::min<int64_t>(real, 60000)));
  return takeButton();
}

void WindowView::pressInWindow(Button button) { send({"press", number(static_cast<int>(button))}); }

void WindowView::close() {
  if (child_ > 0) {
    send({"close"});
    // Gives the helper end of file on its input as a second sign to leave, while its own output
    // can still be read.
    if (socket_ >= 0) shutdown(socket_, SHUT_WR);
    int64_t deadline = realNowMs() + kExitGraceMs;
    int status = 0;
    // Checks every 10 ms, for up to 2000 ms, whether the helper has exited. After that it is
    // killed, and the blocking waitpid collects it so that no zombie remains in the host.
    while (waitpid(child_, &status, WNOHANG) == 0) {
      if (realNowMs() > deadline) {
        kill(child_, SIGKILL);
        waitpid(child_, &status, 0);
        break;
      }
      usleep(10000);
    }
    child_ = -1;
  }
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  inbox_.clear();
  reader_ = helper::LineReader();
}

}  // namespace ui
