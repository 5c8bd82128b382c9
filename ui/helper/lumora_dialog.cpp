// lumora-dialog: shows one dialog for a library of ours. It reads the lines
// of ui/helper_protocol.h on stdin and answers on stdout; it ends when told
// to close or when its caller goes away.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dialog_window.h"
#include "ui/helper/wx_common.h"
#include "ui/helper_protocol.h"

namespace {

// A missing field and one that is not a number both read as 0, so a short line gives zero sizes
// rather than a read past the end.
int toInt(const std::vector<std::string>& f, size_t i) { return i < f.size() ? atoi(f[i].c_str()) : 0; }

ui::Rect toRect(const std::vector<std::string>& f, size_t first) {
  return ui::Rect{toInt(f, first), toInt(f, first + 1), toInt(f, first + 2), toInt(f, first + 3)};
}

void reply(const std::vector<std::string>& fields) {
  std::string line = ui::helper::encodeLine(fields);
  size_t done = 0;
  // write may take only part of the line, so the rest is sent in further rounds. An interrupted
  // call is repeated; after another failure the remainder is dropped.
  while (done < line.size()) {
    ssize_t n = write(STDOUT_FILENO, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int messageBoxAnswer(const std::vector<std::string>& f, wxWindow* parent) {
  plat::MessageBoxRequest request;
  request.type = static_cast<uint32_t>(toInt(f, 1));
  request.caption = f.size() > 2 ? f[2] : "";
  request.text = f.size() > 3 ? f[3] : "";
  return ui::wx::showMessageBox(parent, request);
}

class HelperApp : public wxApp {
 public:
  bool OnInit() override {
    // Input is read on the user-interface thread, where a blocking read would freeze the window.
    // With O_NONBLOCK the timer can poll every 20 ms and return at once when nothing has come.
    fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK);
    timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { readInput(); });
    timer_.Start(20);
    return true;
  }

 private:
  void readInput() {
    if (busy_) return;  // a message box runs its own loop; read after it
    // wxYield in "show" also runs events, so the timer can fire while a line is being handled. The
    // flag keeps a later line from overtaking the current one.
    busy_ = true;
    char buffer[4096];
    for (;;) {
      ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      if (n > 0) {
        reader_.feed(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) {
        finish();  // the caller is gone
        break;
      }
      // EAGAIN, meaning nothing more for now, ends the loop here; only an interrupted read is
      // tried again.
      if (errno != EINTR) break;
    }
    std::string line;
    while (!finished_ && reader_.next(line)) handle(ui::helper::decodeLine(line));
    busy_ = false;
  }

  void handle(const std::vector<std::string>& f) {
    // decodeLine returns at least one field, so f[0] exists even for an empty line.
    const std::string& kind = f[0];
    if (kind == "open") {
      // A new "open" starts from an empty layout, or buttons of an earlier one would stay in the
      // list. The lines that follow fill it in, and it has no effect on the screen until "show".
      layout_ = ui::DialogLayout{};
      layout_.caption = f.size() > 1 ? f[1] : "";
      layout_.width = toInt(f, 2);
      layout_.height = toInt(f, 3);
    } else if (kind == "picture") {
      layout_.picture = toRect(f, 1);
    } else if (kind == "text") {
      layout_.text = toRect(f, 1);
    } else if (kind == "button") {
      // For "button <id> OK 64 39 43 14 0", fields 3 to 6 are the rectangle and field 7 hides the
      // button. Without field 7 it is hidden too.
      layout_.buttons.push_back(ui::ButtonLayout{static_cast<ui::Button>(toInt(f, 1)), f.size() > 2 ? f[2] : "",
                                               toRect(f, 3), toInt(f, 7) != 0});
    } else if (kind == "show" && window_ == nullptr) {
      window_ = new DialogWindow(layout_, [](ui::Button b) { reply({"button", std::to_string(static_cast<int>(b))}); });
      window_->Show();
      window_->Raise();
      // Lets the window handle its pending events before the caller is told it is ready.
      wxYield();
      reply({"ready"});
    } else if (kind == "moment" && window_ != nullptr) {
      window_->showMoment(ui::Moment{toInt(f, 1), f.size() > 2 ? f[2] : ""});
    } else if (kind == "msgbox") {
      // Holds up the following lines until the box is answered, which keeps answers in the order
      // of the requests. Before "show" the box has no parent.
      reply({"answer", std::to_string(messageBoxAnswer(f, window_))});
    } else if (kind == "press" && window_ != nullptr) {
      window_->press(static_cast<ui::Button>(toInt(f, 1)));
    } else if (kind == "close") {
      finish();
    }
  }

  void finish() {
    if (finished_) return;
    // Set first, so that readInput stops handing out lines that are already buffered and a second
    // call does nothing.
    finished_ = true;
    timer_.Stop();
    if (window_ != nullptr) window_->Destroy();
    window_ = nullptr;
    ExitMainLoop();
  }

  wxTimer timer_;
  ui::helper::LineReader reader_;
  ui::DialogLayout layout_;
  DialogWindow* window_ = nullptr;
  bool busy_ = false;
  bool finished_ = false;
};

}  // namespace

wxIMPLEMENT_APP(HelperApp);
