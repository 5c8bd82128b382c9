// The view without a display: the dialog's texts on the controlling terminal
// (/dev/tty, never stdout, which may belong to the host program). Escape
// presses Cancel, Enter presses OK when the dialog shows an OK button.
#pragma once
#include <termios.h>

#include <string>

#include "ui/view.h"

namespace ui {

class TerminalView final : public View {
 public:
  TerminalView() = default;
  ~TerminalView() override;
  TerminalView(const TerminalView&) = delete;
  TerminalView& operator=(const TerminalView&) = delete;

  // Also false when the process has no controlling terminal.
  bool open(const DialogLayout& layout) override;
  void showMoment(const Moment& moment) override;
  int messageBox(const plat::MessageBoxRequest& request) override;
  std::optional<Button> nextAction(uint64_t clockMs) override;
  void close() override;

 private:
  enum class Key { None, Enter, Escape, Yes, No, Other };

  Key readKey(uint64_t clockMs);
  void write(const std::string& text);

  int fd_ = -1;
  termios saved_{};
  bool okVisible_ = false;
  bool cancelVisible_ = true;
};

}  // namespace ui
