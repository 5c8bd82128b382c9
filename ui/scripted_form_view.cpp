/*
 * Stands in for a form's window by keeping control texts in a map and logging each write and
 * message box in order. While it lives it replaces the platform's message-box handler, and its
 * destructor puts the earlier one back.
 */
#include "ui/scripted_form_view.h"

#include "platform/clock.h"

namespace ui {

ScriptedFormView::ScriptedFormView(unsigned clockSpeedup) : previousSpeedup_(plat::clockSpeedup()) {
  // A speedup of 0 leaves the clock alone.
  if (clockSpeedup != 0) plat::setClockSpeedup(clockSpeedup);
  previousHandler_ = plat::setMessageBoxHandler([this](const plat::MessageBoxRequest& request) {
    boxes_.push_back(request);
    events_.push_back("msgbox " + request.text);
    return boxAnswer_;
  });
}

ScriptedFormView::~ScriptedFormView() {
  // The installed handler captures this, so it must be replaced before the object goes.
  plat::setMessageBoxHandler(std::move(previousHandler_));
  if (plat::clockSpeedup() != previousSpeedup_) plat::setClockSpeedup(previousSpeedup_);
}

std::string ScriptedFormView::text(int controlId) const {
  const auto found = texts_.find(controlId);
  return found == texts_.end() ? std::string() : found->second;
}

void ScriptedFormView::setText(int controlId, const std::string& text) {
  texts_[controlId] = text;
  events_.push_back("set " + std::to_string(controlId) + " " + text);
}

std::vector<std::string> ScriptedFormView::messageTexts() const {
  std::vector<std::string> out;
  for (const plat::MessageBoxRequest& box : boxes_) out.push_back(box.text);
  return out;
}

}  // namespace ui
