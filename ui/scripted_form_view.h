// The form view of tests: keeps each control's text, lets the test type into
// a control as a user would, records every write, refresh and message box in
// order, and answers the message boxes. While it lives it is the process's
// message-box service and the process runs on the fast clock.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "ui/form_view.h"

namespace ui {

class ScriptedFormView final : public FormView {
 public:
  // clockSpeedup 0 keeps the process's clock as it is.
  explicit ScriptedFormView(unsigned clockSpeedup = 100);
  ~ScriptedFormView() override;
  ScriptedFormView(const ScriptedFormView&) = delete;
  ScriptedFormView& operator=(const ScriptedFormView&) = delete;

  std::string text(int controlId) const override;
  void setText(int controlId, const std::string& text) override;
  void refresh() override { events_.push_back("refresh"); }

  // The user types `text` into the control (not recorded as a write).
  void type(int controlId, const std::string& text) { texts_[controlId] = text; }
  // Answer to every message box (plat::IDOK unless set).
  void answerMessageBoxes(int answer) { boxAnswer_ = answer; }

  // "set <id> <text>", "refresh" and "msgbox <text>", in order.
  const std::vector<std::string>& events() const { return events_; }
  const std::vector<plat::MessageBoxRequest>& messageBoxes() const { return boxes_; }
  std::vector<std::string> messageTexts() const;

 private:
  std::map<int, std::string> texts_;
  std::vector<std::string> events_;
  std::vector<plat::MessageBoxRequest> boxes_;
  int boxAnswer_ = plat::IDOK;
  plat::MessageBoxHandler previousHandler_;
  unsigned previousSpeedup_;
};

}  // namespace ui
