// The window view. A library loaded into another program must not start a
// GUI toolkit inside it, so the window lives in our helper program
// (lumora-dialog, beside the libraries), started per dialog and driven over
// a socket with the lines of helper_protocol.h.
#pragma once
#include <sys/types.h>

#include <deque>
#include <string>

#include "ui/helper_protocol.h"
#include "ui/view.h"

namespace ui {

class WindowView final : public View {
 public:
  explicit WindowView(std::string helperPath);
  ~WindowView() override;
  WindowView(const WindowView&) = delete;
  WindowView& operator=(const WindowView&) = delete;

  // Starts the helper and waits until its window is shown; false when the
  // helper cannot be started or does not get a window up.
  bool open(const DialogLayout& layout) override;
  void showMoment(const Moment& moment) override;
  int messageBox(const plat::MessageBoxRequest& request) override;
  std::optional<Button> nextAction(uint64_t clockMs) override;
  void close() override;

  // Acts as a click on a button inside the window (for smoke tests).
  void pressInWindow(Button button);
  pid_t helperProcess() const { return child_; }

 private:
  bool send(const std::vector<std::string>& fields);
  // Reads what the helper sent within realMs; false when it is gone.
  bool receive(int realMs);
  // Takes the first message that starts with `kind`, reading up to realMs.
  bool waitFor(const std::string& kind, int realMs, std::vector<std::string>& fields);

  std::string helperPath_;
  int socket_ = -1;
  pid_t child_ = -1;
  bool gone_ = false;
  bool goneReported_ = false;
  helper::LineReader reader_;
  std::deque<std::vector<std::string>> inbox_;
};

}  // namespace ui
