#include "ui/scripted_view.h"

#include "platform/clock.h"

namespace ui {

ScriptedView::ScriptedView(unsigned clockSpeedup) : previousSpeedup_(plat::clockSpeedup()) {
  plat::setClockSpeedup(clockSpeedup);
}

ScriptedView::~ScriptedView() { plat::setClockSpeedup(previousSpeedup_); }

void ScriptedView::press(Press press) {
  Pending pending;
  pending.press = std::move(press);
  presses_.push_back(std::move(pending));
}

bool ScriptedView::open(const DialogLayout& layout) {
  layout_ = layout;
  ++opened_;
  closed_ = false;
  return true;
}

void ScriptedView::showMoment(const Moment& moment) {
  moments_.push_back(moment);
  for (Pending& p : presses_) {
    if (p.done || p.pollsLeft) continue;
    if (!p.press.momentText.empty() && p.press.momentText != moment.text) continue;
    if (++p.seen == p.press.occurrence) p.pollsLeft = p.press.afterPolls;
  }
  if (momentHook_) momentHook_(moment, moments_.size() - 1);
}

int ScriptedView::messageBox(const plat::MessageBoxRequest& request) {
  boxes_.push_back(request);
  return boxAnswer_;
}

std::optional<Button> ScriptedView::nextAction(uint64_t clockMs) {
  for (Pending& p : presses_) {
    if (p.done || !p.pollsLeft) continue;
    if (*p.pollsLeft > 0) {
      --*p.pollsLeft;
      continue;
    }
    p.done = true;
    return p.press.button;
  }
  if (clockMs > 0) plat::sleepMs(clockMs);
  return std::nullopt;
}

std::vector<std::string> ScriptedView::momentTexts() const {
  std::vector<std::string> texts;
  for (const Moment& m : moments_) texts.push_back(m.text);
  return texts;
}

}  // namespace ui
