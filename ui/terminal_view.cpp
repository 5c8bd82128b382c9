/*
 * Runs a dialog as lines of text and single key presses on the controlling terminal. open saves
 * the terminal's settings and switches off line input and echo; close puts them back, so it must
 * run before the descriptor is lost, and both the destructor and a second open call it. Key input
 * for nextAction and messageBox goes through readKey, which turns bytes into a few key kinds. A
 * negative fd_ means no terminal is open: writes then do nothing and message boxes answer
 * themselves.
 */
#include "ui/terminal_view.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/clock.h"

namespace ui {

namespace {

// Terminal lines end in CR LF in raw mode; the dialog texts use "\r\n" or "\n".
std::string terminalLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Dropping each CR and expanding LF gives both line endings the same result: "a\r\nb" and
    // "a\nb" both become a, CR LF, four spaces, b.
    if (text[i] == '\r') continue;
    if (text[i] == '\n') out += "\r\n    ";
    else out += text[i];
  }
  return out;
}

int pollMs(uint64_t clockMs) {
  auto real = std::chrono::duration_cast<std::chrono::milliseconds>(plat::realDuration(clockMs)).count();
  // A short wait on a fast clock can truncate to 0 real milliseconds, which would turn a caller's
  // polling loop into a busy one, so it is raised to 1. A clockMs of 0 stays 0 and only looks.
  if (clockMs > 0 && real == 0) real = 1;
  return real > 60000 ? 60000 : static_cast<int>(real);
}

}  // namespace

TerminalView::~TerminalView() { close(); }

bool TerminalView::open(const DialogLayout& layout) {
  close();
  fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) return false;
  if (tcgetattr(fd_, &saved_) != 0) {
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  termios raw = saved_;
  raw.c_lflag &= ~(ICANON | ECHO);  // keys one at a time, unechoed; ^C still works
  // With VMIN and VTIME both 0, a read returns at once even when no byte is there; the waiting is
  // left to poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSANOW, &raw);
  okVisible_ = layout.buttonVisible(Button::Ok);
  cancelVisible_ = layout.buttonVisible(Button::Cancel);
  std::string hint;
  if (okVisible_) hint += "[Enter] OK  ";
  if (cancelVisible_) hint += "[Esc] Cancel";
  write("\r\n== " + (layout.caption.empty() ? std::string("Lumora") : layout.caption) + "  " + hint + "\r\n");
  return true;
}

void TerminalView::close() {
  // Makes a repeated close harmless, and keeps settings that were never saved from being applied.
  if (fd_ < 0) return;
  write("\r\n");
  tcsetattr(fd_, TCSANOW, &saved_);
  ::close(fd_);
  fd_ = -1;
}

void TerminalView::write(const std::string& text) {
  size_t done = 0;
  while (fd_ >= 0 && done < text.size()) {
    ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    // A signal may interrupt the write before any byte went out; try again. Other failures drop
    // the rest of the text.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void TerminalView::showMoment(const Moment& moment) { write("  > " + terminalLines(moment.text) + "\r\n"); }

TerminalView::Key TerminalView::readKey(uint64_t clockMs) {
  if (fd_ < 0) {
    // Still takes the requested time, so a caller that polls in a loop keeps its pace without a
    // terminal.
    plat::sleepMs(clockMs);
    return Key::None;
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, pollMs(clockMs));
  if (ready <= 0) return Key::None;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return Key::Escape;  // terminal gone: as closing the window
  unsigned char c = 0;
  if (::read(fd_, &c, 1) != 1) return Key::None;
  if (c == 0x1B) {
    // A lone Escape is the key; Escape followed at once by more bytes is a
    // cursor or function key sequence, which is dropped.
    pollfd more{fd_, POLLIN, 0};
    // The 30 are real milliseconds, not clock time, because the bytes of a key sequence arrive at
    // the terminal's speed.
    if (::poll(&more, 1, 30) > 0) {
      unsigned char rest[16];
      (void)::read(fd_, rest, sizeof rest);
      return Key::Other;
    }
    return Key::Escape;
  }
  if (c == '\r' || c == '\n') return Key::Enter;
  if (c == 'y' || c == 'Y') return Key::Yes;
  if (c == 'n' || c == 'N') return Key::No;
  return Key::Other;
}

std::optional<Button> TerminalView::nextAction(uint64_t clockMs) {
  Key key = readKey(clockMs);
  // Escape cancels even when the layout shows no Cancel button; cancelVisible_ only decides the
  // hint. Enter without a visible OK button is ignored.
  if (key == Key::Escape) return Button::Cancel;
  if (key == Key::Enter && okVisible_) return Button::Ok;
  return std::nullopt;
}

int TerminalView::messageBox(const plat::MessageBoxRequest& request) {
  // The low four bits of a Windows message-box type choose the button set. Sets other than Yes/No
  // and OK/Cancel are treated as a single OK.
  uint32_t buttons = request.type & 0xF;
  const char* hint = buttons == plat::MB_YESNO ? "[y] Yes  [n] No" : buttons == plat::MB_OKCANCEL ? "[Enter] OK  [Esc] Cancel" : "[Enter] OK";
  std::string caption = request.caption.empty() ? std::string() : "[" + request.caption + "] ";
  write("  ! " + caption + terminalLines(request.text) + "   " + hint + "\r\n");
  // Must come before the loop: without a terminal readKey yields only Key::None, and the loop
  // would never end.
  if (fd_ < 0) return buttons == plat::MB_YESNO ? plat::IDYES : plat::IDOK;
  for (;;) {
    // The 1000 only bounds one wait; there is no overall time limit. A lost terminal reads as
    // Escape, so it ends the loop with No, Cancel or OK, depending on the button set.
    Key key = readKey(1000);
    if (buttons == plat::MB_YESNO) {
      if (key == Key::Yes) return plat::IDYES;
      if (key == Key::No || key == Key::Escape) return plat::IDNO;
    } else if (buttons == plat::MB_OKCANCEL) {
      if (key == Key::Enter) return plat::IDOK;
      if (key == Key::Escape) return plat::IDCANCEL;
    } else if (key == Key::Enter || key == Key::Escape) {
      return plat::IDOK;
    }
  }
}

}  // namespace ui
