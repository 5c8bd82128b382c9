// The view when nobody can see a dialog: moments go to the debugger output,
// message boxes to the message-box service, and no one can press a button.
#pragma once
#include "ui/view.h"

namespace ui {

class HeadlessView final : public View {
 public:
  bool open(const DialogLayout& layout) override;
  void showMoment(const Moment& moment) override;
  int messageBox(const plat::MessageBoxRequest& request) override;
  std::optional<Button> nextAction(uint64_t clockMs) override;
  bool canCancel() const override { return false; }
  void close() override {}
};

}  // namespace ui
